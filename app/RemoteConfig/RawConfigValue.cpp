/*
 * Converts a raw value to and from its stored JSON object, checking the type of each known key on
 * reading and carrying the payload bytes as base64 text.
 */
#include "RemoteConfig/RawConfigValue.h"

#include <nlohmann/json.hpp>

#include "Foundation/Base64.h"

namespace lumora::remoteconfig {

void to_json(nlohmann::json& json, const RawConfigValue& value) {
    json = nlohmann::json::object();
    json["enabled"] = value.enabled;
    if (value.variant) json["variant"] = *value.variant;
    // Tests presence, not length: a payload of zero bytes still writes its key and so stays
    // distinct from an absent one.
    if (value.payload) json["payload"] = platform::encodeBase64(*value.payload);
}

void from_json(const nlohmann::json& json, RawConfigValue& value) {
    if (!json.is_object()) throw RawConfigValueFormatError("a raw value must be a JSON object");
    // No conversion is tried: {"enabled": 1} throws just as a missing key does.
    auto enabled = json.find("enabled");
    if (enabled == json.end() || !enabled->is_boolean()) throw RawConfigValueFormatError("\"enabled\" must be a boolean");

    // Filled separately and moved out at the end, so a throw halfway leaves the caller's value
    // untouched.
    RawConfigValue decoded;
    decoded.enabled = enabled->get<bool>();
    if (auto variant = json.find("variant"); variant != json.end() && !variant->is_null()) {
        if (!variant->is_string()) throw RawConfigValueFormatError("\"variant\" must be a string");
        decoded.variant = variant->get<std::string>();
    }
    if (auto payload = json.find("payload"); payload != json.end() && !payload->is_null()) {
        if (!payload->is_string()) throw RawConfigValueFormatError("\"payload\" must be base64 text");
        auto bytes = platform::decodeBase64(payload->get_ref<const std::string&>());
        if (!bytes) throw RawConfigValueFormatError("\"payload\" is not valid base64");
        decoded.payload = std::move(*bytes);
    }
    value = std::move(decoded);
}

}  // namespace lumora::remoteconfig
