/*
 * Sends the start, completion and failure of a sign-in as separate events. track() visits the
 * variant and picks eventFor() by type; all three carry "auth_method", so an attempt's events can
 * be grouped by it.
 */
#include "Core/Analytics/LoginAnalytics.h"

namespace lumora::core {

using analytics::AnalyticsEvent;
using analytics::AnalyticsProperties;

namespace {

AnalyticsEvent eventFor(const LoginAnalytics::SignInStart& e) {
    return AnalyticsEvent("sign_in_start", AnalyticsProperties{{"auth_method", e.authMethod}});
}

AnalyticsEvent eventFor(const LoginAnalytics::SignInComplete& e) {
    return AnalyticsEvent("sign_in_complete", AnalyticsProperties{{"auth_method", e.authMethod}});
}

// The one case with a second parameter; errorReason is passed on as the caller wrote it.
AnalyticsEvent eventFor(const LoginAnalytics::SignInFail& e) {
    return AnalyticsEvent("sign_in_fail",
                          AnalyticsProperties{{"auth_method", e.authMethod}, {"error_reason", e.errorReason}});
}

}  // namespace

void LoginAnalyticsProvider::track(const LoginAnalytics& event) {
    std::visit([this](const auto& e) { analytics_.track(eventFor(e)); }, event.event);
}

}  // namespace lumora::core
