#pragma once

// The conversation connection a call uses: it asks the backend to start a
// voice session for the character, connects our voice-agent client's
// transport to the address that comes back, waits for the bot, and then
// carries client messages, text and pictures up and the agent's events,
// messages and speech down. Failed attempts are repeated by the retry
// policy; a session migration or a transport failure reconnects with the
// kept session identifier. Bound to the main executor; `sessionId` may be
// read from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "API/AuthenticatedWebSocket.h"
#include "ConcurrencyKit/Multicast.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/Logger.h"
#include "HTTP/Networking.h"
#include "PipecatConversationProvider/ConversationStartConfiguration.h"
#include "PipecatConversationProvider/PipecatDelegateBridge.h"
#include "PipecatTransportWebsocket/WebSocketTransport.h"
#include "Socket/Connection.h"
#include "VoiceAgentClient/RTVIClient.h"
#include "WebSocket/WebSocketSession.h"

namespace lumora::pipecatconversationprovider {

class PipecatConversationProvider final : public socket::Connection,
                                          public std::enable_shared_from_this<PipecatConversationProvider> {
    struct Token {};

public:
    using SessionIdProvider = std::function<std::optional<std::string>()>;

    // What the composition root supplies besides the call's values.
    struct Environment {
        std::shared_ptr<http::Networking> networking = http::sharedNetworking();
        // The session voice sockets are opened on.
        std::shared_ptr<websocket::WebSocketSession> webSocketSession;
        // Where the agent's token may go (wss; ws only in developer builds).
        api::TokenDestinationPolicy tokenPolicy;
        // The "tz" query item; the system's zone when absent.
        std::function<std::string()> timeZone;
    };

    static std::shared_ptr<PipecatConversationProvider> make(ConversationStartConfiguration configuration,
                                                            pipecattransportwebsocket::UplinkAudioLink uplink,
                                                            std::optional<pipecattransportwebsocket::DownlinkAudioLink> downlink,
                                                            SessionIdProvider clientSessionIdProvider,
                                                            Environment environment);
    PipecatConversationProvider(Token, ConversationStartConfiguration configuration,
                                std::optional<pipecattransportwebsocket::DownlinkAudioLink> downlink,
                                SessionIdProvider clientSessionIdProvider, Environment environment);
    ~PipecatConversationProvider() override;

    websocket::AnyAsyncSequence<websocket::WebSocketEvent> events() override;
    websocket::AnyAsyncSequence<socket::ServerMessage> messages() override;
    std::optional<std::string> sessionId() const override;
    concurrencykit::Task<void> start() override;
    concurrencykit::Task<void> stop() override;
    concurrencykit::Task<void> send(socket::ClientMessage message) override;
    concurrencykit::Task<void> sendVisual(images::CompressedImage image, socket::VisualKind kind, bool respond) override;

    concurrencykit::Task<void> sendText(std::string text);
    // Read on the main executor.
    const ConversationStatus& status() const noexcept { return state_.status; }
    const ConversationStartConfiguration& configuration() const noexcept { return configuration_; }
    const std::shared_ptr<pipecattransportwebsocket::WebSocketTransport>& transport() const noexcept { return transport_; }

    // Whether a failure of the start request or connection is worth repeating.
    static bool isRetryable(const std::exception_ptr& error);

private:
    struct State {
        ConversationStatus status{ConversationStatus::idle{}};
        bool stopRequested = false;
        std::int64_t reconnectAttempt = 0;
        bool disconnectEventEmitted = false;
        bool callStartedEmitted = false;
        bool botReadyReceived = false;
        std::string responseItemID;
        std::int64_t connectAttemptsInFlight = 0;
        bool streamsFinished = false;
    };

    static concurrencykit::Task<void> startOn(std::shared_ptr<PipecatConversationProvider> self);
    static concurrencykit::Task<void> stopOn(std::shared_ptr<PipecatConversationProvider> self);
    static concurrencykit::Task<void> connect(std::shared_ptr<PipecatConversationProvider> self);
    static concurrencykit::Task<void> waitForBotReady(std::shared_ptr<PipecatConversationProvider> self);
    static concurrencykit::Task<void> reconnectTask(std::shared_ptr<PipecatConversationProvider> self);
    static concurrencykit::Task<void> eventLoop(std::weak_ptr<PipecatConversationProvider> weak,
                                                concurrencykit::AsyncStream<PipecatTransportEvent> events);

    voiceagentclient::StartBotParams makeStartRequest() const;
    std::shared_ptr<websocket::WebSocket> makeWebSocket(const std::string& url) const;
    void setStatus(ConversationStatus status);
    void changeStatus(ConversationStatus status);
    void applyStreamFinishingRule();
    void installCallbacksIfNeeded();
    void uninstallCallbacks();
    void handle(const PipecatTransportEvent& event);
    void handleTransportState(voiceagentclient::TransportState state);
    void handleUserTranscript(const std::string& text, std::optional<bool> isFinal);
    void handleDownlinkAudio(const pipecattransportwebsocket::AudioRawFrame& frame);
    void handleDisconnection();
    void reconnect();
    void emit(socket::ServerMessage message) { messages_->yield(std::move(message)); }

    State state_;
    const ConversationStartConfiguration configuration_;
    const SessionIdProvider clientSessionIdProvider_;
    mutable std::mutex sessionIdMutex_;
    std::optional<std::string> sessionId_;
    bool callbacksInstalled_ = false;
    const Environment environment_;
    std::shared_ptr<pipecattransportwebsocket::WebSocketTransport> transport_;
    std::shared_ptr<voiceagentclient::RTVIClient> client_;
    const std::optional<pipecattransportwebsocket::DownlinkAudioLink> downlink_;
    std::shared_ptr<PipecatDelegateBridge> delegateBridge_;
    const std::shared_ptr<concurrencykit::Multicast<PipecatTransportEvent>> transportEvents_;
    std::optional<concurrencykit::TaskHandle<void>> transportEventTask_;
    std::optional<concurrencykit::TaskHandle<void>> reconnectTask_;
    const std::shared_ptr<concurrencykit::Multicast<websocket::WebSocketEvent>> events_;
    const std::shared_ptr<concurrencykit::Multicast<socket::ServerMessage>> messages_;
    const fernhollowlogger::Logger logger_{"pipecat-connection"};
};

}  // namespace lumora::pipecatconversationprovider
