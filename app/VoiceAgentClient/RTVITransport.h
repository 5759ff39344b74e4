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

// The client's delegate: the callbacks a transport drives. Every callback
// has a no-op default, so a delegate overrides only what it handles.
class RTVIClientDelegate {
public:
    virtual ~RTVIClientDelegate() = default;
    virtual void onConnected() {}
    virtual void onDisconnected() {}
    virtual void onError(const RTVIMessageInbound& /*message*/) {}
    virtual void onTransportStateChanged(TransportState /*state*/) {}
};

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
