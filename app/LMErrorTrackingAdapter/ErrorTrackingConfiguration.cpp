/*
 * Converts an ErrorTrackingConfiguration to compact JSON text and back. Encoding goes through
 * to_json and then dump; decoding parses the text and lets json.get call from_json. Both
 * converters fill a local value and move it out at the end, so a throw midway leaves the caller's
 * object as it was.
 */
#include "LMErrorTrackingAdapter/ErrorTrackingConfiguration.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "LMErrorTrackingAdapter/ErrorTrackingConfigurationError.h"

namespace lumora::lmerrortrackingadapter {

namespace {

using Kind = ErrorTrackingConfigurationError::Kind;

// Returns a reference into json, which must outlive it. A null value counts as present here, so a
// required text set to null fails later as typeMismatch, not keyNotFound.
const nlohmann::json& required(const nlohmann::json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end()) throw ErrorTrackingConfigurationError(Kind::keyNotFound, std::string(key) + " is missing");
    return *it;
}

std::string requiredText(const nlohmann::json& json, const char* key) {
    const auto& value = required(json, key);
    if (!value.is_string()) throw ErrorTrackingConfigurationError(Kind::typeMismatch, std::string(key) + " is not a string");
    return value.get<std::string>();
}

// Absent and null both mean "not set"; any other non-string fails.
std::optional<std::string> optionalText(const nlohmann::json& json, const char* key) {
    // Uses find because the const operator[] must not be given a key that is absent.
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw ErrorTrackingConfigurationError(Kind::typeMismatch, std::string(key) + " is not a string");
    return it->get<std::string>();
}

}  // namespace

void to_json(nlohmann::json& out, const ErrorTrackingConfiguration& configuration) {
    nlohmann::json json = nlohmann::json::object();  // handed over only when complete
    if (configuration.releaseName) json["releaseName"] = *configuration.releaseName;
    json["dsn"] = configuration.dsn;
    json["environment"] = std::string(analytics::rawText(configuration.environment));
    json["appVersion"] = configuration.appVersion;
    json["appBuild"] = configuration.appBuild;
    json["platform"] = configuration.platform;
    json["osName"] = configuration.osName;
    json["languageCode"] = configuration.languageCode;
    if (configuration.distributionChannel) json["distributionChannel"] = *configuration.distributionChannel;
    json["sampling"] = configuration.sampling;
    json["diagnostics"] = configuration.diagnostics;
    out = std::move(json);
}

void from_json(const nlohmann::json& json, ErrorTrackingConfiguration& configuration) {
    if (!json.is_object()) throw ErrorTrackingConfigurationError(Kind::typeMismatch, "the configuration is not an object");
    ErrorTrackingConfiguration decoded;
    decoded.releaseName = optionalText(json, "releaseName");
    decoded.dsn = requiredText(json, "dsn");
    std::string environment = requiredText(json, "environment");
    // Two different failures are kept apart: a number here is already a typeMismatch from
    // requiredText, while a string outside the known set, such as "staging", becomes
    // dataCorrupted.
    auto parsed = analytics::fromRawText<analytics::AnalyticsEnvironment>(environment);
    if (!parsed) throw ErrorTrackingConfigurationError(Kind::dataCorrupted, "environment is not a known environment");
    decoded.environment = *parsed;
    decoded.appVersion = requiredText(json, "appVersion");
    decoded.appBuild = requiredText(json, "appBuild");
    decoded.platform = requiredText(json, "platform");
    decoded.osName = requiredText(json, "osName");
    decoded.languageCode = requiredText(json, "languageCode");
    decoded.distributionChannel = optionalText(json, "distributionChannel");
    from_json(required(json, "sampling"), decoded.sampling);
    // The "diagnostics" object itself must be there, although its reader forgives missing switches
    // inside it: {} is accepted and yields the defaults.
    from_json(required(json, "diagnostics"), decoded.diagnostics);
    configuration = std::move(decoded);
}

std::string encodeConfigurationJSON(const ErrorTrackingConfiguration& configuration) {
    nlohmann::json json;
    // Stands outside the try, so an exception thrown while the tree is built reaches the caller
    // unchanged; only the type_error that dump raises is translated.
    to_json(json, configuration);
    try {
        return json.dump();  // strict: text that is not UTF-8 throws
    } catch (const nlohmann::json::type_error& error) {
        throw ErrorTrackingConfigurationError(Kind::encodingFailed, error.what());
    }
}

ErrorTrackingConfiguration decodeConfigurationJSON(std::string_view text) {
    nlohmann::json json;
    try {
        json = platform::parseJSON(text);
    } catch (const platform::DecodingError&) {
        // Translated so that callers meet the configuration's own error type for malformed text
        // too.
        throw ErrorTrackingConfigurationError(Kind::dataCorrupted, "the configuration is not JSON");
    }
    // Text that is valid JSON but not an object, such as [], gets past the parser and is rejected
    // in from_json as a typeMismatch.
    return json.get<ErrorTrackingConfiguration>();
}

}  // namespace lumora::lmerrortrackingadapter
