/*
 * Turns the voice client's delegate callbacks into log lines and, for those the conversation acts
 * on, into PipecatTransportEvent values, the type PipecatConversationProvider's event loop takes.
 * A callback that does both logs first and emits second, so the log line precedes whatever the
 * event sets off. Connection, bot, speaking, transcript, output, server-message and error
 * callbacks emit; device, track, participant, metrics, LLM and TTS callbacks end at the log.
 * Payloads are converted to JSON by the rendered() helpers, and both error callbacks share
 * dataText() to pick their text.
 */
#include "PipecatConversationProvider/PipecatDelegateBridge.h"

#include "FernhollowLogger/UntrustedText.h"
#include "Foundation/JSONCoding.h"

namespace lumora::pipecatconversationprovider {

using nlohmann::json;
using E = PipecatTransportEvent;
namespace vac = voiceagentclient;

namespace {

json rendered(const vac::Participant& p) {
    json out = {{"id", p.id}, {"local", p.local}};
    platform::encodeOptionalField(out, "name", p.name);
    return out;
}

// No device renders as JSON null, so a cleared selection still shows up in the log line.
json rendered(const std::optional<vac::MediaDeviceInfo>& device) {
    return device ? json{{"id", device->id}, {"name", device->name}} : json(nullptr);
}

json rendered(const std::vector<vac::MediaDeviceInfo>& devices) {
    // Starting from json::array() makes an empty list render as []; a default-constructed json
    // would print null.
    json out = json::array();
    // Wrapping in std::optional reuses the single-device overload above, so both log forms stay
    // alike.
    for (const auto& device : devices) out.push_back(rendered(std::optional(device)));
    return out;
}

}  // namespace

void PipecatDelegateBridge::debug(const char* name) const {
    logger_.debug([&] { return std::string(name); });
}

// Only the dump is deferred: the caller has already built the payload when this runs. Where
// building it is worth avoiding too, pass a lambda to logger_ directly, as onUserTranscript does.
void PipecatDelegateBridge::debug(const char* name, const json& payload) const {
    // Rendered only when debug lines pass; text that is not UTF-8 is replaced.
    logger_.debug([&] {
        // An indent of -1 keeps the output on one line, and false leaves non-ASCII characters
        // unescaped. With the default strict handler, dump would throw on invalid UTF-8.
        return std::string(name) + ": " + payload.dump(-1, ' ', false, json::error_handler_t::replace);
    });
}

void PipecatDelegateBridge::onConnected() {
    debug("onConnected");
    emit(E::connected{});
}

void PipecatDelegateBridge::onDisconnected() {
    debug("onDisconnected");
    emit(E::disconnected{});
}

namespace {
// The data text of an error message as received, when it has one.
std::optional<std::string> dataText(const vac::RTVIMessageInbound& message) {
    // The order matters. A string is returned unquoted, so "timeout" gives timeout, where dump
    // would keep the quotes. Other JSON yields errorText() if that is non-empty, and otherwise the
    // whole value, so {"code":5} without error text comes back as {"code":5}. Only a message
    // without data gives nullopt.
    if (!message.data) return std::nullopt;
    if (message.data->is_string()) return message.data->get<std::string>();
    const auto text = message.errorText();
    if (!text.empty()) return text;
    return message.data->dump(-1, ' ', false, json::error_handler_t::replace);
}
}  // namespace

void PipecatDelegateBridge::onError(const vac::RTVIMessageInbound& message) {
    const auto text = dataText(message);
    logger_.error([&] { return "onError: " + fernhollowlogger::untrusted(text.value_or("")); });
    // The fallback replaces absent data only; an empty string in the data is emitted as an empty
    // error. The event carries the text as received, while the log line above passes it through
    // untrusted().
    emit(E::error{text.value_or("Unknown transport error")});
}

void PipecatDelegateBridge::onTransportStateChanged(vac::TransportState state) {
    logger_.debug([&] { return std::string("onTransportStateChanged: ") + vac::displayName(state); });
    emit(E::transportStateChanged{state});
}

void PipecatDelegateBridge::onBotConnected(const vac::Participant& participant) {
    debug("onBotConnected", rendered(participant));
    // The participant goes to the log only; the event says just that the bot connected.
    emit(E::botConnected{});
}

void PipecatDelegateBridge::onBotStarted(const json& startResponse) { debug("onBotStarted", startResponse); }

void PipecatDelegateBridge::onBotReady(const vac::BotReadyData& data) {
    json payload = {{"version", data.version}};
    // The about field is optional and is dereferenced only when present. Neither it nor the
    // version travels with the event.
    if (data.about) payload["about"] = *data.about;
    debug("onBotReady", payload);
    emit(E::botReady{});
}

void PipecatDelegateBridge::onBotDisconnected(const vac::Participant& participant) {
    debug("onBotDisconnected", rendered(participant));
    emit(E::botDisconnected{});
}

void PipecatDelegateBridge::onMetrics(const json& metrics) { debug("onMetrics", metrics); }

// A message that fails to decode produces no event, and the DecodingError stops here instead of
// reaching the voice client. Other exception types pass through.
void PipecatDelegateBridge::onServerMessage(const json& data) {
    debug("onServerMessage", data);
    try {
        emit(E::serverMessage{socket::decodeServerMessage(data)});
    } catch (const platform::DecodingError&) {
        // The user's words may be in it: only at debug level.
        logger_.debug([&] {
            return "Failed to decode server message: " + data.dump(-1, ' ', false, json::error_handler_t::replace);
        });
    }
}

void PipecatDelegateBridge::onMessageError(const vac::RTVIMessageInbound& message) {
    const auto text = dataText(message);
    logger_.error([&] { return "onMessageError: " + fernhollowlogger::untrusted(text.value_or("")); });
    // Uses the same text selection as onError but a separate event type, so the receiver can tell
    // a failed message from a transport error.
    emit(E::messageError{text.value_or("Unknown message error")});
}

void PipecatDelegateBridge::onParticipantJoined(const vac::Participant& p) { debug("onParticipantJoined", rendered(p)); }
void PipecatDelegateBridge::onParticipantLeft(const vac::Participant& p) { debug("onParticipantLeft", rendered(p)); }
void PipecatDelegateBridge::onAvailableCamsUpdated(const std::vector<vac::MediaDeviceInfo>& d) {
    debug("onAvailableCamsUpdated", rendered(d));
}
void PipecatDelegateBridge::onAvailableMicsUpdated(const std::vector<vac::MediaDeviceInfo>& d) {
    debug("onAvailableMicsUpdated", rendered(d));
}
void PipecatDelegateBridge::onAvailableSpeakersUpdated(const std::vector<vac::MediaDeviceInfo>& d) {
    debug("onAvailableSpeakersUpdated", rendered(d));
}
void PipecatDelegateBridge::onCamUpdated(const std::optional<vac::MediaDeviceInfo>& d) { debug("onCamUpdated", rendered(d)); }
void PipecatDelegateBridge::onMicUpdated(const std::optional<vac::MediaDeviceInfo>& d) { debug("onMicUpdated", rendered(d)); }
void PipecatDelegateBridge::onSpeakerUpdated(const std::optional<vac::MediaDeviceInfo>& d) {
    debug("onSpeakerUpdated", rendered(d));
}
void PipecatDelegateBridge::onTrackStarted() { debug("onTrackStarted"); }
void PipecatDelegateBridge::onTrackStopped() { debug("onTrackStopped"); }
void PipecatDelegateBridge::onScreenTrackStarted() { debug("onScreenTrackStarted"); }
void PipecatDelegateBridge::onScreenTrackStopped() { debug("onScreenTrackStopped"); }
// Logged at error level, yet no event follows, so the conversation does not react to it.
void PipecatDelegateBridge::onScreenShareError(const std::string& error) {
    logger_.error([&] { return "onScreenShareError: " + fernhollowlogger::untrusted(error); });
}

void PipecatDelegateBridge::onBotStartedSpeaking() {
    debug("onBotStartedSpeaking");
    emit(E::botStartedSpeaking{});
}
void PipecatDelegateBridge::onBotStoppedSpeaking() {
    debug("onBotStoppedSpeaking");
    emit(E::botStoppedSpeaking{});
}
void PipecatDelegateBridge::onUserStartedSpeaking() {
    debug("onUserStartedSpeaking");
    emit(E::userStartedSpeaking{});
}
void PipecatDelegateBridge::onUserStoppedSpeaking() {
    debug("onUserStoppedSpeaking");
    emit(E::userStoppedSpeaking{});
}

void PipecatDelegateBridge::onUserTranscript(const vac::Transcript& transcript) {
    // The payload is built inside the lambda, so no JSON is assembled when debug lines are off.
    logger_.debug([&] {
        json payload = {{"text", transcript.text}};
        platform::encodeOptionalField(payload, "final", transcript.final);
        platform::encodeOptionalField(payload, "timestamp", transcript.timestamp);
        platform::encodeOptionalField(payload, "userId", transcript.userId);
        return "onUserTranscript: " + payload.dump(-1, ' ', false, json::error_handler_t::replace);
    });
    // The final flag stays optional, which lets the receiver tell an unset flag from false.
    // Timestamp and user id remain in the log.
    emit(E::userTranscript{transcript.text, transcript.final});
}

// LLM and TTS text is only logged; the bot text that becomes an event comes through onBotOutput.
void PipecatDelegateBridge::onBotLlmText(const json& text) { debug("onBotLlmText", text); }
void PipecatDelegateBridge::onBotLlmStarted() { debug("onBotLlmStarted"); }
void PipecatDelegateBridge::onBotLlmStopped() { debug("onBotLlmStopped"); }
void PipecatDelegateBridge::onBotTtsText(const json& text) { debug("onBotTtsText", text); }
void PipecatDelegateBridge::onBotTtsStarted() { debug("onBotTtsStarted"); }
void PipecatDelegateBridge::onBotTtsStopped() { debug("onBotTtsStopped"); }
void PipecatDelegateBridge::onBotLlmSearchResponse(const json& response) { debug("onBotLlmSearchResponse", response); }

void PipecatDelegateBridge::onLLMFunctionCall(const vac::LLMFunctionCallData& call, vac::FunctionCallResultCallback) {
    // Never answered: the callback is dropped here.
    debug("onLLMFunctionCall",
          json{{"functionName", call.functionName}, {"toolCallId", call.toolCallId}, {"arguments", call.arguments}});
}

void PipecatDelegateBridge::onBotOutput(const vac::BotOutputData& output) {
    debug("onBotOutput", json{{"aggregatedBy", output.aggregatedBy}, {"text", output.text}, {"spoken", output.spoken}});
    // The spoken flag travels with the text so the receiver can treat spoken and unspoken output
    // differently; aggregatedBy is only logged.
    emit(E::botOutput{output.text, output.spoken});
}

}  // namespace lumora::pipecatconversationprovider
