#include "LumoraAPI/CharacterConfigEndpoint.h"

#include <nlohmann/json.hpp>

#include "Foundation/URLComponents.h"

namespace lumora::lumoraapi {

void to_json(nlohmann::json& json, const CharacterConfigRequest& value) {
    json = nlohmann::json::object();
    json["buildNumber"] = value.buildNumber;
    json["modelVersion"] = value.modelVersion;
}

CharacterConfigEndpoint::CharacterConfigEndpoint(const std::string& characterId, CharacterConfigRequest request)
    : input(std::move(request)), path("characters/" + platform::percentEncodedPathSegment(characterId)) {}

}  // namespace lumora::lumoraapi
