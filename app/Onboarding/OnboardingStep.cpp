/*
 * Keeps a map from step identifier to view maker, which makeView() consults with the step's own
 * id(), so step models need no knowledge of widgets. It also supplies the do-nothing defaults for
 * entering and leaving a step.
 */
#include "Onboarding/OnboardingStep.h"

#include <map>

namespace lumora::onboarding {

namespace onboardingstep {

// Built on first use, so a registration works however early it comes.
std::map<OnboardingStepID, OnboardingViewMaker>& makers() {
    static std::map<OnboardingStepID, OnboardingViewMaker> registered;
    return registered;
}

}  // namespace onboardingstep

std::optional<OnboardingStepID> onboardingStepID(int raw) noexcept {
    for (auto id : allOnboardingStepIDs) {
        if (static_cast<int>(id) == raw) return id;
    }
    return std::nullopt;
}

void registerOnboardingViewMaker(OnboardingStepID id, OnboardingViewMaker maker) {
    onboardingstep::makers()[id] = std::move(maker);
}

AnyOnboardingView OnboardingStep::makeView(const OnboardingStepContext& context) {
    const auto& makers = onboardingstep::makers();
    const auto found = makers.find(id());
    // An empty function registered for the step is treated like no registration: the result is an
    // empty view.
    if (found == makers.end() || !found->second) return {};
    return found->second(*this, context);
}

concurrencykit::Task<void> OnboardingStep::didEnter() { co_return; }
concurrencykit::Task<void> OnboardingStep::willLeave() { co_return; }

}  // namespace lumora::onboarding
