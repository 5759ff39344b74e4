/*
 * Runs one web-socket connection at a time over a platform transport, as a state machine that goes
 * from idle through connecting and connected to disconnecting and back to idle. Operations and
 * transport callbacks move to one serial executor before they touch the state, so it needs no
 * lock. Callers that must wait are stored as continuations inside the current state, and the
 * callback that ends that state resumes them. While connected, a receive loop turns incoming
 * messages into events and a separate task sends keep-alive pings. A loss is published as a
 * Disconnect event, whereas a disconnect asked for by the caller only resumes its waiters.
 */
#include "WebSocket/URLSessionWebSocket.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "FernhollowLogger/ExceptionText.h"
#include "HTTP/LoggableURL.h"
#include "HTTP/URLError.h"

namespace lumora::websocket {

namespace ck = lumora::concurrencykit;

namespace {

// Keep-alive intervals far beyond any real use are capped so the duration cannot overflow.
ck::Clock::Duration seconds(double value) {
    // With a 64-bit count of nanoseconds, for example, 1e9 seconds gives 1e18 ticks, still below
    // the limit of about 9.2e18. NaN would pass through std::min unchanged, so startKeepalive has
    // to turn it away first.
    const double capped = std::min(value, 1e9);
    return std::chrono::duration_cast<ck::Clock::Duration>(std::chrono::duration<double>(capped));
}

// Goes out as an ordinary text message, so the server receives it as application data, unlike the
// ping of protocolPingLoop.
const std::string kTextPing = R"({"type": "ping"})";

// Rethrows the error to sort it by type, since an exception_ptr can't be inspected directly. The
// pointer must not be null; receiveLoop passes the exception it has just caught.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ck::CancellationError&) {
        return true;
    } catch (const http::URLError& urlError) {
        return urlError.code() == http::URLError::Code::cancelled;
    } catch (...) {
        return false;
    }
}

// Waits first and pings afterwards, so an interval of 30 puts the first ping 30 seconds after the
// start. The loop holds the transport and not the socket, so it doesn't prolong the socket's life.
// A failed ping ends the loop but leaves the connection state alone; that changes only when the
// transport reports completion.
ck::Task<void> textPingLoop(std::shared_ptr<WebSocketTransport> transport, double interval,
                            fernhollowlogger::Logger logger) {
    for (;;) {
        if (ck::isCancelled()) co_return;
        try {
            co_await ck::sleepFor(seconds(interval));
            // Cancellation may arrive just as the sleep ends, so it is checked again before
            // anything is sent on a connection that is being closed.
            if (ck::isCancelled()) co_return;
            co_await transport->send(WebSocketTransport::Message::ofText(kTextPing));
        } catch (const ck::CancellationError&) {
            co_return;
        } catch (...) {
            std::string what = fernhollowlogger::describeException(std::current_exception());
            logger.warning([&] { return "Ping failed: " + what; });
            co_return;
        }
    }
}

// Differs from textPingLoop in that sendPing is not awaited and hands no result back, so only
// cancellation or a failed sleep ends this loop.
ck::Task<void> protocolPingLoop(std::shared_ptr<WebSocketTransport> transport, double interval) {
    for (;;) {
        if (ck::isCancelled()) co_return;
        try {
            co_await ck::sleepFor(seconds(interval));
        } catch (...) {
            co_return;
        }
        if (ck::isCancelled()) co_return;
        transport->sendPing();
    }
}

// An absent reason and an empty one both give no bytes, which disconnectOn turns into "no reason"
// for the transport. A reason of "bye" gives three bytes.
std::vector<std::uint8_t> utf8Bytes(const std::optional<std::string>& text) {
    if (!text) return {};
    return std::vector<std::uint8_t>(text->begin(), text->end());
}

}  // namespace

// --- Failure -----------------------------------------------------------------

URLSessionWebSocket::Failure::Failure(Kind kind, std::string what, std::optional<http::HTTPURLResponse> response,
                                      std::exception_ptr error)
    : std::runtime_error(std::move(what)), kind_(kind), response_(std::move(response)), error_(std::move(error)) {}

// Builds the text from the parts that are present: a 403 response with an error reads "The
// web-socket connection was refused (HTTP status 403): " followed by the error's description. The
// text must be complete before response and error are moved into the Failure.
URLSessionWebSocket::Failure URLSessionWebSocket::Failure::connectionRefused(
    std::optional<http::HTTPURLResponse> response, std::exception_ptr error) {
    std::string what = "The web-socket connection was refused";
    if (response) what += " (HTTP status " + std::to_string(response->statusCode) + ")";
    if (error) what += ": " + fernhollowlogger::describeException(error);
    return Failure(Kind::connectionRefused, std::move(what), std::move(response), std::move(error));
}

URLSessionWebSocket::Failure URLSessionWebSocket::Failure::notConnected() {
    return Failure(Kind::notConnected, "The web socket is not connected", std::nullopt, nullptr);
}

// --- The platform callbacks ----------------------------------------------------

// Receives the platform's callbacks and hands each, as a new task, to the
// socket's executor. Tasks start in arrival order on that serial executor, so
// a close frame's code is recorded before the completion that follows it.
class URLSessionWebSocket::TaskDelegate final : public WebSocketTransportDelegate {
public:
    TaskDelegate(std::weak_ptr<URLSessionWebSocket> socket, std::shared_ptr<ck::SerialExecutor> executor)
        : socket_(std::move(socket)), executor_(std::move(executor)) {}

    void didOpen(WebSocketTransport::TaskIdentity, std::optional<std::string>) override {
        hop([](URLSessionWebSocket& socket) { socket.handleOpen(); });
    }
    void didClose(WebSocketTransport::TaskIdentity task, std::int64_t closeCode,
                  std::optional<std::vector<std::uint8_t>>) override {
        hop([task, closeCode](URLSessionWebSocket& socket) { socket.handleClose(task, closeCode); });
    }
    void didComplete(WebSocketTransport::TaskIdentity, std::optional<http::HTTPURLResponse> response,
                     std::exception_ptr error) override {
        hop([response = std::move(response), error](URLSessionWebSocket& socket) mutable {
            socket.handleCompletion(std::move(response), error);
        });
    }

private:
    // The task carries a weak reference and locks it only when it runs, so a callback that arrives
    // after the socket has gone is dropped. The strong reference then keeps the socket alive until
    // the handler returns.
    template <class F>
    void hop(F callback) {
        ck::spawn(executor_, [socket = socket_, callback = std::move(callback)]() mutable -> ck::Task<void> {
            auto strong = socket.lock();
            if (!strong) co_return;
            co_await ck::on(strong->executor_);
            callback(*strong);
        });
    }

    // Weak because the socket stores this delegate in delegate_; a strong reference here would
    // form a cycle and neither object would be released.
    const std::weak_ptr<URLSessionWebSocket> socket_;
    const std::shared_ptr<ck::SerialExecutor> executor_;
};

// --- Construction ------------------------------------------------------------

std::shared_ptr<WebSocketTransport> URLSessionWebSocket::defaultTransportFactory(
    const http::URLRequest& request, const std::shared_ptr<WebSocketSession>& session,
    std::shared_ptr<WebSocketTransportDelegate> delegate) {
    // A null transport is not an error here; connectOn turns it into a connectionRefused failure
    // with neither response nor underlying error.
    if (!session) return nullptr;
    return session->webSocketTask(request, std::move(delegate));
}

// The socket has to be owned by a shared_ptr, because its operations and handleOpen call
// shared_from_this, which throws when there is no owner.
std::shared_ptr<URLSessionWebSocket> URLSessionWebSocket::make(http::URLRequest request,
                                                               std::shared_ptr<WebSocketSession> session,
                                                               Keepalive keepalive, TransportFactory transportFactory) {
    return std::make_shared<URLSessionWebSocket>(Token{}, std::move(request), std::move(session), keepalive,
                                                 std::move(transportFactory));
}

URLSessionWebSocket::URLSessionWebSocket(Token, http::URLRequest request, std::shared_ptr<WebSocketSession> session,
                                         Keepalive keepalive, TransportFactory transportFactory)
    : executor_(ck::SerialExecutor::make("com.fernhollow.websocket", ck::globalExecutor())),
      events_(ck::Multicast<WebSocketEvent>::make(ck::BufferingPolicy::bufferingNewest(64))),
      request_(std::move(request)),
      session_(std::move(session)),
      keepalive_(keepalive),
      transportFactory_(std::move(transportFactory)) {}

URLSessionWebSocket::~URLSessionWebSocket() {
    // The ping task holds only the transport and would go on pinging after the socket has gone.
    if (pingTask_) pingTask_->cancel();
    // Only a connection still opening can be left here (an open one keeps the
    // socket alive through its receive loop): close it rather than leak it.
    if (auto* connecting = std::get_if<ConnectingState>(&state_)) {
        if (connecting->transport) connecting->transport->cancel(1001, std::nullopt);
    }
}

AnyAsyncSequence<WebSocketEvent> URLSessionWebSocket::events() { return AnyAsyncSequence<WebSocketEvent>(events_->subscribe()); }

// The work is done in static coroutines that take the socket as a shared_ptr parameter. The
// coroutine frame then owns the socket, which can't be destroyed while the caller is suspended.
ck::Task<void> URLSessionWebSocket::connect(Headers headers) {
    return connectOn(std::static_pointer_cast<URLSessionWebSocket>(shared_from_this()), std::move(headers));
}

ck::Task<void> URLSessionWebSocket::disconnect(std::optional<std::string> reason) {
    return disconnectOn(std::static_pointer_cast<URLSessionWebSocket>(shared_from_this()), std::move(reason));
}

ck::Task<void> URLSessionWebSocket::send(WebSocketMessage message) {
    return sendOn(std::static_pointer_cast<URLSessionWebSocket>(shared_from_this()), std::move(message));
}

ck::Task<std::string> URLSessionWebSocket::stateName() {
    auto self = std::static_pointer_cast<URLSessionWebSocket>(shared_from_this());
    // The socket is passed as a parameter and not captured: captures live in the lambda object,
    // which is destroyed at the end of this statement, while parameters are kept in the coroutine
    // frame.
    return [](std::shared_ptr<URLSessionWebSocket> socket) -> ck::Task<std::string> {
        co_await ck::on(socket->executor_);
        co_return describe(socket->state_);
    }(std::move(self));
}

// --- Operations ----------------------------------------------------------------

ck::Task<void> URLSessionWebSocket::connectOn(std::shared_ptr<URLSessionWebSocket> self, Headers headers) {
    co_await ck::on(self->executor_);
    // Loops because a connect that waited for a disconnection must look at the state afresh. If
    // two connects were waiting, the first to run finds idle and opens a transport, and the second
    // finds connecting and joins it.
    for (;;) {
        if (std::holds_alternative<IdleState>(self->state_)) {
            // The receive loop and the pings are spawned later from a callback's task, so the
            // clock of the connecting caller is kept here and handed to them.
            self->clock_ = ck::currentClock();
            auto delegate = std::make_shared<TaskDelegate>(self, self->executor_);
            self->delegate_ = delegate;
            self->logger_.debug([&] { return "Connecting to " + http::loggableURL(self->request_.url); });
            // Headers are set on a copy, so request_ stays as constructed and the headers of one
            // connect don't leak into the next.
            http::URLRequest request = self->request_;
            for (const auto& [name, value] : headers) request.setValue(name, value);
            std::shared_ptr<WebSocketTransport> transport;
            try {
                transport = self->transportFactory_(request, self->session_, delegate);
            } catch (...) {
                // The state is still idle at this point, so the caller can simply call connect
                // again.
                throw Failure::connectionRefused(std::nullopt, std::current_exception());
            }
            if (!transport) throw Failure::connectionRefused(std::nullopt, nullptr);
            // The waiter goes into the state, where handleOpen resumes it and handleCompletion or
            // disconnectOn makes it throw. The state must be connecting by the time handleOpen
            // runs; otherwise the open would be rejected and the waiter left suspended.
            co_await ck::withContinuation<void>([&](ck::Continuation<void> waiter) {
                self->setState(ConnectingState{transport, {std::move(waiter)}});
                transport->resume();
                self->publish(websocket::Connecting{});
            });
            co_return;
        }
        // A caller that joins shares the outcome of the attempt under way, which uses the first
        // caller's headers; its own are not applied.
        if (auto* connecting = std::get_if<ConnectingState>(&self->state_)) {
            self->logger_.debug([] { return "Already connecting, adding waiter"; });
            co_await ck::withContinuation<void>(
                [&](ck::Continuation<void> waiter) { connecting->awaiting.push_back(std::move(waiter)); });
            co_return;
        }
        if (std::holds_alternative<ConnectedState>(self->state_)) {
            self->logger_.debug([] { return "Already connected"; });
            co_return;
        }
        auto& disconnecting = std::get<DisconnectingState>(self->state_);
        self->logger_.debug([] { return "Scheduling connect after finishing disconnection"; });
        co_await ck::withContinuation<void>(
            [&](ck::Continuation<void> waiter) { disconnecting.awaiting.push_back(std::move(waiter)); });
        // The old connection has ended: start over with the same headers.
    }
}

ck::Task<void> URLSessionWebSocket::disconnectOn(std::shared_ptr<URLSessionWebSocket> self,
                                                 std::optional<std::string> reason) {
    co_await ck::on(self->executor_);
    if (std::holds_alternative<IdleState>(self->state_)) {
        self->logger_.debug([] { return "Disconnect called while idle"; });
        self->cancelPingTask();
        co_return;
    }
    if (auto* disconnecting = std::get_if<DisconnectingState>(&self->state_)) {
        self->logger_.debug([] { return "Already disconnecting, adding waiter"; });
        co_await ck::withContinuation<void>(
            [&](ck::Continuation<void> waiter) { disconnecting->awaiting.push_back(std::move(waiter)); });
        co_return;
    }
    if (auto* connected = std::get_if<ConnectedState>(&self->state_)) {
        // Copied out because setState below replaces the ConnectedState that `connected` points
        // into.
        auto transport = connected->transport;
        auto receiver = connected->receiver;
        // The state changes to disconnecting so that handleCompletion takes the coming completion
        // as the end of a requested disconnect: it resumes this waiter and publishes no Disconnect
        // event.
        co_await ck::withContinuation<void>([&](ck::Continuation<void> waiter) {
            self->setState(DisconnectingState{transport, {std::move(waiter)}});
            receiver.cancel();
            transport->cancel(1000, utf8Bytes(reason).empty() ? std::nullopt : std::optional(utf8Bytes(reason)));
            self->logger_.debug([] { return "Disconnecting"; });
        });
        co_return;
    }
    // The other three states have returned above, so only connecting is left. Its waiters are
    // moved out before setState destroys the state that holds them.
    auto& connecting = std::get<ConnectingState>(self->state_);
    auto transport = connecting.transport;
    auto connectWaiters = std::move(connecting.awaiting);
    co_await ck::withContinuation<void>([&](ck::Continuation<void> waiter) {
        self->setState(DisconnectingState{transport, {std::move(waiter)}});
        transport->cancel(1000, utf8Bytes(reason).empty() ? std::nullopt : std::optional(utf8Bytes(reason)));
        // Pending connects fail at once, while the disconnect itself waits for the transport's
        // completion. With two connects pending, both throw CancellationError here.
        for (auto& connectWaiter : connectWaiters) connectWaiter.resumeThrowing(ck::CancellationError());
        self->logger_.debug([] { return "Disconnecting while connecting"; });
    });
}

ck::Task<void> URLSessionWebSocket::sendOn(std::shared_ptr<URLSessionWebSocket> self, WebSocketMessage message) {
    co_await ck::on(self->executor_);
    auto* connected = std::get_if<ConnectedState>(&self->state_);
    if (!connected) {
        self->logger_.error([] { return "Attempted to send while not connected"; });
        throw Failure::notConnected();
    }
    // The shared_ptr is copied because the state may change while the send is suspended, which
    // would leave `connected` dangling.
    auto transport = connected->transport;
    if (message.isText()) {
        co_await transport->send(WebSocketTransport::Message::ofText(message.string()));
    } else {
        co_await transport->send(WebSocketTransport::Message::ofData(message.data()));
    }
}

// Holds the socket strongly, so an open connection keeps it alive until the loop ends. A receive
// error only ends the loop; the move to idle and the Disconnect event are left to
// handleCompletion.
ck::Task<void> URLSessionWebSocket::receiveLoop(std::shared_ptr<URLSessionWebSocket> self,
                                                std::shared_ptr<WebSocketTransport> transport) {
    self->logger_.debug([] { return "Starting message receive loop"; });
    while (!ck::isCancelled()) {
        WebSocketTransport::Message message;
        try {
            message = co_await transport->receive();
        } catch (...) {
            const auto error = std::current_exception();
            std::string what = fernhollowlogger::describeException(error);
            // Our own disconnect ends the wait by cancelling it: that is no failure.
            if (ck::isCancelled() || isCancellation(error)) {
                self->logger_.debug([&] { return "Receive failed: " + what; });
            } else {
                self->logger_.warning([&] { return "Receive failed: " + what; });
            }
            co_return;
        }
        switch (message.kind) {
        case WebSocketTransport::Message::Kind::text:
            self->publish(TextMessage{std::move(message.text)});
            break;
        case WebSocketTransport::Message::Kind::data:
            self->publish(DataMessage{std::move(message.data)});
            break;
        case WebSocketTransport::Message::Kind::unknown:
            self->logger_.error([] { return "Received unknown message type"; });
            break;
        }
    }
}

// --- Callbacks ---------------------------------------------------------------

void URLSessionWebSocket::handleOpen() {
    auto* connecting = std::get_if<ConnectingState>(&state_);
    // An open that arrives after disconnectOn has left the connecting state is ignored, so it
    // can't turn a closing connection back into a connected one.
    if (!connecting) {
        logger_.error([&] { return "Received open callback in incorrect state: " + describe(state_); });
        return;
    }
    auto transport = connecting->transport;
    auto waiters = std::move(connecting->awaiting);
    auto self = std::static_pointer_cast<URLSessionWebSocket>(shared_from_this());
    auto receiver = ck::spawn(executor_, receiveLoop(self, transport), ck::SpawnOptions{.clock = clock_});
    setState(ConnectedState{transport, receiver});
    publish(Connected{});
    logger_.info([] { return "Connected successfully"; });
    // Resumed last, so that a caller returning from connect finds the connected state and can
    // send.
    for (auto& waiter : waiters) waiter.resume();
}

void URLSessionWebSocket::handleClose(WebSocketTransport::TaskIdentity task, std::int64_t closeCode) {
    std::shared_ptr<WebSocketTransport> current;
    if (auto* connected = std::get_if<ConnectedState>(&state_)) current = connected->transport;
    if (auto* disconnecting = std::get_if<DisconnectingState>(&state_)) current = disconnecting->transport;
    // The identity check keeps a late close from an earlier transport from overwriting the code of
    // the current one. When idle or connecting, `current` is null and the code is only logged.
    if (current && current->task() == task) lastCloseCode_ = closeCode;
    logger_.info([&] { return "Web socket closed with code " + std::to_string(closeCode); });
}

void URLSessionWebSocket::handleCompletion(std::optional<http::HTTPURLResponse> response, std::exception_ptr error) {
    if (auto* disconnecting = std::get_if<DisconnectingState>(&state_)) {
        // Moved out first because setState destroys the state that owns them. They are resumed
        // once the state is idle, so a connect among them can open a new transport.
        auto waiters = std::move(disconnecting->awaiting);
        setState(IdleState{});
        lastCloseCode_.reset();
        for (auto& waiter : waiters) waiter.resume();
        logger_.info([] { return "Disconnected"; });
        return;
    }
    if (auto* connected = std::get_if<ConnectedState>(&state_)) {
        auto receiver = connected->receiver;
        setState(IdleState{});
        receiver.cancel();
        // Reports the code recorded by handleClose: a close with 4000 followed by a completion
        // without error gives a null error and 4000. The code is cleared afterwards so that it
        // can't appear in the next connection's event.
        publish(Disconnect{error, lastCloseCode_});
        lastCloseCode_.reset();
        if (!error) {
            logger_.info([] { return "Connection closed"; });
        } else {
            logger_.warning([&] { return "Connection closed with error: " + fernhollowlogger::describeException(error); });
        }
        return;
    }
    if (auto* connecting = std::get_if<ConnectingState>(&state_)) {
        auto waiters = std::move(connecting->awaiting);
        setState(IdleState{});
        // Each waiter gets its own Failure, so response and error are copied and not moved. No
        // Disconnect event is published, as the connection was never open.
        for (auto& waiter : waiters) waiter.resumeThrowing(Failure::connectionRefused(response, error));
        logger_.warning([&] { return "Connection failed: " + fernhollowlogger::describeException(error); });
        return;
    }
    logger_.error([&] { return "Received completion callback in incorrect state: " + describe(state_); });
    cancelPingTask();
}

// --- State -------------------------------------------------------------------

void URLSessionWebSocket::setState(State state) {
    const bool wasConnected = std::holds_alternative<ConnectedState>(state_);
    state_ = std::move(state);
    if (auto* connected = std::get_if<ConnectedState>(&state_)) {
        if (!wasConnected) startKeepalive(connected->transport);
        return;
    }
    cancelPingTask();
}

void URLSessionWebSocket::startKeepalive(const std::shared_ptr<WebSocketTransport>& transport) {
    // Ensures that at most one ping task exists.
    cancelPingTask();
    // Not greater than zero (NaN included): no keep-alive.
    if (keepalive_.kind == Keepalive::Kind::none || !(keepalive_.interval > 0)) return;
    ck::SpawnOptions options{.name = "websocket keep-alive", .priority = std::nullopt, .clock = clock_};
    if (keepalive_.kind == Keepalive::Kind::textPing) {
        pingTask_ = ck::spawn(ck::globalExecutor(), textPingLoop(transport, keepalive_.interval, logger_), options);
    } else {
        pingTask_ = ck::spawn(ck::globalExecutor(), protocolPingLoop(transport, keepalive_.interval), options);
    }
}

void URLSessionWebSocket::cancelPingTask() {
    if (pingTask_) pingTask_->cancel();
    pingTask_.reset();
}

// The numbers are positions in the State variant, so reordering its alternatives means changing
// these cases too.
std::string URLSessionWebSocket::describe(const State& state) {
    switch (state.index()) {
    case 0: return "connecting";
    case 1: return "connected";
    case 2: return "disconnecting";
    default: return "idle";
    }
}

}  // namespace lumora::websocket
