/*
 * Builds and takes apart the one-member object that carries an enumeration case, so that encoders
 * and decoders agree on its shape. Reading looks up the caller's case names in the object; writing
 * nests the payload under the name, adding the "_0" level first for an unlabelled value.
 */
#include "RenderingProtocol/EnumCoding.h"

#include <string>

#include "Foundation/JSONCoding.h"

namespace lumora::renderingprotocol::enumcoding {

std::pair<std::string_view, const nlohmann::json*> singleCase(const nlohmann::json& json,
                                                             std::initializer_list<std::string_view> cases) {
    if (!json.is_object()) platform::jsoncoding::throwTypeMismatch(json, "an object");
    std::pair<std::string_view, const nlohmann::json*> found{{}, nullptr};
    int count = 0;
    // Looking up case names, not walking the members, is what lets unknown members pass: {"quit":
    // {}, "x": 1} still counts one. The result points into `json`, which must outlive it.
    for (const std::string_view name : cases) {
        const auto member = json.find(name);
        if (member == json.end()) continue;
        ++count;
        found = {name, &*member};
    }
    if (count != 1) {
        throw platform::DecodingError(platform::DecodingError::Kind::typeMismatch, "",
                                      "Invalid number of keys found, expected one.");
    }
    if (!found.second->is_object()) {
        // Thrown and caught on the spot so that the error leaves with the case name attached.
        try {
            platform::jsoncoding::throwTypeMismatch(*found.second, "an object");
        } catch (...) {
            platform::jsoncoding::rethrowAsDecodingError(found.first);
        }
    }
    return found;
}

nlohmann::ordered_json wrap(std::string_view name, nlohmann::ordered_json payload) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json[std::string(name)] = std::move(payload);
    return json;
}

nlohmann::ordered_json wrapUnlabelled(std::string_view name, nlohmann::ordered_json value) {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["_0"] = std::move(value);
    return wrap(name, std::move(payload));
}

void rethrowNested(std::string_view name) {
    platform::jsoncoding::rethrowAsDecodingError(name);
}

}  // namespace lumora::renderingprotocol::enumcoding
