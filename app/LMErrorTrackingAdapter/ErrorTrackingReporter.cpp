#include "LMErrorTrackingAdapter/ErrorTrackingReporter.h"

#include "Telemetry/ErrorReportingClient.h"

namespace lumora::lmerrortrackingadapter {

using platform::ErrorReportingClient;

void ErrorTrackingReporter::report(const std::exception& error) { ErrorReportingClient::current()->captureError(error); }

void ErrorTrackingReporter::report(const std::string& message) { ErrorReportingClient::current()->captureMessage(message); }

void ErrorTrackingReporter::reportWarning(const std::string& warning) {
    ErrorReportingClient::current()->captureEvent({platform::ErrorReportingLevel::warning, warning, std::nullopt});
}

}  // namespace lumora::lmerrortrackingadapter
