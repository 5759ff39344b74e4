/*
 * Serialises the value before touching the request, so a failed dump leaves the request as it was.
 */
#include "API/JSONEncoding.h"

namespace lumora::api {

void JSONEncoding::encodeJSON(const nlohmann::json& value, http::URLRequest& request) const {
    std::string text;
    try {
        // dump throws on strings that are not valid UTF-8.
        text = value.dump();
    } catch (const nlohmann::json::exception& error) {
        throw EncodingError(error.what());
    }
    request.insert(http::HTTPHeader::contentType(http::ContentTypeHeaderValue::json));
    request.body = std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace lumora::api
