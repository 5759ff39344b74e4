/*
 * Appends the members of a JSON object to the request's URL as query items. The URL is written
 * back last, so a failure on the way leaves the request unchanged.
 */
#include "API/URLQueryEncoding.h"

#include "Foundation/URLComponents.h"
#include "HTTP/URLError.h"

namespace lumora::api {

namespace {

std::optional<std::string> queryText(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded: return std::nullopt;
        // Strings skip dump, which would put them in quotes.
        case nlohmann::json::value_t::string: return value.get<std::string>();
        case nlohmann::json::value_t::boolean: return value.get<bool>() ? "true" : "false";
        default: return value.dump();
    }
}

}  // namespace

void URLQueryEncoding::encodeJSON(const nlohmann::json& value, http::URLRequest& request) const {
    // Text JSON cannot carry (invalid UTF-8) fails here as it does for a body.
    try {
        (void)value.dump();
    } catch (const nlohmann::json::exception& error) {
        throw EncodingError(error.what());
    }
    // With no URL there is nothing to extend, and the input is dropped without an error.
    if (!request.url) return;
    auto url = platform::URLComponents::parse(*request.url);
    if (!url) throw http::URLError(http::URLError::Code::badURL);

    std::vector<platform::URLQueryItem> items;
    if (value.is_object()) {
        // nlohmann::json iterates members sorted by key, so {"c":[1,2],"b":1,"a":null} gives b
        // with 1, then c with [1,2].
        for (const auto& [key, member] : value.items()) {
            if (auto text = queryText(member)) items.push_back({key, std::move(*text)});
        }
    }
    url->appendQueryItems(items);
    auto text = url->string();
    if (!text) throw http::URLError(http::URLError::Code::badURL);
    request.url = std::move(*text);
}

}  // namespace lumora::api
