#pragma once

// One received text frame of the agent channel, classified. Classification
// never throws: text that is no JSON object with a text "type" gives nothing,
// anything the application has no use for is `ignored`, and only the final
// reply to a call ("done" absent or true) counts as `rpc`.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "CloudflareAgents/AgentRecords.h"
#include "Foundation/UntrustedJSON.h"

namespace lumora::cloudflareagents {

template <class State>
struct AgentFrame {
    struct identity {
        std::string name;
        std::string agent;
        bool operator==(const identity&) const = default;
    };
    struct state {
        State value;
        bool operator==(const state&) const = default;
    };
    struct rpc {
        AgentRPCReply reply;
        bool operator==(const rpc&) const = default;
    };
    struct ignored {
        bool operator==(const ignored&) const = default;
    };
    std::variant<identity, state, rpc, ignored> value;
    bool operator==(const AgentFrame&) const = default;

    static std::optional<AgentFrame> decode(std::string_view text) {
        nlohmann::json json;
        std::string type;
        try {
            json = platform::parseUntrustedJSON(
                std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            type = platform::decodeField<std::string>(json, "type");
        } catch (const platform::DecodingError&) {
            return std::nullopt;
        }
        try {
            if (type == "cf_agent_state") return AgentFrame{state{platform::decodeField<State>(json, "state")}};
            if (type == "rpc") {
                auto reply = platform::decodeValue<AgentRPCReply>(json);
                if (reply.done == false) return AgentFrame{ignored{}};
                return AgentFrame{rpc{std::move(reply)}};
            }
            if (type == "cf_agent_identity") {
                return AgentFrame{identity{platform::decodeField<std::string>(json, "name"),
                                           platform::decodeField<std::string>(json, "agent")}};
            }
        } catch (const platform::DecodingError&) {
        }
        return AgentFrame{ignored{}};
    }
};

}  // namespace lumora::cloudflareagents
