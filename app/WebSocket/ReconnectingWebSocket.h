#pragma once

// Wraps any web socket and keeps it usable across losses: a dropped
// connection or a failed send reconnects the upstream with exponential
// back-off, messages sent meanwhile wait in a bounded queue and go out once
// the connection is back, and each reconnection is framed by ReconnectStart
// and ReconnectEnd events.

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/Logger.h"
#include "ConcurrencyKit/Multicast.h"
#include "WebSocket/WebSocket.h"

namespace lumora::websocket {

class ReconnectingWebSocket final : public WebSocket {
    struct Token {};

public:
    // A disconnect stopped a reconnection. Swallowed by the reconnection; never reaches users.
    class Failure : public std::runtime_error {
    public:
        enum class Kind { disconnected };
        static Failure disconnected() { return Failure(Kind::disconnected); }
        Kind kind() const noexcept { return kind_; }
        bool operator==(const Failure& other) const noexcept { return kind_ == other.kind_; }

    private:
        explicit Failure(Kind kind) : std::runtime_error("The reconnection was stopped by a disconnect"), kind_(kind) {}
        Kind kind_;
    };

    static constexpr double maxBackoffDelay = 15;

    // A `maxBufferSize` below 1 is taken as 1.
    static std::shared_ptr<ReconnectingWebSocket> make(std::shared_ptr<WebSocket> upstream, std::int64_t maxBufferSize,
                                                       double baseBackoffDelay);

    ReconnectingWebSocket(Token, std::shared_ptr<WebSocket> upstream, std::int64_t maxBufferSize,
                          double baseBackoffDelay);
    ~ReconnectingWebSocket() override;

    using WebSocket::connect;
    using WebSocket::disconnect;

    AnyAsyncSequence<WebSocketEvent> events() override;
    concurrencykit::Task<void> connect(Headers headers) override;
    concurrencykit::Task<void> disconnect(std::optional<std::string> reason) override;
    concurrencykit::Task<void> send(WebSocketMessage message) override;
    std::optional<std::string> url() const override { return upstream_->url(); }

    const std::shared_ptr<WebSocket>& upstream() const noexcept { return upstream_; }
    std::int64_t maxBufferSize() const noexcept { return maxBufferSize_; }
    double baseBackoffDelay() const noexcept { return baseBackoffDelay_; }

    // Whether a connect attempt that failed with `error` is worth repeating.
    static bool isRetryable(const std::exception_ptr& error);
    // The wait before attempt n + 1 (n >= 1): base × 2^(n−1) seconds, at most 15.
    static double backoffDelay(double baseBackoffDelay, std::int64_t attempt);

private:
    enum class State { idle, connected, reconnecting };

    static concurrencykit::Task<void> connectOn(std::shared_ptr<ReconnectingWebSocket> self, Headers headers);
    static concurrencykit::Task<void> disconnectOn(std::shared_ptr<ReconnectingWebSocket> self,
                                                   std::optional<std::string> reason);
    static concurrencykit::Task<void> sendOn(std::shared_ptr<ReconnectingWebSocket> self, WebSocketMessage message);
    // `onRestored` runs on the actor as soon as the upstream is connected again,
    // before the queue is sent.
    static concurrencykit::Task<void> reconnect(std::shared_ptr<ReconnectingWebSocket> self,
                                                std::function<void()> onRestored = {});
    static concurrencykit::Task<void> attempts(std::shared_ptr<ReconnectingWebSocket> self);
    static concurrencykit::Task<void> monitor(std::weak_ptr<ReconnectingWebSocket> weak,
                                              std::shared_ptr<WebSocket> upstream,
                                              std::shared_ptr<concurrencykit::SerialExecutor> executor,
                                              AnyAsyncSequence<WebSocketEvent> events);

    void enqueue(WebSocketMessage message);
    // Starts a monitor over `events`, or over a fresh subscription when absent.
    void startMonitor(std::optional<AnyAsyncSequence<WebSocketEvent>> events = std::nullopt);
    void publish(const WebSocketEvent& event) { events_->yield(event); }

    const std::shared_ptr<concurrencykit::SerialExecutor> executor_;
    const std::shared_ptr<concurrencykit::Multicast<WebSocketEvent>> events_;
    std::deque<WebSocketMessage> queue_;
    State state_ = State::idle;
    Headers lastHeaders_;
    bool disconnectRequested_ = false;
    // Counts the disconnects. A reconnection ends when one came after it
    // began, even if a later connect has cleared `disconnectRequested_`.
    std::uint64_t disconnects_ = 0;
    const std::int64_t maxBufferSize_;
    const double baseBackoffDelay_;
    const std::shared_ptr<WebSocket> upstream_;
    const fernhollowlogger::Logger logger_{"websocket"};
    std::optional<concurrencykit::TaskHandle<void>> monitorTask_;
};

}  // namespace lumora::websocket
