/*
 * Turns account events into named analytics events: track() visits the variant, overload
 * resolution picks the eventFor() for the held case, and the result goes to analytics_. The JSON
 * functions only forward to the raw text helpers.
 */
#include "Core/Analytics/AccountAnalytics.h"

namespace lumora::core {

using analytics::AnalyticsEvent;
using analytics::AnalyticsProperties;

namespace {

AnalyticsEvent eventFor(const AccountAnalytics::SignOut& e) {
    return AnalyticsEvent("sign_out", AnalyticsProperties{{"method", e.method}});
}

}  // namespace

void AccountAnalyticsProvider::track(const AccountAnalytics& event) {
    std::visit([this](const auto& e) { analytics_.track(eventFor(e)); }, event.event);
}

void to_json(nlohmann::json& json, AccountAnalytics::SignOutReason value) { analytics::rawTextToJson(json, value); }
void from_json(const nlohmann::json& json, AccountAnalytics::SignOutReason& value) {
    analytics::rawTextFromJson(json, value);
}

}  // namespace lumora::core
