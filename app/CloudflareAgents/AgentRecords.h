#pragma once

// The plain values of the agent channel: an agent instance's address and its
// web-socket URL, the back-off between attempts, the owner's reconnect
// decision, the remote-call request, reply, response and errors. Nothing here
// performs input or output.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::cloudflareagents {

struct AgentEndpoint {
    std::string slug;      // already percent-encoded as a path segment
    std::string instance;  // already percent-encoded as a path segment

    // The web-socket URL of this instance on `base`: "ws" only for an "http"
    // base, "wss" otherwise; path "/agents/<slug>/<instance>"; query "_pk"
    // first, then `query` sorted by name (an entry named "_pk" left out).
    // Because the query carries credentials, a plain "ws" URL is only made
    // when `developerBuild` is true; otherwise there is none, as there is
    // none when `base` does not parse.
    std::optional<std::string> url(const std::string& base, const std::string& pk,
                                   const std::map<std::string, std::string>& query, bool developerBuild = false) const;

    bool operator==(const AgentEndpoint&) const = default;
};

struct AgentBackoff {
    double baseMilliseconds = 0;
    double maxMilliseconds = 0;
    double factor = 1;

    // Zero below attempt 1; then base × factor^(attempt − 1), capped at max,
    // rounded half away from zero. A result that is not a finite count of
    // milliseconds is capped at max (or zero when max is not finite either).
    std::chrono::milliseconds delay(std::int64_t attempt) const;

    bool operator==(const AgentBackoff&) const = default;
};

enum class AgentReconnectAction { retry, refreshQuery, stop };

struct AgentRPCRequest {
    std::string type = "rpc";
    std::string id;
    std::string method;
    std::vector<nlohmann::json> args;
};
void to_json(nlohmann::json& json, const AgentRPCRequest& request);

struct AgentRPCReply {
    std::string id;
    bool success = false;
    std::optional<bool> done;
    std::optional<std::string> error;
    bool operator==(const AgentRPCReply&) const = default;
};
void from_json(const nlohmann::json& json, AgentRPCReply& reply);

// A successful call's outcome: the whole reply frame as UTF-8 JSON.
struct AgentRPCResponse {
    std::vector<std::uint8_t> data;

    // The reply's "result" as a T; none when it is absent or null. Throws
    // platform::DecodingError when `data` is no JSON object or "result" is
    // not a T.
    template <class T>
    std::optional<T> decode() const {
        const auto json = platform::parseJSON(data);
        if (!json.is_object()) platform::jsoncoding::throwTypeMismatch(json, "an object");
        return platform::decodeOptionalField<T>(json, "result");
    }

    bool operator==(const AgentRPCResponse&) const = default;
};

class AgentRPCError : public std::runtime_error {
public:
    enum class Kind { rejected, notConnected, disconnected, timedOut };

    static AgentRPCError rejected(std::string message) { return AgentRPCError(Kind::rejected, std::move(message)); }
    static AgentRPCError notConnected() { return AgentRPCError(Kind::notConnected, {}); }
    static AgentRPCError disconnected() { return AgentRPCError(Kind::disconnected, {}); }
    static AgentRPCError timedOut() { return AgentRPCError(Kind::timedOut, {}); }

    Kind kind() const noexcept { return kind_; }
    // The service's message of a rejection (empty otherwise).
    const std::string& message() const noexcept { return message_; }
    bool operator==(const AgentRPCError& other) const noexcept {
        return kind_ == other.kind_ && (kind_ != Kind::rejected || message_ == other.message_);
    }

private:
    AgentRPCError(Kind kind, std::string message);
    Kind kind_;
    std::string message_;
};

}  // namespace lumora::cloudflareagents
