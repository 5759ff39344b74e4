#pragma once

// The steps of the first-run flow: their identifiers in flow order, the
// interface every step model implements, and the record a step's view gets.
// Models are Qt-free; their views are made by the maker the widget library
// registers for the step's identifier.

#include <any>
#include <array>
#include <functional>
#include <optional>

#include "ConcurrencyKit/Task.h"

namespace lumora::onboarding {

// Declaration order is the order of the flow.
enum class OnboardingStepID : int { aiConsent = 0, signIn = 1, video = 2, hotkeys = 3 };

inline constexpr std::array<OnboardingStepID, 4> allOnboardingStepIDs{
    OnboardingStepID::aiConsent, OnboardingStepID::signIn, OnboardingStepID::video, OnboardingStepID::hotkeys};

// None for a raw value that names no step.
std::optional<OnboardingStepID> onboardingStepID(int raw) noexcept;

// A step's place among the steps this flow shows: those already shown and
// those still needed after it. Zero of zero when unknown.
struct OnboardingStepPosition {
    int number = 0;
    int count = 0;
    bool operator==(const OnboardingStepPosition&) const = default;
};

struct OnboardingStepContext {
    // Moves the flow on from the current step.
    std::function<void()> advance;
    // The coordinator's isAdvancing when the view was built.
    bool isAdvancing = false;
    // The current step's place in the flow when the view was built.
    OnboardingStepPosition position;
};

class OnboardingStep;

// A step's view, type-erased: the widget library's makers put in the QWidget*
// they built, which the caller then owns. Empty when no maker is registered.
using AnyOnboardingView = std::any;
using OnboardingViewMaker = std::function<AnyOnboardingView(OnboardingStep& step, const OnboardingStepContext& context)>;

// Main thread only. A later registration for the same step replaces the earlier one.
void registerOnboardingViewMaker(OnboardingStepID id, OnboardingViewMaker maker);

// A step model; confined to the main thread.
class OnboardingStep {
public:
    virtual ~OnboardingStep() = default;

    virtual OnboardingStepID id() const = 0;
    // Read each time the coordinator looks for the step to move to.
    virtual bool isNeeded() const { return true; }
    // Whether the window shows its back control while this step is current.
    virtual bool canGoBack() const { return false; }
    // The view of the maker registered for id().
    virtual AnyOnboardingView makeView(const OnboardingStepContext& context);
    virtual void goBack() {}
    // After the step has become current.
    virtual concurrencykit::Task<void> didEnter();
    // Before another step becomes current, and before the flow completes from it.
    virtual concurrencykit::Task<void> willLeave();
};

}  // namespace lumora::onboarding
