#pragma once

#include <nlohmann/json.hpp>

#include "API/EncodingError.h"
#include "HTTP/URLRequest.h"

namespace lumora::api {

// Puts an endpoint's input on a request: in the body or in the URL query.
class InputEncoding {
public:
    virtual ~InputEncoding() = default;

    // Encodes `value` with its ADL `to_json` and changes `request` so that it
    // carries the value. Throws EncodingError (or URLError for a request URL
    // that does not parse).
    template <class T>
    void encode(const T& value, http::URLRequest& request) const {
        nlohmann::json json;
        try {
            json = value;
        } catch (const nlohmann::json::exception& error) {
            throw EncodingError(error.what());
        }
        encodeJSON(json, request);
    }

    virtual void encodeJSON(const nlohmann::json& value, http::URLRequest& request) const = 0;
};

}  // namespace lumora::api
