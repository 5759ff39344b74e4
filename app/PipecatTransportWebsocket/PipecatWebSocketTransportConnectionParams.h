#pragma once

// What the voice agent's start request answers and the transport connects
// with: the socket endpoint, its bearer token and the agent session.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace lumora::pipecattransportwebsocket {

struct PipecatWebSocketTransportConnectionParams {
    std::string wsUrl;
    std::string token;
    std::optional<std::string> sessionId;
    bool operator==(const PipecatWebSocketTransportConnectionParams&) const = default;
};

// "wsUrl" and "token" required (texts; the URL must parse), "sessionId"
// optional; other keys ignored. Throws platform::DecodingError.
void from_json(const nlohmann::json& json, PipecatWebSocketTransportConnectionParams& params);

}  // namespace lumora::pipecattransportwebsocket
