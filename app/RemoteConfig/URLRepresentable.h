#pragma once

// A URL as a remote-configuration value: the payload is the address as one
// JSON string, which must parse as a URL.

#include <string>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "Foundation/URLComponents.h"

namespace lumora::remoteconfig {

struct URLRepresentable {
    std::string value;

    bool operator==(const URLRepresentable&) const = default;
};

inline void to_json(nlohmann::json& json, const URLRepresentable& url) { json = url.value; }

inline void from_json(const nlohmann::json& json, URLRepresentable& url) {
    if (!json.is_string()) platform::jsoncoding::throwTypeMismatch(json, "a string");
    auto text = json.get<std::string>();
    if (!platform::URLComponents::parse(text)) {
        throw platform::DecodingError(platform::DecodingError::Kind::dataCorrupted, "", "Invalid URL string: " + text);
    }
    url.value = std::move(text);
}

}  // namespace lumora::remoteconfig
