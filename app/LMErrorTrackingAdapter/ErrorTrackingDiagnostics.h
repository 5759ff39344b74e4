#pragma once

#include <nlohmann/json_fwd.hpp>

namespace lumora::lmerrortrackingadapter {

// Diagnostic switches of the error-reporting client.
struct ErrorTrackingDiagnostics {
    bool enableAppHangTracking = true;
    bool enableReportNonFullyBlockingAppHangs = true;
    bool enableMetricKit = false;
    bool enableFileIOTracing = false;
    bool enableDataSwizzling = false;

    // true, true, false, false, false: also the default of the remote key that carries it.
    static constexpr ErrorTrackingDiagnostics defaultValue() noexcept { return {}; }

    bool operator==(const ErrorTrackingDiagnostics&) const = default;
};

// JSON object with the five booleans. Reading requires an object; each switch
// that is missing or not a boolean takes its default instead of failing.
void to_json(nlohmann::json& json, const ErrorTrackingDiagnostics& diagnostics);
void from_json(const nlohmann::json& json, ErrorTrackingDiagnostics& diagnostics);

}  // namespace lumora::lmerrortrackingadapter
