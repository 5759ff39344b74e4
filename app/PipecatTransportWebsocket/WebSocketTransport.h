#pragma once

// The voice-agent client's transport over one web socket at a time: every
// binary message is one PipecatFrame. It sends microphone blocks as audio
// frames, RTVI messages as message frames (a client message carrying "d" as
// a text message), pictures as screenshot or camera frames; it hands received
// RTVI messages to the client and audio frames to its owner. A text message
// from the agent is a protocol error. Everything runs on the main executor;
// tasks hold the transport weakly. The bearer token only goes where the
// destination policy allows (wss; ws in developer builds).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "API/AuthenticatedWebSocket.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "PipecatTransportWebsocket/AudioLink.h"
#include "PipecatTransportWebsocket/PipecatWebSocketTransportConnectionParams.h"
#include "PipecatTransportWebsocket/ProtobufFrameSerializer.h"
#include "VoiceAgentClient/RTVITransport.h"
#include "WebSocket/WebSocket.h"

namespace lumora::pipecattransportwebsocket {

struct WebSocketTransportEvent {
    AudioRawFrame audioFrame;
};

class WebSocketTransportError : public std::runtime_error {
public:
    enum class Kind { notConnected };
    WebSocketTransportError() : std::runtime_error("The voice transport is not connected"), kind_(Kind::notConnected) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

class WebSocketTransport final : public voiceagentclient::RTVITransport,
                                 public std::enable_shared_from_this<WebSocketTransport> {
    struct Token {};

public:
    using SocketFactory =
        std::function<std::shared_ptr<websocket::WebSocket>(const PipecatWebSocketTransportConnectionParams&)>;

    // `policy` names where the token may go besides the endpoint the start
    // answer named (whose host is always allowed; its scheme is not).
    static std::shared_ptr<WebSocketTransport> make(SocketFactory socketFactory, std::optional<UplinkAudioLink> uplink,
                                                    api::TokenDestinationPolicy policy);
    WebSocketTransport(Token, SocketFactory socketFactory, std::optional<UplinkAudioLink> uplink,
                       api::TokenDestinationPolicy policy);
    ~WebSocketTransport() override;

    // The client's transport interface.
    std::shared_ptr<voiceagentclient::RTVIClientDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<voiceagentclient::RTVIClientDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }
    void setOnMessage(std::function<void(const voiceagentclient::RTVIMessageInbound&)> handler) override {
        onMessage_ = std::move(handler);
    }
    void initialize(voiceagentclient::RTVIClientOptions options) override;
    concurrencykit::Task<void> initDevices() override;
    void release() override;
    concurrencykit::Task<void> connect(std::any connectionParams) override;
    concurrencykit::Task<void> disconnect() override;
    concurrencykit::Task<void> enableMic(bool enable) override { return setMicEnabled(enable); }
    bool isMicEnabled() const override { return micEnabled_; }
    void sendMessage(const voiceagentclient::RTVIMessageOutbound& message) override;
    voiceagentclient::TransportState state() const override { return currentState_; }
    void setState(voiceagentclient::TransportState state) override;
    std::any transformStartBotResultToConnectionParams(const std::any& startResult) override;

    // The owner's operations.
    void setOnEvent(std::function<void(const WebSocketTransportEvent&)> handler) { onEvent_ = std::move(handler); }
    bool micEnabled() const noexcept { return micEnabled_; }
    concurrencykit::Task<void> setMicEnabled(bool enabled);
    // Always a binary message frame. Throws WebSocketTransportError or the serializer's failure.
    void sendMessageFrame(const voiceagentclient::RTVIMessageOutbound& message);
    concurrencykit::Task<void> sendVisual(VisualFrame visual);
    concurrencykit::Task<void> sendAudio(AudioRawFrame audio);

private:
    static concurrencykit::Task<void> connectOn(std::shared_ptr<WebSocketTransport> self, std::any params);
    static concurrencykit::Task<void> disconnectOn(std::shared_ptr<WebSocketTransport> self);
    static concurrencykit::Task<void> receiveLoop(std::weak_ptr<WebSocketTransport> weak,
                                                  websocket::AnyAsyncSequence<websocket::WebSocketEvent> events);
    static concurrencykit::Task<void> micPump(std::weak_ptr<WebSocketTransport> weak,
                                              concurrencykit::AsyncStream<std::vector<std::uint8_t>> blocks,
                                              std::shared_ptr<const AudioFormat> format);
    void handle(const websocket::WebSocketEvent& event);
    bool canSend() const noexcept;
    void requireConnection() const;
    void queue(websocket::WebSocketMessage message);
    void reportError(const std::string& text);
    void tearDown(std::optional<std::string> reason);
    void finishDisconnection();
    void startMicPump();
    void closeInBackground(std::shared_ptr<websocket::WebSocket> socket, std::optional<std::string> reason);

    std::weak_ptr<voiceagentclient::RTVIClientDelegate> delegate_;
    std::function<void(const voiceagentclient::RTVIMessageInbound&)> onMessage_;
    std::function<void(const WebSocketTransportEvent&)> onEvent_;
    std::optional<voiceagentclient::RTVIClientOptions> options_;
    voiceagentclient::TransportState currentState_ = voiceagentclient::TransportState::disconnected;
    std::shared_ptr<websocket::WebSocket> socket_;
    const SocketFactory socketFactory_;
    const ProtobufFrameSerializer serializer_;
    const std::optional<UplinkAudioLink> uplink_;
    const api::TokenDestinationPolicy policy_;
    std::optional<concurrencykit::TaskHandle<void>> socketEventTask_;
    std::optional<concurrencykit::TaskHandle<void>> micCaptureTask_;
    std::optional<concurrencykit::TaskHandle<void>> pendingSendTask_;
    bool micEnabled_ = false;
};

}  // namespace lumora::pipecattransportwebsocket
