/*
 * Mirrors the signed-in user into the error-reporting client: identify sets a user built from the
 * id alone, reset clears it with nullopt.
 */
#include "LMErrorTrackingAdapter/ErrorTrackingAnalyticsProvider.h"

#include "Telemetry/ErrorReportingClient.h"

namespace lumora::lmerrortrackingadapter {

void ErrorTrackingAnalyticsProvider::identify(const std::string& userId) {
    platform::ErrorReportingClient::current()->setUser(platform::ErrorReportingUser{userId});
}

void ErrorTrackingAnalyticsProvider::reset() { platform::ErrorReportingClient::current()->setUser(std::nullopt); }

}  // namespace lumora::lmerrortrackingadapter
