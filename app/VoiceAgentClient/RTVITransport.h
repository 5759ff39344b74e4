#pragma once

// What the voice-agent client needs of a transport and of its own delegate:
// the ten transport states, the client's options, the errors it raises, the
// delegate callbacks a transport drives, and the transport interface itself.

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConcurrencyKit/Task.h"
#include "VoiceAgentClient/RTVIMessage.h"

namespace lumora::voiceagentclient {

enum class TransportState {
    disconnected,
    initializing,
    initialized,
    authenticating,
    authenticated,
    connecting,
    connected,
    ready,
    disconnecting,
    error,
};

// "disconnected" … "error", as the standard's clients name them.
const char* displayName(TransportState state) noexcept;

struct RTVIClientOptions {
    bool enableMic = true;
    bool enableCam = false;
};

class RTVIError : public std::runtime_error {
public:
    enum class Kind { invalidTransportParams, startBotFailed, botNotReady, transportNotConnected, messageFailed };
    RTVIError(Kind kind, std::string message) : std::runtime_error(std::move(message)), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

inline constexpr const char* kInvalidTransportParamsMessage =
    "Invalid or malformed transport params provided to Transport.";

struct MediaDeviceInfo {
    std::string id;
    std::string name;
    bool operator==(const MediaDeviceInfo&) const = default;
};

struct Participant {
    std::string id;
    std::optional<std::string> name;
    bool local = false;
    bool operator==(const Participant&) const = default;
};

struct BotReadyData {
    std::string version;
    std::optional<nlohmann::json> about;
    bool operator==(const BotReadyData&) const = default;
};

struct Transcript {
    std::string text;
    std::optional<bool> final;  // absent stays absent
    std::optional<std::string> timestamp;
    std::optional<std::string> userId;
    bool operator==(const Transcript&) const = default;
};

struct BotOutputData {
    std::string aggregatedBy;  // "word" or "sentence"
    std::string text;
    bool spoken = false;
    bool operator==(const BotOutputData&) const = default;
};

struct LLMFunctionCallData {
    std::string functionName;
    std::string toolCallId;
    nlohmann::json arguments;
    bool operator==(const LLMFunctionCallData&) const = default;
};

// Answers one function call; dropping it uncalled leaves nothing pending.
using FunctionCallResultCallback = std::function<void(nlohmann::json result)>;

// The client's delegate: every callback the client and its transport raise,
// each with a no-op default, so a delegate overrides only what it handles.
// Callbacks may arrive on any thread the client uses.
class RTVIClientDelegate {
public:
    virtual ~RTVIClientDelegate() = default;
    virtual void onConnected() {}
    virtual void onDisconnected() {}
    virtual void onError(const RTVIMessageInbound& /*message*/) {}
    virtual void onTransportStateChanged(TransportState /*state*/) {}
    virtual void onBotConnected(const Participant& /*participant*/) {}
    virtual void onBotStarted(const nlohmann::json& /*startResponse*/) {}
    virtual void onBotReady(const BotReadyData& /*data*/) {}
    virtual void onBotDisconnected(const Participant& /*participant*/) {}
    virtual void onMetrics(const nlohmann::json& /*metrics*/) {}
    virtual void onServerMessage(const nlohmann::json& /*data*/) {}
    virtual void onMessageError(const RTVIMessageInbound& /*message*/) {}
    virtual void onParticipantJoined(const Participant& /*participant*/) {}
    virtual void onParticipantLeft(const Participant& /*participant*/) {}
    virtual void onAvailableCamsUpdated(const std::vector<MediaDeviceInfo>& /*cams*/) {}
    virtual void onAvailableMicsUpdated(const std::vector<MediaDeviceInfo>& /*mics*/) {}
    virtual void onAvailableSpeakersUpdated(const std::vector<MediaDeviceInfo>& /*speakers*/) {}
    virtual void onCamUpdated(const std::optional<MediaDeviceInfo>& /*cam*/) {}
    virtual void onMicUpdated(const std::optional<MediaDeviceInfo>& /*mic*/) {}
    virtual void onSpeakerUpdated(const std::optional<MediaDeviceInfo>& /*speaker*/) {}
    virtual void onTrackStarted() {}
    virtual void onTrackStopped() {}
    virtual void onScreenTrackStarted() {}
    virtual void onScreenTrackStopped() {}
    virtual void onScreenShareError(const std::string& /*error*/) {}
    virtual void onBotStartedSpeaking() {}
    virtual void onBotStoppedSpeaking() {}
    virtual void onUserStartedSpeaking() {}
    virtual void onUserStoppedSpeaking() {}
    virtual void onUserTranscript(const Transcript& /*transcript*/) {}
    virtual void onBotTranscript(const std::string& /*text*/) {}
    virtual void onBotLlmText(const nlohmann::json& /*text*/) {}
    virtual void onBotLlmStarted() {}
    virtual void onBotLlmStopped() {}
    virtual void onBotTtsText(const nlohmann::json& /*text*/) {}
    virtual void onBotTtsStarted() {}
    virtual void onBotTtsStopped() {}
    virtual void onBotLlmSearchResponse(const nlohmann::json& /*response*/) {}
    virtual void onLLMFunctionCall(const LLMFunctionCallData& /*call*/, FunctionCallResultCallback /*onResult*/) {}
    virtual void onBotOutput(const BotOutputData& /*output*/) {}
};

// Sends a function call's result to the bot.
using FunctionCallResultSender = std::function<void(const LLMFunctionCallData& call, nlohmann::json result)>;

// Hands one inbound message to the delegate by its RTVI type (the one table
// of the types this client understands). "bot-ready" first calls `setReady`.
// Types it does not know, and known types whose data does not read, are
// ignored; it returns false for those.
bool dispatchInbound(const RTVIMessageInbound& message, RTVIClientDelegate& delegate,
                     const std::function<void()>& setReady, const FunctionCallResultSender& sendResult = {});

class RTVITransport {
public:
    virtual ~RTVITransport() = default;

    virtual std::shared_ptr<RTVIClientDelegate> delegate() const = 0;
    virtual void setDelegate(std::weak_ptr<RTVIClientDelegate> delegate) = 0;
    virtual void setOnMessage(std::function<void(const RTVIMessageInbound&)> handler) = 0;
    virtual void initialize(RTVIClientOptions options) = 0;
    virtual concurrencykit::Task<void> initDevices() = 0;
    virtual void release() = 0;
    // The parameters are what `transformStartBotResultToConnectionParams` made.
    virtual concurrencykit::Task<void> connect(std::any connectionParams) = 0;
    virtual concurrencykit::Task<void> disconnect() = 0;
    virtual std::vector<MediaDeviceInfo> getAllMics() const { return {}; }
    virtual std::vector<MediaDeviceInfo> getAllCams() const { return {}; }
    virtual concurrencykit::Task<void> updateMic(std::string /*micId*/) { co_return; }
    virtual concurrencykit::Task<void> updateCam(std::string /*camId*/) { co_return; }
    virtual std::optional<MediaDeviceInfo> selectedMic() const { return std::nullopt; }
    virtual std::optional<MediaDeviceInfo> selectedCam() const { return std::nullopt; }
    virtual concurrencykit::Task<void> enableMic(bool enable) = 0;
    virtual concurrencykit::Task<void> enableCam(bool /*enable*/) { co_return; }
    virtual bool isCamEnabled() const { return false; }
    virtual bool isMicEnabled() const = 0;
    // Throws when the message cannot be sent.
    virtual void sendMessage(const RTVIMessageOutbound& message) = 0;
    virtual TransportState state() const = 0;
    virtual void setState(TransportState state) = 0;
    // Throws RTVIError (invalidTransportParams) for a result of another kind.
    virtual std::any transformStartBotResultToConnectionParams(const std::any& startResult) = 0;
};

}  // namespace lumora::voiceagentclient
