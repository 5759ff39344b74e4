/*
 * Runs the connection as coroutines that hop onto one serial executor before touching state_ or
 * the task handles, so those members need no lock. start spawns a shared connection attempt, which
 * subscribes to the web socket, connects, and then launches the keep-alive loop. Incoming events
 * go from receiveLoop to the events multicast, and text or binary frames go on through
 * handleReceived to the messages multicast. Outgoing messages and pings both pass through sendOn,
 * which refuses them unless the state is connected.
 */
#include "Socket/Socket.h"

#include <chrono>

#include "ConcurrencyKit/Clock.h"
#include "FernhollowLogger/ExceptionText.h"
#include "FernhollowLogger/UntrustedText.h"
#include "Foundation/JSONCoding.h"

namespace lumora::socket {

namespace ck = concurrencykit;
using websocket::WebSocketEvent;

Socket::Failure::Failure(Kind kind, std::string what, std::exception_ptr error)
    : std::runtime_error(std::move(what)), kind_(kind), error_(std::move(error)) {}

// The cause is used twice: its description goes into the message text, and the pointer itself is
// kept so that underlyingError can hand it on for rethrowing.
Socket::Failure Socket::Failure::connectionFailed(std::exception_ptr error) {
    return Failure(Kind::connectionFailed, "Connection failed: " + fernhollowlogger::describeException(error), error);
}
Socket::Failure Socket::Failure::notConnected() { return Failure(Kind::notConnected, "Not connected", nullptr); }
Socket::Failure Socket::Failure::messageWithoutType() {
    return Failure(Kind::messageWithoutType, "Message payload has no \"type\"", nullptr);
}

// Token is private, so outside code cannot name it, yet the constructor stays public as
// make_shared requires. Shared ownership matters because start, stop, send and state call
// shared_from_this, which throws on an object no shared_ptr owns.
std::shared_ptr<Socket> Socket::make(std::shared_ptr<websocket::WebSocket> webSocket) {
    return std::make_shared<Socket>(Token{}, std::move(webSocket));
}

Socket::Socket(Token, std::shared_ptr<websocket::WebSocket> webSocket)
    : executor_(ck::SerialExecutor::make("socket")),
      events_(ck::Multicast<WebSocketEvent>::make()),
      messages_(ck::Multicast<ServerMessage>::make()),
      webSocket_(std::move(webSocket)) {}

Socket::~Socket() {
    // The tasks hold the socket weakly; end them with it.
    if (pingTask_) pingTask_->cancel();
    if (receiveTask_) receiveTask_->cancel();
}

websocket::AnyAsyncSequence<WebSocketEvent> Socket::events() {
    return websocket::AnyAsyncSequence<WebSocketEvent>(events_->subscribe());
}

websocket::AnyAsyncSequence<ServerMessage> Socket::messages() {
    return websocket::AnyAsyncSequence<ServerMessage>(messages_->subscribe());
}

// These wrappers pass a strong reference into static coroutines. The coroutine frame then owns the
// socket across each suspension, where a member coroutine would hold only a raw this.
ck::Task<void> Socket::start() { return startOn(shared_from_this()); }
ck::Task<void> Socket::stop() { return stopOn(shared_from_this()); }
ck::Task<void> Socket::send(ClientMessage message) { return sendOn(shared_from_this(), std::move(message)); }

ck::Task<void> Socket::sendVisual(images::CompressedImage, VisualKind, bool) { co_return; }

ck::Task<Socket::State> Socket::state() {
    // The lambda takes self as a parameter instead of capturing it: parameters are copied into the
    // coroutine frame, whereas captures live in the closure, a temporary that is gone before the
    // coroutine finishes.
    return [](std::shared_ptr<Socket> self) -> ck::Task<State> {
        co_await ck::on(self->executor_);
        co_return self->state_;
    }(shared_from_this());
}

ck::Task<void> Socket::startOn(std::shared_ptr<Socket> self) {
    co_await ck::on(self->executor_);
    if (self->state_ == State::connected) co_return;
    // One connection attempt at a time: later callers wait for the first.
    if (!self->startTask_) self->startTask_ = std::pair(++self->startGeneration_, ck::spawn(self->executor_, connectOn(self)));
    // Copied out of startTask_, because another waiter may clear that member while this one is
    // suspended below.
    const auto [generation, attempt] = *self->startTask_;
    // Held back so that the slot is cleared before the error leaves. If a failed attempt stayed in
    // startTask_, the next start would wait on it and get the old failure again.
    std::exception_ptr failure;
    try {
        co_await attempt.value();
    } catch (...) {
        failure = std::current_exception();
    }
    // The generation keeps a slow waiter from clearing a newer attempt. Say A and B both wait on
    // attempt 1 and it fails: A clears the slot, its caller retries and creates attempt 2, then B
    // resumes, finds 2 instead of 1 and leaves it alone.
    if (self->startTask_ && self->startTask_->first == generation) self->startTask_.reset();
    if (failure) std::rethrow_exception(failure);
}

ck::Task<void> Socket::connectOn(std::shared_ptr<Socket> self) {
    co_await ck::on(self->executor_);
    // Subscribed before the attempt, so its events reach `events`.
    self->receiveTask_ = ck::spawn(self->executor_, receiveLoop(self, self->webSocket_->events()));
    std::exception_ptr failure;
    try {
        co_await self->webSocket_->connect();
    } catch (...) {
        failure = std::current_exception();
    }
    // The loop was started before the outcome was known, so it has to be ended here; otherwise a
    // retry would add a second loop that forwards the same events. The Failure thrown below
    // reaches each caller waiting in startOn.
    if (failure) {
        if (self->receiveTask_) self->receiveTask_->cancel();
        self->receiveTask_.reset();
        self->state_ = State::disconnected;
        throw Failure::connectionFailed(failure);
    }
    self->state_ = State::connected;
    self->cancelPing();
    self->pingTask_ = ck::spawn(self->executor_, keepAliveLoop(self));
}

ck::Task<void> Socket::stopOn(std::shared_ptr<Socket> self) {
    co_await ck::on(self->executor_);
    if (self->state_ == State::disconnected) co_return;
    self->cancelPing();
    // Once cancelled, the loop drops whatever event it receives next, including the Disconnect
    // that closing may produce. That is why state_ is set below rather than left to the loop.
    if (self->receiveTask_) self->receiveTask_->cancel();
    self->receiveTask_.reset();
    co_await self->webSocket_->disconnect();
    self->state_ = State::disconnected;
}

ck::Task<void> Socket::sendOn(std::shared_ptr<Socket> self, ClientMessage message) {
    co_await ck::on(self->executor_);
    // Looks at the payload alone; a type held only in message.type does not satisfy it.
    if (!message.payload.is_object() || !message.payload.contains("type")) throw Failure::messageWithoutType();
    if (self->state_ != State::connected) throw Failure::notConnected();
    // Payloads are built by our own builders from valid text; a stray invalid
    // byte is replaced rather than failing the send.
    auto text = message.payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    co_await self->webSocket_->send(websocket::WebSocketMessage::text(std::move(text)));
}

// Does nothing when no ping task exists. Its callers are already on the executor, which is what
// guards pingTask_.
void Socket::cancelPing() {
    if (pingTask_) pingTask_->cancel();
    pingTask_.reset();
}

ck::Task<void> Socket::receiveLoop(std::weak_ptr<Socket> weak, websocket::AnyAsyncSequence<WebSocketEvent> events) {
    for (;;) {
        // No strong reference is held while waiting here. The lock is taken only after an event
        // arrives and is released at the end of each round, so an idle connection does not keep
        // the socket alive.
        auto event = co_await events.next();
        if (!event) co_return;
        auto self = weak.lock();
        if (!self || ck::isCancelled()) co_return;
        // The sequence may resume elsewhere; the branches below change state_ and pingTask_, which
        // belong to the executor.
        co_await ck::on(self->executor_);
        // Passed on before decoding, so a subscriber to events sees a frame even when it turns out
        // to be undecodable.
        self->events_->yield(*event);
        if (const auto* text = std::get_if<websocket::TextMessage>(&*event)) {
            self->handleReceived(std::span(reinterpret_cast<const std::uint8_t*>(text->text.data()), text->text.size()));
        } else if (const auto* data = std::get_if<websocket::DataMessage>(&*event)) {
            self->handleReceived(data->data);
        } else if (std::holds_alternative<websocket::Disconnect>(*event)) {
            self->state_ = State::disconnected;
            // The connection is over: so is its keep-alive.
            self->cancelPing();
            co_return;
        }
    }
}

// Drops a message that fails to decode and lets receiveLoop carry on with the next one. Only
// DecodingError is absorbed; another exception would leave the loop. The error log names the kind
// and the coding path, while the longer description goes to debug level.
void Socket::handleReceived(std::span<const std::uint8_t> bytes) {
    try {
        messages_->yield(decodeServerMessage(bytes));
    } catch (const platform::DecodingError& error) {
        logger_.error([&] { return std::string("Failed to decode message: ") + toString(error.kind()) + " at \"" +
                                   fernhollowlogger::untrusted(error.codingPath()) + "\""; });
        logger_.debug([&] { return std::string("Failed to decode message: ") + fernhollowlogger::untrusted(error.what()); });
    }
}

ck::Task<void> Socket::keepAliveLoop(std::weak_ptr<Socket> weak) {
    while (!ck::isCancelled()) {
        // Declared inside the loop, so each round starts without a failure. A failed ping is only
        // logged: state_ is left as it is and the next round tries again.
        std::string failure;
        try {
            // Sleeping comes first, so the first ping leaves five seconds after connecting, not at
            // once. The cast turns the fractional seconds constant into the clock's own tick type.
            co_await ck::sleepFor(std::chrono::duration_cast<ck::Clock::Duration>(
                std::chrono::duration<double>(kPingIntervalSeconds)));
            auto self = weak.lock();
            if (!self) co_return;
            co_await sendOn(self, ClientMessage::ping());
        } catch (...) {
            failure = fernhollowlogger::describeCurrentException();
        }
        if (!failure.empty()) {
            if (auto self = weak.lock()) self->logger_.warning([&] { return "Failed to send ping: " + failure; });
        }
    }
}

}  // namespace lumora::socket
