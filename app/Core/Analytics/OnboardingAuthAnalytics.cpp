/*
 * Sends the start of onboarding, each finished step and the final completion as events. Only the
 * step event carries data; for the other two the type alone decides the name, once track() has
 * visited the variant.
 */
#include "Core/Analytics/OnboardingAuthAnalytics.h"

namespace lumora::core {

using analytics::AnalyticsEvent;
using analytics::AnalyticsProperties;

namespace {

AnalyticsEvent eventFor(const OnboardingAuthAnalytics::OnboardingStepComplete& e) {
    return AnalyticsEvent("onboarding_step_complete", AnalyticsProperties{{"step", e.step}});
}

AnalyticsEvent eventFor(const OnboardingAuthAnalytics::OnboardingStart&) { return AnalyticsEvent("onboarding_start"); }

AnalyticsEvent eventFor(const OnboardingAuthAnalytics::OnboardingComplete&) {
    return AnalyticsEvent("onboarding_complete");
}

}  // namespace

void OnboardingAuthAnalyticsProvider::track(const OnboardingAuthAnalytics& event) {
    std::visit([this](const auto& e) { analytics_.track(eventFor(e)); }, event.event);
}

// Both directions forward to the raw text helpers, so a step in JSON relies on the table in the
// header and not on the enumerator's number.
void to_json(nlohmann::json& json, AnalyticsOnboardingStep value) { analytics::rawTextToJson(json, value); }
void from_json(const nlohmann::json& json, AnalyticsOnboardingStep& value) { analytics::rawTextFromJson(json, value); }

}  // namespace lumora::core
