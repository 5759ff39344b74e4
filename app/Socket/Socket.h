#pragma once

// A conversation connection for services that speak the session messages as
// plain JSON over one web socket: each client message is one text frame, each
// received text or binary frame one server message, every web-socket event is
// passed on unchanged, and a {"type":"ping"} goes out every 5 seconds while
// connected. It has no session identifier and carries no pictures. A serial
// actor: its operations run one at a time on its own executor.

#include <exception>
#include <memory>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <stdexcept>
#include <string>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Multicast.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/Logger.h"
#include "Socket/Connection.h"
#include "WebSocket/WebSocket.h"

namespace lumora::socket {

class Socket final : public Connection, public std::enable_shared_from_this<Socket> {
    struct Token {};

public:
    enum class State { connected, disconnected };

    class Failure : public std::runtime_error {
    public:
        enum class Kind { connectionFailed, notConnected, messageWithoutType };
        static Failure connectionFailed(std::exception_ptr error);
        static Failure notConnected();
        static Failure messageWithoutType();
        Kind kind() const noexcept { return kind_; }
        // connectionFailed: the web socket's refusal.
        const std::exception_ptr& underlyingError() const noexcept { return error_; }

    private:
        Failure(Kind kind, std::string what, std::exception_ptr error);
        Kind kind_;
        std::exception_ptr error_;
    };

    static constexpr double kPingIntervalSeconds = 5;

    // Around a web socket its creator has configured (address, headers,
    // keep-alive policy of its own). Opens nothing.
    static std::shared_ptr<Socket> make(std::shared_ptr<websocket::WebSocket> webSocket);
    Socket(Token, std::shared_ptr<websocket::WebSocket> webSocket);
    ~Socket() override;

    websocket::AnyAsyncSequence<websocket::WebSocketEvent> events() override;
    websocket::AnyAsyncSequence<ServerMessage> messages() override;
    std::optional<std::string> sessionId() const override { return std::nullopt; }

    // Connects; a second call while the first is connecting waits for it (and
    // shares its outcome); a call while connected returns at once.
    concurrencykit::Task<void> start() override;
    concurrencykit::Task<void> stop() override;
    // The payload as one JSON text frame. Throws Failure (messageWithoutType
    // whatever the state, notConnected) or the web socket's send error.
    concurrencykit::Task<void> send(ClientMessage message) override;
    // Accepted and ignored: this service takes no pictures.
    concurrencykit::Task<void> sendVisual(images::CompressedImage image, VisualKind kind, bool respond) override;

    // Read on the socket's executor.
    concurrencykit::Task<State> state();

private:
    static concurrencykit::Task<void> startOn(std::shared_ptr<Socket> self);
    static concurrencykit::Task<void> connectOn(std::shared_ptr<Socket> self);
    static concurrencykit::Task<void> stopOn(std::shared_ptr<Socket> self);
    static concurrencykit::Task<void> sendOn(std::shared_ptr<Socket> self, ClientMessage message);
    static concurrencykit::Task<void> receiveLoop(std::weak_ptr<Socket> weak,
                                                  websocket::AnyAsyncSequence<websocket::WebSocketEvent> events);
    static concurrencykit::Task<void> keepAliveLoop(std::weak_ptr<Socket> weak);
    void handleReceived(std::span<const std::uint8_t> bytes);
    void cancelPing();

    const std::shared_ptr<concurrencykit::SerialExecutor> executor_;
    const std::shared_ptr<concurrencykit::Multicast<websocket::WebSocketEvent>> events_;
    const std::shared_ptr<concurrencykit::Multicast<ServerMessage>> messages_;
    State state_ = State::disconnected;
    const std::shared_ptr<websocket::WebSocket> webSocket_;
    std::optional<concurrencykit::TaskHandle<void>> pingTask_;
    std::optional<concurrencykit::TaskHandle<void>> receiveTask_;
    std::optional<std::pair<std::uint64_t, concurrencykit::TaskHandle<void>>> startTask_;
    std::uint64_t startGeneration_ = 0;
    const fernhollowlogger::Logger logger_{"websocket"};
};

}  // namespace lumora::socket
