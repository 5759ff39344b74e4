/*
 * Wraps an upstream socket and brings its connection back after a failed connect, a failed send or
 * a Disconnect event. connect, send and disconnect each start a coroutine that moves to the serial
 * executor before it touches state_, queue_ and the disconnect markers. The three triggers meet in
 * reconnect, which runs attempts until one succeeds and then sends the queued messages in order. A
 * monitor task forwards upstream events to events_ and is replaced on a new connect or after a
 * recovery it ran itself. Other calls may run during a co_await, so attempts checks for a
 * disconnect again after its waits.
 */
#include "WebSocket/ReconnectingWebSocket.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "ConcurrencyKit/Clock.h"
#include "FernhollowLogger/ExceptionText.h"
#include "HTTP/URLError.h"
#include "WebSocket/URLSessionWebSocket.h"

namespace lumora::websocket {

namespace ck = lumora::concurrencykit;

std::shared_ptr<ReconnectingWebSocket> ReconnectingWebSocket::make(std::shared_ptr<WebSocket> upstream,
                                                                   std::int64_t maxBufferSize,
                                                                   double baseBackoffDelay) {
    return std::make_shared<ReconnectingWebSocket>(Token{}, std::move(upstream), maxBufferSize, baseBackoffDelay);
}

// At least one message must fit: with a limit of 0 the loop in enqueue would pop from an empty
// queue.
ReconnectingWebSocket::ReconnectingWebSocket(Token, std::shared_ptr<WebSocket> upstream, std::int64_t maxBufferSize,
                                             double baseBackoffDelay)
    : executor_(ck::SerialExecutor::make("com.fernhollow.websocket.reconnecting", ck::globalExecutor())),
      events_(ck::Multicast<WebSocketEvent>::make(ck::BufferingPolicy::unbounded())),
      maxBufferSize_(std::max<std::int64_t>(maxBufferSize, 1)),
      baseBackoffDelay_(baseBackoffDelay),
      upstream_(std::move(upstream)) {}

// The monitor holds only a weak pointer while it waits for an event, so it does not keep the
// socket from getting here.
ReconnectingWebSocket::~ReconnectingWebSocket() {
    if (monitorTask_) monitorTask_->cancel();
}

// Consumers read from events_ rather than the upstream, so their sequences go on across
// reconnections and also carry ReconnectStart and ReconnectEnd.
AnyAsyncSequence<WebSocketEvent> ReconnectingWebSocket::events() { return AnyAsyncSequence<WebSocketEvent>(events_->subscribe()); }

// The shared pointer goes into the coroutine's frame, so the socket lives until the call has
// finished.
ck::Task<void> ReconnectingWebSocket::connect(Headers headers) {
    return connectOn(std::static_pointer_cast<ReconnectingWebSocket>(shared_from_this()), std::move(headers));
}

ck::Task<void> ReconnectingWebSocket::disconnect(std::optional<std::string> reason) {
    return disconnectOn(std::static_pointer_cast<ReconnectingWebSocket>(shared_from_this()), std::move(reason));
}

ck::Task<void> ReconnectingWebSocket::send(WebSocketMessage message) {
    return sendOn(std::static_pointer_cast<ReconnectingWebSocket>(shared_from_this()), std::move(message));
}

namespace {

// An exception_ptr shows its type only by being thrown again and caught. Other URLError codes, and
// errors of other types, give false.
bool isTransportErrorRetryable(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const http::URLError& urlError) {
        switch (urlError.code()) {
        case http::URLError::Code::notConnectedToInternet:
        case http::URLError::Code::timedOut:
        case http::URLError::Code::cannotFindHost:
        case http::URLError::Code::cannotConnectToHost:
        case http::URLError::Code::networkConnectionLost:
            return true;
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

}  // namespace

// Decides whether trying again can help. No error at all counts as retryable, a cancellation does
// not, and an error of an unlisted type does. An opening answered with status 503 is retried, one
// answered with 401 is not.
bool ReconnectingWebSocket::isRetryable(const std::exception_ptr& error) {
    if (!error) return true;
    try {
        std::rethrow_exception(error);
    } catch (const URLSessionWebSocket::Failure& failure) {
        if (failure.kind() == URLSessionWebSocket::Failure::Kind::notConnected) return true;
        // An opening that failed before any answer (host unreachable, offline,
        // timed out) is judged by its transport error, so a short network
        // outage does not end the reconnection; other such failures do.
        if (!failure.response()) {
            return failure.underlyingError() && isTransportErrorRetryable(failure.underlyingError());
        }
        // A refusal for authentication will not change by asking again with the same credentials.
        const int status = failure.response()->statusCode;
        return status != 401 && status != 403;
    } catch (const http::URLError&) {
        return isTransportErrorRetryable(std::current_exception());
    } catch (const ck::CancellationError&) {
        return false;
    } catch (...) {
        return true;
    }
}

// Doubles the base delay per attempt up to maxBackoffDelay: a base of 0.5 gives 0.5, 1, 2 and 4 s
// for the first four attempts, as far as the cap allows. The negated test also turns a NaN base
// into 0, and limiting the exponent to 64 keeps the power finite however long the outage.
double ReconnectingWebSocket::backoffDelay(double baseBackoffDelay, std::int64_t attempt) {
    if (!(baseBackoffDelay > 0)) return 0;
    const double exponent = static_cast<double>(std::max<std::int64_t>(attempt, 1) - 1);
    return std::min(baseBackoffDelay * std::exp2(std::min(exponent, 64.0)), maxBackoffDelay);
}

// Makes room by dropping the oldest messages: with a limit of 2, adding C to A and B leaves B and
// C.
void ReconnectingWebSocket::enqueue(WebSocketMessage message) {
    while (static_cast<std::int64_t>(queue_.size()) >= maxBufferSize_) queue_.pop_front();
    queue_.push_back(std::move(message));
}

void ReconnectingWebSocket::startMonitor(std::optional<AnyAsyncSequence<WebSocketEvent>> subscription) {
    if (monitorTask_) monitorTask_->cancel();
    // Subscribed here, before the caller goes on to connect, so the monitor misses nothing.
    auto events = subscription ? std::move(*subscription) : upstream_->events();
    std::weak_ptr<ReconnectingWebSocket> weak = std::static_pointer_cast<ReconnectingWebSocket>(shared_from_this());
    monitorTask_ = ck::spawn(ck::globalExecutor(), monitor(std::move(weak), upstream_, executor_, std::move(events)),
                             ck::SpawnOptions{.name = "websocket monitor"});
}

ck::Task<void> ReconnectingWebSocket::connectOn(std::shared_ptr<ReconnectingWebSocket> self, Headers headers) {
    co_await ck::on(self->executor_);
    // Checked after the move to the executor, where state_ is changed. A reconnection under way
    // goes on with lastHeaders_, so the new headers are dropped with the call.
    if (self->state_ == State::reconnecting) {
        self->logger_.debug([] { return "Connect called while reconnecting in progress, ignoring"; });
        co_return;
    }
    self->lastHeaders_ = headers;
    self->disconnectRequested_ = false;
    self->startMonitor();
    std::exception_ptr error;
    try {
        co_await self->upstream_->connect(headers);
        self->state_ = State::connected;
        co_return;
    } catch (...) {
        // Kept for use after the handler, because co_await is not allowed inside a catch block.
        error = std::current_exception();
    }
    if (!isRetryable(error)) std::rethrow_exception(error);
    self->logger_.warning(
        [&] { return "Initial connection failed: " + fernhollowlogger::describeException(error) + ", attempting reconnect"; });
    co_await reconnect(self);
}

ck::Task<void> ReconnectingWebSocket::sendOn(std::shared_ptr<ReconnectingWebSocket> self, WebSocketMessage message) {
    co_await ck::on(self->executor_);
    if (self->state_ == State::reconnecting) {
        self->logger_.debug([] { return "Send called while reconnecting, enqueueing message"; });
        self->enqueue(std::move(message));
        co_return;
    }
    std::exception_ptr error;
    try {
        // Sends a copy, as the message is still needed for the queue if this fails.
        co_await self->upstream_->send(message);
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    self->logger_.warning([&] { return "Send failed: " + fernhollowlogger::describeException(error) + ", enqueueing and reconnecting"; });
    self->enqueue(std::move(message));
    co_await reconnect(self);
}

ck::Task<void> ReconnectingWebSocket::disconnectOn(std::shared_ptr<ReconnectingWebSocket> self,
                                                   std::optional<std::string> reason) {
    co_await ck::on(self->executor_);
    self->logger_.debug(
        [&] { return "Disconnecting and clearing queue (" + std::to_string(self->queue_.size()) + " messages)"; });
    // Set before the wait below, so that a reconnection that runs on meanwhile finds the flag and
    // the new count and stops.
    self->disconnectRequested_ = true;
    ++self->disconnects_;
    if (self->monitorTask_) self->monitorTask_->cancel();
    self->monitorTask_.reset();
    co_await self->upstream_->disconnect(std::move(reason));
    self->queue_.clear();
    self->state_ = State::idle;
}

// Runs the attempts, then drains the queue, and reports the outcome. It is meant to end in one of
// three ways: connected with ReconnectEnd{true}, stopped by a disconnect with a plain return, or
// failed with ReconnectEnd{false}, the upstream closed, state_ idle and the error thrown on to the
// caller.
ck::Task<void> ReconnectingWebSocket::reconnect(std::shared_ptr<ReconnectingWebSocket> self,
                                                std::function<void()> onRestored) {
    self->state_ = State::reconnecting;
    self->publish(ReconnectStart{});
    std::exception_ptr error;
    try {
        co_await attempts(self);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) {
        // onRestored runs before the first queued send, so a subscription made in it also sees
        // replies to those messages.
        self->state_ = State::connected;
        if (onRestored) onRestored();
        self->logger_.info([] { return "Reconnection successful"; });
        if (!self->queue_.empty()) {
            self->logger_.info([&] {
                return "Sending " + std::to_string(self->queue_.size()) + " queued messages after reconnection";
            });
            while (!self->queue_.empty()) {
                WebSocketMessage message = std::move(self->queue_.front());
                self->queue_.pop_front();
                try {
                    co_await self->upstream_->send(std::move(message));
                } catch (...) {
                    error = std::current_exception();
                }
                if (error) break;
            }
        }
        if (!error) {
            self->publish(ReconnectEnd{true});
            co_return;
        }
    }
    // A Failure from attempts means disconnectOn has stepped in; that method sets state_ itself,
    // so nothing is published or changed here.
    try {
        std::rethrow_exception(error);
    } catch (const Failure&) {
        self->logger_.debug([] { return "Reconnection stopped by disconnect"; });
        co_return;
    } catch (...) {
        // Any other failure is logged just below.
    }
    self->logger_.error([&] { return "Reconnection failed: " + fernhollowlogger::describeException(error); });
    self->publish(ReconnectEnd{false});
    co_await self->upstream_->disconnect(std::nullopt);
    self->state_ = State::idle;
    std::rethrow_exception(error);
}

// Tries until it succeeds, is stopped or meets an error that is not retryable; the number of
// attempts has no limit.
ck::Task<void> ReconnectingWebSocket::attempts(std::shared_ptr<ReconnectingWebSocket> self) {
    // The count is needed besides the flag because connectOn clears the flag: a disconnect and a
    // connect during one sleep leave it false, while the count has gone, say, from 3 to 4.
    const std::uint64_t disconnectsBefore = self->disconnects_;
    // A disconnect during a wait, followed by a connect, must not let this
    // reconnection go on as if nothing had happened (and take over the new connection).
    const auto stopped = [&] { return self->disconnectRequested_ || self->disconnects_ != disconnectsBefore; };
    co_await self->upstream_->disconnect(std::nullopt);
    for (std::int64_t attempt = 1;; ++attempt) {
        // Also catches a disconnect made during the sleep at the end of the previous round.
        if (stopped()) throw Failure::disconnected();
        self->logger_.info([&] { return "Reconnection attempt " + std::to_string(attempt); });
        std::exception_ptr error;
        try {
            co_await self->upstream_->connect(self->lastHeaders_);
        } catch (...) {
            error = std::current_exception();
        }
        if (!error) {
            if (stopped()) throw Failure::disconnected();
            self->logger_.info([&] { return "Reconnection successful on attempt " + std::to_string(attempt); });
            co_return;
        }
        try {
            std::rethrow_exception(error);
        } catch (const Failure&) {
            throw Failure::disconnected();
        } catch (...) {
            // Any other failure is retried (and logged) or rethrown below.
        }
        if (stopped()) throw Failure::disconnected();
        if (!isRetryable(error)) std::rethrow_exception(error);
        const double delay = backoffDelay(self->baseBackoffDelay_, attempt);
        self->logger_.warning([&] {
            return "Reconnection attempt " + std::to_string(attempt) + " failed: " + fernhollowlogger::describeException(error) +
                   ", retrying in " + std::to_string(delay) + "s";
        });
        co_await ck::sleepFor(
            std::chrono::duration_cast<ck::Clock::Duration>(std::chrono::duration<double>(delay)));
    }
}

// Takes the upstream and the executor as pointers of its own, so while waiting for an event it
// needs no strong pointer to the socket; it holds one only from an event's arrival to the end of
// its handling.
ck::Task<void> ReconnectingWebSocket::monitor(std::weak_ptr<ReconnectingWebSocket> weak,
                                              std::shared_ptr<WebSocket> upstream,
                                              std::shared_ptr<ck::SerialExecutor> executor,
                                              AnyAsyncSequence<WebSocketEvent> events) {
    for (;;) {
        std::optional<WebSocketEvent> event = co_await events.next();
        if (!event || ck::isCancelled()) co_return;
        auto self = weak.lock();
        if (!self) co_return;
        co_await ck::on(executor);
        // A monitor that was replaced while it waited forwards nothing more.
        if (ck::isCancelled()) co_return;
        auto* disconnect = std::get_if<Disconnect>(&*event);
        // Outside the connected state a Disconnect is passed on like other events, so that it does
        // not start a second reconnection beside one already under way.
        if (!disconnect || self->state_ != State::connected) {
            self->publish(*event);
            continue;
        }
        self->logger_.warning([&] {
            return "Connection lost asynchronously: " + fernhollowlogger::describeException(disconnect->error) + ", attempting reconnection";
        });
        // The replacing monitor subscribes the moment the connection is back,
        // so nothing the restored connection delivers meanwhile is lost.
        std::optional<AnyAsyncSequence<WebSocketEvent>> replacement;
        std::exception_ptr error;
        try {
            co_await reconnect(self, [&] { replacement = upstream->events(); });
        } catch (...) {
            error = std::current_exception();
        }
        if (!error) {
            // startMonitor cancels the current monitor task, normally this one, so the coroutine
            // returns right after.
            self->startMonitor(std::move(replacement));
            co_return;
        }
        // What the upstream emitted during the failed reconnection is not passed on.
        events = upstream->events();
        // Consumers get this Disconnect only now that the reconnection has failed; after a
        // recovery they see just the reconnect events.
        self->publish(*event);
    }
}

}  // namespace lumora::websocket
