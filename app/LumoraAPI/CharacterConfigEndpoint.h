#pragma once

// Fetches one character by its identifier. Kept in the catalogue although no
// facade operation sends it.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "HTTP/HTTPMethod.h"
#include "LumoraAPI/Character.h"

namespace lumora::lumoraapi {

struct CharacterConfigRequest {
    std::string buildNumber;
    std::string modelVersion;

    bool operator==(const CharacterConfigRequest&) const = default;
};

void to_json(nlohmann::json& json, const CharacterConfigRequest& value);

struct CharacterConfigEndpoint {
    using Input = CharacterConfigRequest;
    using Output = Character;

    CharacterConfigRequest input;
    http::HTTPMethod method = http::HTTPMethod::get;
    // "characters/<id>": no "api/" prefix, unlike the roster.
    std::string path;
    bool requiresAuthentication = true;

    CharacterConfigEndpoint(const std::string& characterId, CharacterConfigRequest request);
};

}  // namespace lumora::lumoraapi
