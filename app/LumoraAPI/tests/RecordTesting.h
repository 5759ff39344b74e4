#pragma once

// Shared helpers of the catalogue tests: decode a record from JSON text, and
// read back what a built request carries.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "API/Endpoint.h"
#include "Foundation/JSONCoding.h"
#include "Foundation/URLComponents.h"

namespace lumora::lumoraapi::testing {

inline const std::string kBaseURL = "https://backend.example.test/";

template <class T>
T decode(const std::string& text) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    return platform::decodeJSON<T>(bytes);
}

// The decoding error of `text`, or nothing when it decodes.
template <class T>
std::optional<platform::DecodingError> decodingError(const std::string& text) {
    try {
        decode<T>(text);
        return std::nullopt;
    } catch (const platform::DecodingError& error) {
        return error;
    }
}

inline nlohmann::json bodyJSON(const http::URLRequest& request) {
    if (!request.body) return nullptr;
    return nlohmann::json::parse(request.body->begin(), request.body->end());
}

inline std::string bodyText(const http::URLRequest& request) {
    return request.body ? std::string(request.body->begin(), request.body->end()) : std::string();
}

// The request URL's path, percent-encoded as sent.
inline std::string encodedPath(const http::URLRequest& request) {
    const auto components = platform::URLComponents::parse(request.url.value_or(""));
    return components ? components->percentEncodedPath() : std::string("<bad URL>");
}

// The query items sorted by name: their order on the wire is not defined.
inline std::vector<platform::URLQueryItem> queryItems(const http::URLRequest& request) {
    const auto components = platform::URLComponents::parse(request.url.value_or(""));
    if (!components) return {};
    auto items = components->queryItems().value_or(std::vector<platform::URLQueryItem>{});
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return items;
}

}  // namespace lumora::lumoraapi::testing
