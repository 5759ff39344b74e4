#pragma once

// The records of the RTVI message protocol (version 1.0): every message, either
// way, is one JSON object {"id", "label": "rtvi-ai", "type", "data"}. Outbound
// messages are built here; inbound ones are read leniently (a missing "id" or
// "data" is allowed, since server-originated messages need not carry them).

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumora::voiceagentclient {

inline constexpr std::string_view kRTVILabel = "rtvi-ai";
// The protocol version this client speaks, announced in "client-ready".
inline constexpr std::string_view kRTVIProtocolVersion = "1.0.0";

struct RTVIMessageOutbound {
    std::string id;
    std::string label{kRTVILabel};
    std::string type;
    std::optional<nlohmann::json> data;

    bool operator==(const RTVIMessageOutbound&) const = default;

    // {"version", "about": {"library", "library_version", "platform"}}.
    static RTVIMessageOutbound clientReady();
    // A message to the server application: data {"t": type, "d": payload}.
    // Its id is the first 8 characters of a new UUID, so replies can be matched.
    static RTVIMessageOutbound clientMessage(const std::string& type, std::optional<nlohmann::json> payload);
    // Text for the bot: data {"content", "options": {"run_immediately", "audio_response"}}.
    static RTVIMessageOutbound sendText(const std::string& content, bool runImmediately = true,
                                        bool audioResponse = true);
    // A function call's result for the bot: data {"function_name", "tool_call_id", "arguments", "result"}.
    static RTVIMessageOutbound llmFunctionCallResult(const std::string& functionName, const std::string& toolCallId,
                                                     nlohmann::json arguments, nlohmann::json result);
};

struct RTVIMessageInbound {
    std::optional<std::string> id;
    std::string label;
    std::string type;
    std::optional<nlohmann::json> data;

    bool operator==(const RTVIMessageInbound&) const = default;

    // The "error" message a client makes from a text to tell its delegate
    // about a failure; `fatal` false means the session may go on.
    static RTVIMessageInbound error(const std::string& message, bool fatal = false);
    // The text of an "error" or "error-response" message's data ("error"),
    // empty when there is none.
    std::string errorText() const;
};

// The standard JSON form: members id, label, type and (when present) data.
void to_json(nlohmann::json& json, const RTVIMessageOutbound& message);
void to_json(nlohmann::json& json, const RTVIMessageInbound& message);
// Requires "label" and "type" as texts; "id" (text) and "data" are optional.
// Throws platform::DecodingError.
void from_json(const nlohmann::json& json, RTVIMessageInbound& message);

// A new identifier for an outbound message (a full upper-case UUID).
std::string makeMessageId();

}  // namespace lumora::voiceagentclient
