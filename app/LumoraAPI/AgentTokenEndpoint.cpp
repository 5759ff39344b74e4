#include "LumoraAPI/AgentTokenEndpoint.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::lumoraapi {

std::string AgentTarget::agentName() const {
    return std::holds_alternative<Character>(value) ? "character-controller" : "account-agent";
}

void to_json(nlohmann::json& json, const AgentTokenRequest& value) {
    json = nlohmann::json::object();
    json["agent"] = value.agent;
    platform::encodeOptionalField(json, "characterId", value.characterId);
}

void from_json(const nlohmann::json& json, AgentTokenResponse& value) {
    value.token = platform::decodeField<std::string>(json, "token");
}

AgentTokenEndpoint::AgentTokenEndpoint(const AgentTarget& target) {
    input.agent = target.agentName();
    if (const auto* character = std::get_if<AgentTarget::Character>(&target.value)) input.characterId = character->id;
}

}  // namespace lumora::lumoraapi
