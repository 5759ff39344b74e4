#pragma once

// Fetches the roster of characters.

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "HTTP/HTTPMethod.h"
#include "LumoraAPI/Character.h"

namespace lumora::lumoraapi {

// Both keys always sent, empty texts included.
struct CharacterListRequest {
    std::string buildNumber;
    std::string modelVersion;

    bool operator==(const CharacterListRequest&) const = default;
};

void to_json(nlohmann::json& json, const CharacterListRequest& value);

struct CharacterListResponse {
    std::vector<Character> characters;

    bool operator==(const CharacterListResponse&) const = default;
};

// "characters" is required and must be a list; an element that does not
// decode as a Character is left out with a warning on the "CharacterList"
// logger, so one bad character never spoils the roster.
void from_json(const nlohmann::json& json, CharacterListResponse& value);

struct CharacterListEndpoint {
    using Input = CharacterListRequest;
    using Output = CharacterListResponse;

    CharacterListRequest input;
    http::HTTPMethod method = http::HTTPMethod::get;
    std::string path = "api/characters";
    bool requiresAuthentication = true;

    explicit CharacterListEndpoint(CharacterListRequest request) : input(std::move(request)) {}
};

}  // namespace lumora::lumoraapi
