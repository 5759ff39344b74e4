/*
 * Records each log message as a breadcrumb with a matching level and type, then hands the original
 * level, category and message to the providers in passOn_.
 */
#include "LMErrorTrackingAdapter/ErrorTrackingLogProvider.h"

#include "Telemetry/ErrorReportingClient.h"

namespace lumora::lmerrortrackingadapter {

using fernhollowlogger::LogLevel;
using platform::ErrorReportingLevel;

void ErrorTrackingLogProvider::log(LogLevel level, const std::string& category, const std::string& message) {
    ErrorReportingLevel crumbLevel;
    const char* type;
    switch (level) {
        case LogLevel::critical: crumbLevel = ErrorReportingLevel::fatal; type = "error"; break;
        case LogLevel::error: crumbLevel = ErrorReportingLevel::error; type = "error"; break;
        case LogLevel::warning: crumbLevel = ErrorReportingLevel::warning; type = "error"; break;
        case LogLevel::info: crumbLevel = ErrorReportingLevel::info; type = "default"; break;
        case LogLevel::debug:
        case LogLevel::trace: crumbLevel = ErrorReportingLevel::debug; type = "debug"; break;
        // Returning here also skips passOn_, so such a message reaches no provider at all.
        default: return;  // off, or no level at all
    }
    platform::ErrorReportingClient::current()->addBreadcrumb({crumbLevel, category, type, message});
    for (const auto& provider : passOn_) {
        // Empty entries in the list are skipped.
        if (provider) provider->log(level, category, message);
    }
}

}  // namespace lumora::lmerrortrackingadapter
