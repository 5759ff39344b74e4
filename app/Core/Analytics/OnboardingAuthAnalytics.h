/*
 * Declares the onboarding events and steps, with the interface and provider that send them. The
 * steps have a text table and JSON functions, so they can be encoded on their own as well as sent
 * in an event. No order of steps is enforced here; each event stands alone.
 */
#pragma once

#include <variant>

#include <nlohmann/json.hpp>

#include "Analytics/Analytics.h"
#include "Analytics/RawText.h"

namespace lumora::core {

enum class AnalyticsOnboardingStep { aiConsent, signIn, video, hotkeys };

}  // namespace lumora::core

namespace lumora::analytics {
template <>
struct RawTextTable<core::AnalyticsOnboardingStep> {
    using S = core::AnalyticsOnboardingStep;
    // The text pairs with the enumerator by name, so reordering the enumeration does not change
    // it: aiConsent stays "ai_consent".
    static constexpr RawTextCase<S> cases[] = {
        {S::aiConsent, "ai_consent"},
        {S::signIn, "sign_in"},
        {S::video, "video"},
        {S::hotkeys, "hotkeys"},
    };
};
}  // namespace lumora::analytics

namespace lumora::core {

void to_json(nlohmann::json& json, AnalyticsOnboardingStep value);
// Takes an existing value and fills it in, the form nlohmann::json expects for
// get<AnalyticsOnboardingStep>().
void from_json(const nlohmann::json& json, AnalyticsOnboardingStep& value);

struct OnboardingAuthAnalytics {
    struct OnboardingStepComplete {
        AnalyticsOnboardingStep step;
        bool operator==(const OnboardingStepComplete&) const = default;
    };
    struct OnboardingStart {
        bool operator==(const OnboardingStart&) const = default;
    };
    // Separate from OnboardingStepComplete: finishing the last step does not produce this event by
    // itself.
    struct OnboardingComplete {
        bool operator==(const OnboardingComplete&) const = default;
    };

    using Event = std::variant<OnboardingStepComplete, OnboardingStart, OnboardingComplete>;

    template <class Case>
        requires std::is_constructible_v<Event, Case>
    OnboardingAuthAnalytics(Case event) : event(std::move(event)) {}

    Event event;
    bool operator==(const OnboardingAuthAnalytics&) const = default;
};

class OnboardingAuthAnalyticsProtocol {
public:
    virtual ~OnboardingAuthAnalyticsProtocol() = default;
    // Callers that hold this interface can be given another implementation, such as one that
    // records events in a test.
    virtual void track(const OnboardingAuthAnalytics& event) = 0;
};

class OnboardingAuthAnalyticsProvider final : public OnboardingAuthAnalyticsProtocol {
public:
    explicit OnboardingAuthAnalyticsProvider(analytics::Analytics analytics = analytics::Analytics())
        : analytics_(std::move(analytics)) {}

    const analytics::Analytics& analytics() const noexcept { return analytics_; }
    void track(const OnboardingAuthAnalytics& event) override;

private:
    analytics::Analytics analytics_;
};

}  // namespace lumora::core
