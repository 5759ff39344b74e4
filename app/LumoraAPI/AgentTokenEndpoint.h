#pragma once

// Mints a token that opens an agent channel to one of the backend's agents.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "HTTP/HTTPMethod.h"
#include "LumoraAPI/AgentTarget.h"

namespace lumora::lumoraapi {

struct AgentTokenRequest {
    std::string agent;
    std::optional<std::string> characterId;

    bool operator==(const AgentTokenRequest&) const = default;
};

// {"agent": ..., "characterId": ...}; "characterId" only when present.
void to_json(nlohmann::json& json, const AgentTokenRequest& value);

struct AgentTokenResponse {
    std::string token;
};

// "token" required.
void from_json(const nlohmann::json& json, AgentTokenResponse& value);

struct AgentTokenEndpoint {
    using Input = AgentTokenRequest;
    using Output = AgentTokenResponse;

    AgentTokenRequest input;
    http::HTTPMethod method = http::HTTPMethod::post;
    std::string path = "api/agentic-ws/token";
    bool requiresAuthentication = true;
    // A second token for the same agent is harmless: an unused one just expires.
    bool idempotent = true;

    explicit AgentTokenEndpoint(const AgentTarget& target);
};

}  // namespace lumora::lumoraapi
