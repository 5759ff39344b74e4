/*
 * Builds outbound RTVI messages and converts both message kinds to and from JSON. The outbound
 * builders fill the same four-part envelope, which one shared template writes out for either
 * direction. Inbound records come from decoded JSON, or are made locally by the error builder in
 * the shape that the error text reader expects.
 */
#include "VoiceAgentClient/RTVIMessage.h"

#include "Foundation/JSONCoding.h"
#include "Foundation/UUID.h"

namespace lumora::voiceagentclient {

using nlohmann::json;

std::string makeMessageId() {
    return platform::makeUUIDString();
}

RTVIMessageOutbound RTVIMessageOutbound::clientReady() {
    return {makeMessageId(), std::string(kRTVILabel), "client-ready",
            json{{"version", kRTVIProtocolVersion},
                 {"about", {{"library", "lumora-voice-agent-client"}, {"library_version", "1.0.0"}, {"platform", "linux"}}}}};
}

RTVIMessageOutbound RTVIMessageOutbound::clientMessage(const std::string& type, std::optional<json> payload) {
    json data = {{"t", type}};
    // Without a payload the key "d" is left out rather than sent as null: type "plain" alone gives
    // {"t":"plain"}.
    if (payload) data["d"] = std::move(*payload);
    // A UUID's text has its first hyphen after 8 hex digits, so the short id is digits only.
    return {makeMessageId().substr(0, 8), std::string(kRTVILabel), "client-message", std::move(data)};
}

RTVIMessageOutbound RTVIMessageOutbound::sendText(const std::string& content, bool runImmediately, bool audioResponse) {
    return {makeMessageId(), std::string(kRTVILabel), "send-text",
            json{{"content", content},
                 {"options", {{"run_immediately", runImmediately}, {"audio_response", audioResponse}}}}};
}

RTVIMessageOutbound RTVIMessageOutbound::llmFunctionCallResult(const std::string& functionName,
                                                               const std::string& toolCallId, json arguments,
                                                               json result) {
    return {makeMessageId(), std::string(kRTVILabel), "llm-function-call-result",
            json{{"function_name", functionName},
                 {"tool_call_id", toolCallId},
                 {"arguments", std::move(arguments)},
                 {"result", std::move(result)}}};
}

RTVIMessageInbound RTVIMessageInbound::error(const std::string& message, bool fatal) {
    return {makeMessageId(), std::string(kRTVILabel), "error", json{{"error", message}, {"fatal", fatal}}};
}

std::string RTVIMessageInbound::errorText() const {
    if (data && data->is_object()) {
        // The string check matters because get<std::string> throws on another type; a numeric
        // "error" therefore reads as empty text.
        if (const auto found = data->find("error"); found != data->end() && found->is_string()) {
            return found->get<std::string>();
        }
    }
    return {};
}

namespace {
template <class M>
void write(json& out, const M& message) {
    out = json::object();
    // The branch is chosen at compile time: an outbound id is a plain string that cannot be
    // dereferenced, while an inbound id is optional and its key is omitted when absent.
    if constexpr (std::is_same_v<M, RTVIMessageOutbound>) {
        out["id"] = message.id;
    } else if (message.id) {
        out["id"] = *message.id;
    }
    out["label"] = message.label;
    out["type"] = message.type;
    if (message.data) out["data"] = *message.data;
}
}  // namespace

void to_json(json& out, const RTVIMessageOutbound& message) { write(out, message); }
void to_json(json& out, const RTVIMessageInbound& message) { write(out, message); }

void from_json(const json& in, RTVIMessageInbound& message) {
    message.id = platform::decodeOptionalField<std::string>(in, "id");
    message.label = platform::decodeField<std::string>(in, "label");
    message.type = platform::decodeField<std::string>(in, "type");
    message.data = std::nullopt;
    // A JSON null counts as no data, so {"data":null} and a missing key decode alike.
    if (const auto found = in.find("data"); found != in.end() && !found->is_null()) message.data = *found;
}

}  // namespace lumora::voiceagentclient
