/*
 * Writes and reads the diagnostic switches as a JSON object, both directions driven by one table
 * that pairs each key with its member.
 */
#include "LMErrorTrackingAdapter/ErrorTrackingDiagnostics.h"

#include <nlohmann/json.hpp>

#include "LMErrorTrackingAdapter/ErrorTrackingConfigurationError.h"

namespace lumora::lmerrortrackingadapter {

namespace {

// A pointer to member lets the loops reach a field by table row. A switch added to the struct is
// neither written nor read until it has a row here.
struct Switch {
    const char* key;
    bool ErrorTrackingDiagnostics::*member;
};

constexpr Switch kSwitches[] = {
    {"enableAppHangTracking", &ErrorTrackingDiagnostics::enableAppHangTracking},
    {"enableReportNonFullyBlockingAppHangs", &ErrorTrackingDiagnostics::enableReportNonFullyBlockingAppHangs},
    {"enableMetricKit", &ErrorTrackingDiagnostics::enableMetricKit},
    {"enableFileIOTracing", &ErrorTrackingDiagnostics::enableFileIOTracing},
    {"enableDataSwizzling", &ErrorTrackingDiagnostics::enableDataSwizzling},
};

}  // namespace

void to_json(nlohmann::json& json, const ErrorTrackingDiagnostics& diagnostics) {
    json = nlohmann::json::object();
    for (const auto& s : kSwitches) json[s.key] = diagnostics.*s.member;
}

void from_json(const nlohmann::json& json, ErrorTrackingDiagnostics& diagnostics) {
    if (!json.is_object()) {
        throw ErrorTrackingConfigurationError(ErrorTrackingConfigurationError::Kind::typeMismatch,
                                              "diagnostics is not an object");
    }
    // Each switch on its own: a missing or mistyped one keeps its default.
    ErrorTrackingDiagnostics decoded = ErrorTrackingDiagnostics::defaultValue();
    for (const auto& s : kSwitches) {
        auto it = json.find(s.key);
        // With {"enableMetricKit": true, "enableAppHangTracking": 0}, MetricKit turns on, while
        // hang tracking keeps its default true because 0 is a number, not a boolean.
        if (it != json.end() && it->is_boolean()) decoded.*s.member = it->get<bool>();
    }
    diagnostics = decoded;
}

}  // namespace lumora::lmerrortrackingadapter
