/*
 * Turns first-run progress into typed events: analyticsStep translates the step identifier, and
 * each track method hands one event to provider, or does nothing when it is null.
 */
#include "Onboarding/OnboardingAnalytics.h"

namespace lumora::onboarding {

core::AnalyticsOnboardingStep analyticsStep(OnboardingStepID id) noexcept {
    // There is no default case, so a compiler that checks switches can point out a step without a
    // mapping.
    switch (id) {
        case OnboardingStepID::aiConsent: return core::AnalyticsOnboardingStep::aiConsent;
        case OnboardingStepID::signIn: return core::AnalyticsOnboardingStep::signIn;
        case OnboardingStepID::video: return core::AnalyticsOnboardingStep::video;
        case OnboardingStepID::hotkeys: return core::AnalyticsOnboardingStep::hotkeys;
    }
    // A value outside the enumerators is counted as the hotkeys step.
    return core::AnalyticsOnboardingStep::hotkeys;
}

OnboardingAnalytics OnboardingAnalytics::live() {
    return OnboardingAnalytics{std::make_shared<core::OnboardingAuthAnalyticsProvider>(analytics::Analytics())};
}

void OnboardingAnalytics::trackStart() const {
    if (provider) provider->track(core::OnboardingAuthAnalytics::OnboardingStart{});
}

void OnboardingAnalytics::trackStepComplete(OnboardingStepID id) const {
    if (provider) provider->track(core::OnboardingAuthAnalytics::OnboardingStepComplete{analyticsStep(id)});
}

void OnboardingAnalytics::trackComplete() const {
    if (provider) provider->track(core::OnboardingAuthAnalytics::OnboardingComplete{});
}

}  // namespace lumora::onboarding
