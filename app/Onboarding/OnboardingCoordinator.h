#pragma once

// One onboarding session's flow: the current step, moving forward to the next
// step that is needed, waiting for the remote feature flags after the hotkey
// test, and telling the owner when a step was left and when the flow is done.
// Main thread only; made with std::make_shared (an advance keeps it alive).

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Task.h"
#include "Onboarding/OnboardingStep.h"

namespace lumora::onboarding {

class OnboardingCoordinator : public std::enable_shared_from_this<OnboardingCoordinator> {
public:
    using Steps = std::map<OnboardingStepID, std::shared_ptr<OnboardingStep>>;

    // The flow starts on `steps`' entry for `startStep`; throws
    // std::invalid_argument when the set has none.
    OnboardingCoordinator(OnboardingStepID startStep, Steps steps, std::function<concurrencykit::Task<void>()> waitForFeatureFlags,
                          std::function<void(OnboardingStepID)> onStepCompleted, std::function<void()> onComplete);

    // The step a session starts on: the consent step when the set has one,
    // otherwise the one the owner asks for.
    static OnboardingStepID startStep(const Steps& steps, OnboardingStepID requested);

    // Enters the first step. Called once.
    concurrencykit::Task<void> start();
    // Moves on to the next needed step, or completes the flow. An advance
    // while another runs is dropped.
    concurrencykit::Task<void> advance();

    OnboardingStep& currentStep() const noexcept { return *currentStep_; }
    bool isAdvancing() const noexcept { return isAdvancing_; }
    const Steps& steps() const noexcept { return steps_; }
    // Where `id` stands among the steps this flow shows: the steps before it
    // that were current once, then it, then the steps after it that are needed now.
    OnboardingStepPosition position(OnboardingStepID id) const;
    // A step an earlier run of the flow showed (the sign-in of a user who
    // comes back signed in): counted among the steps before it.
    void markShownEarlier(OnboardingStepID id) { shown_.insert(id); }

    // Told of real changes of currentStep and isAdvancing.
    concurrencykit::ChangeObservers& observers() noexcept { return observers_; }

private:
    concurrencykit::Task<void> go(OnboardingStepID id);
    void setAdvancing(bool advancing);

    std::shared_ptr<OnboardingStep> currentStep_;
    Steps steps_;
    std::set<OnboardingStepID> shown_;
    std::function<concurrencykit::Task<void>()> waitForFeatureFlags_;
    std::function<void(OnboardingStepID)> onStepCompleted_;
    std::function<void()> onComplete_;
    bool isAdvancing_ = false;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::onboarding
