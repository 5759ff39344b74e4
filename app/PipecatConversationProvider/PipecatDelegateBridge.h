/*
 * Turns the voice client's callbacks into values of one variant type and passes them to a single
 * function given at construction. A callback with something to report builds its event and passes
 * it to emit, which wraps it and calls the sink before returning, so events reach the sink in the
 * order of the callbacks. Events own their data and compare by case and payload, which lets a
 * consumer keep them after the callback ends and lets tests compare whole lists. The sink and the
 * logger are the only state and neither is replaced after construction.
 */
#pragma once

// The voice-agent client's delegate on the provider's side: the callbacks
// that matter to a call become one PipecatTransportEvent each, handed to the
// sink on the caller's thread; the service's own JSON messages are decoded as
// server messages; nearly every callback writes a log line ("pipecat").
// No state changes, no decisions, no calls back into the client.

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "FernhollowLogger/Logger.h"
#include "PipecatTransportWebsocket/AudioRawFrame.h"
#include "Socket/ServerMessage.h"
#include "VoiceAgentClient/RTVITransport.h"


namespace lumora::pipecatconversationprovider {

// The struct around the variant gives the cases short nested names, such as
// PipecatTransportEvent::botReady, and one type to pass about.
struct PipecatTransportEvent {
    struct transportStateChanged {
        voiceagentclient::TransportState state;
        bool operator==(const transportStateChanged&) const = default;
    };
    struct userTranscript {
        std::string text;
        // Three answers, not two: nullopt means the client sent no flag, and it is passed on as
        // such rather than turned into false.
        std::optional<bool> isFinal;
        bool operator==(const userTranscript&) const = default;
    };
    struct botOutput {
        std::string text;
        bool spoken;
        bool operator==(const botOutput&) const = default;
    };
    struct error {
        // Holds a fallback, "Unknown transport error", when the client's message carries no data,
        // so a consumer can show it as it is.
        std::string text;
        bool operator==(const error&) const = default;
    };
    struct messageError {
        // Kept apart from error so that a consumer can tell a failed message from a failed
        // transport; its fallback is "Unknown message error".
        std::string text;
        bool operator==(const messageError&) const = default;
    };
    struct serverMessage {
        // A message of an unknown type still arrives here, as ServerMessage::unknown; one that
        // can't be decoded gives no event.
        socket::ServerMessage message;
        bool operator==(const serverMessage&) const = default;
    };
    // The cases without data are separate empty types: the type alone tells them apart, so
    // connected{} and disconnected{} are unequal as events.
    struct connected { bool operator==(const connected&) const = default; };
    struct disconnected { bool operator==(const disconnected&) const = default; };
    struct botConnected { bool operator==(const botConnected&) const = default; };
    struct botReady { bool operator==(const botReady&) const = default; };
    struct botDisconnected { bool operator==(const botDisconnected&) const = default; };
    struct userStartedSpeaking { bool operator==(const userStartedSpeaking&) const = default; };
    struct userStoppedSpeaking { bool operator==(const userStoppedSpeaking&) const = default; };
    struct botStartedSpeaking { bool operator==(const botStartedSpeaking&) const = default; };
    struct botStoppedSpeaking { bool operator==(const botStoppedSpeaking&) const = default; };
    // The agent's speech, from the transport rather than the client: it goes
    // the messages' way so that it keeps its place among them.
    struct downlinkAudio {
        // Owns its bytes, so copying the event copies the whole audio block; move it along where
        // possible.
        pipecattransportwebsocket::AudioRawFrame frame;
        bool operator==(const downlinkAudio&) const = default;
    };

    // The first alternative is what a default-constructed event holds, so the order matters to
    // code that relies on that or on index().
    std::variant<transportStateChanged, userTranscript, botOutput, error, messageError, serverMessage, connected,
                 disconnected, botConnected, botReady, botDisconnected, userStartedSpeaking, userStoppedSpeaking,
                 botStartedSpeaking, botStoppedSpeaking, downlinkAudio>
        value;
    // Needs operator== on every alternative: a new case without one deletes this operator, and
    // comparing events no longer compiles.
    bool operator==(const PipecatTransportEvent&) const = default;
};

class PipecatDelegateBridge final : public voiceagentclient::RTVIClientDelegate {
public:
    using Sink = std::function<void(PipecatTransportEvent)>;

    // The sink must hold a function, because emit calls it unchecked and an empty std::function
    // throws std::bad_function_call. Whatever it captures has to outlive the bridge's last
    // callback.
    explicit PipecatDelegateBridge(Sink sink) : sink_(std::move(sink)) {}

    void onConnected() override;
    void onDisconnected() override;
    void onError(const voiceagentclient::RTVIMessageInbound& message) override;
    void onTransportStateChanged(voiceagentclient::TransportState state) override;
    void onBotConnected(const voiceagentclient::Participant& participant) override;
    void onBotStarted(const nlohmann::json& startResponse) override;
    void onBotReady(const voiceagentclient::BotReadyData& data) override;
    void onBotDisconnected(const voiceagentclient::Participant& participant) override;
    void onMetrics(const nlohmann::json& metrics) override;
    void onServerMessage(const nlohmann::json& data) override;
    void onMessageError(const voiceagentclient::RTVIMessageInbound& message) override;
    void onParticipantJoined(const voiceagentclient::Participant& participant) override;
    void onParticipantLeft(const voiceagentclient::Participant& participant) override;
    void onAvailableCamsUpdated(const std::vector<voiceagentclient::MediaDeviceInfo>& cams) override;
    void onAvailableMicsUpdated(const std::vector<voiceagentclient::MediaDeviceInfo>& mics) override;
    void onAvailableSpeakersUpdated(const std::vector<voiceagentclient::MediaDeviceInfo>& speakers) override;
    void onCamUpdated(const std::optional<voiceagentclient::MediaDeviceInfo>& cam) override;
    void onMicUpdated(const std::optional<voiceagentclient::MediaDeviceInfo>& mic) override;
    void onSpeakerUpdated(const std::optional<voiceagentclient::MediaDeviceInfo>& speaker) override;
    void onTrackStarted() override;
    void onTrackStopped() override;
    void onScreenTrackStarted() override;
    void onScreenTrackStopped() override;
    void onScreenShareError(const std::string& error) override;
    void onBotStartedSpeaking() override;
    void onBotStoppedSpeaking() override;
    void onUserStartedSpeaking() override;
    void onUserStoppedSpeaking() override;
    // Only the text and the final flag travel on; the transcript's two other fields are left out
    // of the event.
    void onUserTranscript(const voiceagentclient::Transcript& transcript) override;
    void onBotLlmText(const nlohmann::json& text) override;
    void onBotLlmStarted() override;
    void onBotLlmStopped() override;
    void onBotTtsText(const nlohmann::json& text) override;
    void onBotTtsStarted() override;
    void onBotTtsStopped() override;
    void onBotLlmSearchResponse(const nlohmann::json& response) override;
    // Returns without calling onResult, so no function result goes back from here.
    void onLLMFunctionCall(const voiceagentclient::LLMFunctionCallData& call,
                           voiceagentclient::FunctionCallResultCallback onResult) override;
    void onBotOutput(const voiceagentclient::BotOutputData& output) override;
    // onBotTranscript stays the no-op default: the bot's words come as bot output.

private:
    // E must be one of the variant's alternatives; for example
    // emit(PipecatTransportEvent::botReady{}) fills value with that case. The method can be const
    // because calling a std::function is const, even if the sink changes what it captured. An
    // exception from the sink passes through to the callback that emitted.
    template <class E>
    void emit(E event) const {
        sink_(PipecatTransportEvent{std::move(event)});
    }
    void debug(const char* name) const;
    void debug(const char* name, const nlohmann::json& payload) const;

    const Sink sink_;
    // The tests pick out the bridge's lines by this name, so the two have to change together.
    const fernhollowlogger::Logger logger_{"pipecat"};
};

}  // namespace lumora::pipecatconversationprovider
