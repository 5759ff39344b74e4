#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Analytics/AnalyticsEnvironment.h"
#include "LMErrorTrackingAdapter/ErrorTrackingDiagnostics.h"
#include "LMErrorTrackingAdapter/ErrorTrackingSampling.h"

namespace lumora::lmerrortrackingadapter {

// What the error-reporting client starts with, in this process or in a child
// process that receives it through the environment.
struct ErrorTrackingConfiguration {
    std::optional<std::string> releaseName;
    std::string dsn;
    analytics::AnalyticsEnvironment environment = analytics::AnalyticsEnvironment::production;
    std::string appVersion;
    std::string appBuild;
    std::string platform;
    std::string osName;
    std::string languageCode;
    std::optional<std::string> distributionChannel;  // "direct" or "appstore"
    ErrorTrackingSampling sampling;
    ErrorTrackingDiagnostics diagnostics;

    bool operator==(const ErrorTrackingConfiguration&) const = default;
};

// The hand-over JSON: "releaseName" and "distributionChannel" only when set,
// every other field always. Reading requires every other key with its JSON
// type (null counts as absent for the two optional keys), "environment" one of
// "local", "development", "production", and ignores unknown keys; failures
// throw ErrorTrackingConfigurationError.
void to_json(nlohmann::json& json, const ErrorTrackingConfiguration& configuration);
void from_json(const nlohmann::json& json, ErrorTrackingConfiguration& configuration);

// Compact JSON text. Throws ErrorTrackingConfigurationError (encodingFailed)
// for a non-finite rate or text that is not UTF-8.
std::string encodeConfigurationJSON(const ErrorTrackingConfiguration& configuration);
// Throws ErrorTrackingConfigurationError.
ErrorTrackingConfiguration decodeConfigurationJSON(std::string_view text);

}  // namespace lumora::lmerrortrackingadapter
