#pragma once

// The web socket that talks to the network, over a platform web-socket task
// reached through WebSocketTransport. It keeps the connection alive with
// periodic pings and reports a lost connection as a Disconnect event; it
// never reconnects by itself (ReconnectingWebSocket adds that).

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/Logger.h"
#include "HTTP/HTTPURLResponse.h"
#include "HTTP/URLRequest.h"
#include "ConcurrencyKit/Multicast.h"
#include "WebSocket/WebSocket.h"
#include "WebSocket/WebSocketSession.h"
#include "WebSocket/WebSocketTransport.h"

namespace lumora::websocket {

class URLSessionWebSocket final : public WebSocket {
    struct Token {};

public:
    // How the connection is kept alive.
    struct Keepalive {
        enum class Kind { textPing, protocolPing, none };
        Kind kind = Kind::none;
        double interval = 0;  // seconds

        static Keepalive textPing(double interval) { return {Kind::textPing, interval}; }
        static Keepalive protocolPing(double interval) { return {Kind::protocolPing, interval}; }
        static Keepalive none() { return {Kind::none, 0}; }
        bool operator==(const Keepalive&) const = default;
    };

    class Failure : public std::runtime_error {
    public:
        enum class Kind { connectionRefused, notConnected };

        static Failure connectionRefused(std::optional<http::HTTPURLResponse> response, std::exception_ptr error);
        static Failure notConnected();

        Kind kind() const noexcept { return kind_; }
        // connectionRefused: the HTTP response of the refused opening, when the server answered.
        const std::optional<http::HTTPURLResponse>& response() const noexcept { return response_; }
        // connectionRefused: the underlying error, when there was one.
        const std::exception_ptr& underlyingError() const noexcept { return error_; }

    private:
        Failure(Kind kind, std::string what, std::optional<http::HTTPURLResponse> response, std::exception_ptr error);
        Kind kind_;
        std::optional<http::HTTPURLResponse> response_;
        std::exception_ptr error_;
    };

    // Makes the transport of one connection; callable from any thread.
    using TransportFactory = std::function<std::shared_ptr<WebSocketTransport>(
        const http::URLRequest&, const std::shared_ptr<WebSocketSession>&, std::shared_ptr<WebSocketTransportDelegate>)>;

    // Asks the session for a web-socket task for the request, reporting to the delegate.
    static std::shared_ptr<WebSocketTransport> defaultTransportFactory(
        const http::URLRequest& request, const std::shared_ptr<WebSocketSession>& session,
        std::shared_ptr<WebSocketTransportDelegate> delegate);

    static std::shared_ptr<URLSessionWebSocket> make(http::URLRequest request, std::shared_ptr<WebSocketSession> session,
                                                     Keepalive keepalive,
                                                     TransportFactory transportFactory = defaultTransportFactory);

    URLSessionWebSocket(Token, http::URLRequest request, std::shared_ptr<WebSocketSession> session, Keepalive keepalive,
                        TransportFactory transportFactory);
    ~URLSessionWebSocket() override;

    using WebSocket::connect;
    using WebSocket::disconnect;

    AnyAsyncSequence<WebSocketEvent> events() override;
    concurrencykit::Task<void> connect(Headers headers) override;
    concurrencykit::Task<void> disconnect(std::optional<std::string> reason) override;
    concurrencykit::Task<void> send(WebSocketMessage message) override;
    std::optional<std::string> url() const override { return request_.url; }

    const http::URLRequest& request() const noexcept { return request_; }
    const Keepalive& keepalive() const noexcept { return keepalive_; }

    // "idle", "connecting", "connected" or "disconnecting" (read on the socket's executor).
    concurrencykit::Task<std::string> stateName();

private:
    class TaskDelegate;

    struct ConnectingState {
        std::shared_ptr<WebSocketTransport> transport;
        std::vector<concurrencykit::Continuation<void>> awaiting;
    };
    struct ConnectedState {
        std::shared_ptr<WebSocketTransport> transport;
        concurrencykit::TaskHandle<void> receiver;
    };
    struct DisconnectingState {
        std::shared_ptr<WebSocketTransport> transport;
        std::vector<concurrencykit::Continuation<void>> awaiting;
    };
    struct IdleState {};
    using State = std::variant<ConnectingState, ConnectedState, DisconnectingState, IdleState>;

    static concurrencykit::Task<void> connectOn(std::shared_ptr<URLSessionWebSocket> self, Headers headers);
    static concurrencykit::Task<void> disconnectOn(std::shared_ptr<URLSessionWebSocket> self,
                                                   std::optional<std::string> reason);
    static concurrencykit::Task<void> sendOn(std::shared_ptr<URLSessionWebSocket> self, WebSocketMessage message);
    static concurrencykit::Task<void> receiveLoop(std::shared_ptr<URLSessionWebSocket> self,
                                                  std::shared_ptr<WebSocketTransport> transport);

    // The three platform callbacks, on the socket's executor.
    void handleOpen();
    void handleClose(WebSocketTransport::TaskIdentity task, std::int64_t closeCode);
    void handleCompletion(std::optional<http::HTTPURLResponse> response, std::exception_ptr error);

    void setState(State state);
    void startKeepalive(const std::shared_ptr<WebSocketTransport>& transport);
    void cancelPingTask();
    void publish(const WebSocketEvent& event) { events_->yield(event); }
    static std::string describe(const State& state);

    const std::shared_ptr<concurrencykit::SerialExecutor> executor_;
    const std::shared_ptr<concurrencykit::Multicast<WebSocketEvent>> events_;
    State state_ = IdleState{};
    const http::URLRequest request_;
    const std::shared_ptr<WebSocketSession> session_;
    const Keepalive keepalive_;
    std::shared_ptr<TaskDelegate> delegate_;
    const fernhollowlogger::Logger logger_{"websocket"};
    const TransportFactory transportFactory_;
    std::optional<concurrencykit::TaskHandle<void>> pingTask_;
    std::optional<std::int64_t> lastCloseCode_;
    // The clock of the task that opened the current connection: keep-alive runs on it.
    std::shared_ptr<concurrencykit::Clock> clock_;
};

}  // namespace lumora::websocket
