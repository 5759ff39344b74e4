/*
 * Drives one voice-agent web socket from connect to teardown and keeps a single state value that
 * decides what may be sent and which events still count. Outgoing frames pass through
 * requireConnection(), the serializer and queue(), where each send task waits for the one before
 * it; the microphone pump joins the same chain. Incoming events reach handle() through
 * receiveLoop() and end in a callback, a state change or a teardown. State, socket and task
 * handles have no lock, so coroutines hop to the main executor before touching them. Failures of
 * the link go through reportError(), which leaves the state at error, while an orderly close ends
 * in disconnected.
 */
#include "PipecatTransportWebsocket/WebSocketTransport.h"

#include <nlohmann/json.hpp>

#include "ConcurrencyKit/Executor.h"
#include "FernhollowLogger/ExceptionText.h"
#include "Foundation/JSONCoding.h"
#include "Foundation/URLComponents.h"
#include "Foundation/Utf8.h"

namespace lumora::pipecattransportwebsocket {

namespace ck = concurrencykit;
using voiceagentclient::RTVIError;
using voiceagentclient::RTVIMessageInbound;
using voiceagentclient::RTVIMessageOutbound;
using voiceagentclient::TransportState;
using websocket::WebSocketMessage;

// The nlohmann library finds this by argument-dependent lookup when JSON is converted to the
// params type. Fields are filled in order, so a throw leaves the later ones untouched.
void from_json(const nlohmann::json& json, PipecatWebSocketTransportConnectionParams& params) {
    params.wsUrl = platform::decodeField<std::string>(json, "wsUrl");
    // This only establishes that the text parses as a URL. Whether its scheme and host may receive
    // the token is decided in connectOn().
    if (!platform::URLComponents::parse(params.wsUrl)) {
        throw platform::DecodingError(platform::DecodingError::Kind::dataCorrupted, "wsUrl", "Invalid URL string.");
    }
    params.token = platform::decodeField<std::string>(json, "token");
    params.sessionId = platform::decodeOptionalField<std::string>(json, "sessionId");
}

// Instances must be owned by a shared_ptr, because shared_from_this() throws std::bad_weak_ptr
// otherwise. The private Token type keeps the constructor, which make_shared needs public, out of
// ordinary outside use.
std::shared_ptr<WebSocketTransport> WebSocketTransport::make(SocketFactory socketFactory,
                                                             std::optional<UplinkAudioLink> uplink,
                                                             api::TokenDestinationPolicy policy) {
    return std::make_shared<WebSocketTransport>(Token{}, std::move(socketFactory), std::move(uplink), std::move(policy));
}

WebSocketTransport::WebSocketTransport(Token, SocketFactory socketFactory, std::optional<UplinkAudioLink> uplink,
                                       api::TokenDestinationPolicy policy)
    : socketFactory_(std::move(socketFactory)),
      serializer_(ProtobufFrameSerializer::kDefaultMaxPayloadSize),
      uplink_(std::move(uplink)),
      policy_(std::move(policy)) {}

// No delegate call and no closing of the socket is started here; disconnect() and release() do
// that.
WebSocketTransport::~WebSocketTransport() {
    // The tasks hold the transport weakly; they end at their next check.
    for (auto* task : {&socketEventTask_, &micCaptureTask_, &pendingSendTask_}) {
        if (*task) (*task)->cancel();
    }
}

// --- State -------------------------------------------------------------------

void WebSocketTransport::setState(TransportState state) {
    // Repeating a state notifies nobody. connectOn() and the Connected event rely on this: both
    // may set connected, and the delegate hears of it once.
    if (state == currentState_) return;
    // Stored before the callbacks run, so a delegate that asks for state() inside one sees the new
    // value.
    currentState_ = state;
    auto delegate = delegate_.lock();
    if (!delegate) return;
    if (state == TransportState::disconnected) delegate->onDisconnected();
    if (state == TransportState::connected) delegate->onConnected();
    delegate->onTransportStateChanged(state);
}

// Ends a teardown without hiding a failure: from error it returns at once, so error stays visible
// and onDisconnected is not sent.
void WebSocketTransport::finishDisconnection() {
    if (currentState_ == TransportState::disconnected || currentState_ == TransportState::error) return;
    currentState_ = TransportState::disconnected;
    if (auto delegate = delegate_.lock()) {
        delegate->onDisconnected();
        delegate->onTransportStateChanged(TransportState::disconnected);
    }
}

// This class never sets ready itself; that state can only arrive through the public setState().
bool WebSocketTransport::canSend() const noexcept {
    return currentState_ == TransportState::connected || currentState_ == TransportState::ready;
}

void WebSocketTransport::requireConnection() const {
    if (!canSend()) throw WebSocketTransportError();
}

void WebSocketTransport::initialize(voiceagentclient::RTVIClientOptions options) {
    options_ = options;
    // A fresh transport already starts out disconnected, so the setState() below is silent unless
    // the transport was in use before.
    micEnabled_ = false;
    setState(TransportState::disconnected);
}

ck::Task<void> WebSocketTransport::initDevices() {
    auto self = shared_from_this();
    // No audio device is opened here; the two states are only announced one after the other.
    co_await ck::on(ck::mainExecutor());
    self->setState(TransportState::initializing);
    self->setState(TransportState::initialized);
}

std::any WebSocketTransport::transformStartBotResultToConnectionParams(const std::any& startResult) {
    // The pointer form of any_cast gives null for any other stored type instead of throwing
    // std::bad_any_cast, so the caller gets the client's own error. A match must be exact, and the
    // value is returned unchanged.
    if (!std::any_cast<PipecatWebSocketTransportConnectionParams>(&startResult)) {
        throw RTVIError(RTVIError::Kind::invalidTransportParams, voiceagentclient::kInvalidTransportParamsMessage);
    }
    return startResult;
}

// --- Connecting ----------------------------------------------------------------

ck::Task<void> WebSocketTransport::connect(std::any connectionParams) {
    // The static coroutine receives the owning pointer as a parameter, which lives in the
    // coroutine frame. The transport therefore cannot be destroyed while connecting is suspended.
    return connectOn(shared_from_this(), std::move(connectionParams));
}

ck::Task<void> WebSocketTransport::connectOn(std::shared_ptr<WebSocketTransport> self, std::any params) {
    co_await ck::on(ck::mainExecutor());
    const auto* given = std::any_cast<PipecatWebSocketTransportConnectionParams>(&params);
    if (!given) throw RTVIError(RTVIError::Kind::invalidTransportParams, voiceagentclient::kInvalidTransportParamsMessage);
    const PipecatWebSocketTransportConnectionParams connection = *given;

    // The previous socket is closed and its event task cancelled before the factory builds the
    // next one, so two receive loops do not feed handle() side by side.
    if (auto old = self->socket_) co_await old->disconnect();
    if (self->socketEventTask_) self->socketEventTask_->cancel();
    self->socketEventTask_.reset();

    // An empty factory and a factory that returns null both end as a null socket. That is thrown
    // inside the try block below, so it takes the same reporting path as a failed handshake.
    auto socket = self->socketFactory_ ? self->socketFactory_(connection) : nullptr;
    self->socket_ = socket;
    self->setState(TransportState::connecting);
    // Started before the handshake, so the loop is already scheduled when connecting produces its
    // first events.
    if (socket) self->socketEventTask_ = ck::spawn(ck::mainExecutor(), receiveLoop(self, socket->events()));

    // A co_await is not allowed inside a catch handler, so the exception is kept here and dealt
    // with after the block.
    std::exception_ptr failure;
    try {
        if (!socket) throw WebSocketTransportError();
        // The start answer named this endpoint, so its host may have the
        // token; its scheme must still be one the policy allows.
        auto policy = self->policy_;
        // The host is added to a local copy, so an endpoint accepted for this connection does not
        // stay allowed for later ones.
        if (const auto components = platform::URLComponents::parse(connection.wsUrl); components && components->host()) {
            policy.allowedHosts.push_back(*components->host());
        }
        // This check has to come before socket->connect(), whose headers carry the token.
        if (!policy.allows(connection.wsUrl)) {
            throw api::AuthenticatedWebSocket::DestinationRefusedError(
                "The voice agent's address may not receive the session token");
        }
        co_await socket->connect({{"Authorization", "Bearer " + connection.token}});
        co_await ck::on(ck::mainExecutor());
        // If the Connected event was handled first, this changes nothing. If this runs first,
        // handle() ignores the event because the state is no longer connecting.
        self->setState(TransportState::connected);
        self->sendMessage(RTVIMessageOutbound::clientReady());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    co_await ck::on(ck::mainExecutor());
    // After a disconnect() during the handshake this reports nothing, since reportError() ignores
    // the disconnecting and disconnected states. The caller still gets the exception.
    self->reportError("Failed to connect WebSocket: " + fernhollowlogger::describeException(failure));
    std::rethrow_exception(failure);
}

ck::Task<void> WebSocketTransport::disconnect() { return disconnectOn(shared_from_this()); }

ck::Task<void> WebSocketTransport::disconnectOn(std::shared_ptr<WebSocketTransport> self) {
    co_await ck::on(ck::mainExecutor());
    if (self->currentState_ == TransportState::disconnected) co_return;
    // Set before anything is closed: from here on handle() and reportError() ignore events, so the
    // socket's own closing is not reported as a failure.
    self->setState(TransportState::disconnecting);
    for (auto* task : {&self->micCaptureTask_, &self->pendingSendTask_}) {
        if (*task) (*task)->cancel();
        task->reset();
    }
    self->micEnabled_ = false;
    // Taken out of the member before the wait, so queued sends that run meanwhile find no socket
    // and end.
    if (auto socket = std::exchange(self->socket_, nullptr)) {
        co_await socket->disconnect();
        co_await ck::on(ck::mainExecutor());
    }
    if (self->socketEventTask_) self->socketEventTask_->cancel();
    self->socketEventTask_.reset();
    self->finishDisconnection();
}

// The synchronous counterpart of disconnect(): it does not wait for the socket to close. Unlike
// finishDisconnection(), it also moves a transport in error to disconnected and notifies the
// delegate.
void WebSocketTransport::release() {
    for (auto* task : {&socketEventTask_, &micCaptureTask_, &pendingSendTask_}) {
        if (*task) (*task)->cancel();
        task->reset();
    }
    auto socket = std::exchange(socket_, nullptr);
    micEnabled_ = false;
    closeInBackground(std::move(socket), std::nullopt);
    setState(TransportState::disconnected);
}

void WebSocketTransport::closeInBackground(std::shared_ptr<websocket::WebSocket> socket,
                                           std::optional<std::string> reason) {
    if (!socket) return;
    // The task owns the socket and not the transport, so closing can outlast the transport.
    ck::spawn(ck::mainExecutor(), [socket = std::move(socket), reason = std::move(reason)]() -> ck::Task<void> {
        co_await socket->disconnect(reason);
    });
}

void WebSocketTransport::reportError(const std::string& text) {
    if (currentState_ == TransportState::disconnected || currentState_ == TransportState::disconnecting) return;
    // The error state must be set before tearDown(), because finishDisconnection() would otherwise
    // replace it with disconnected. The delegate sees the state change first, then the message;
    // the same text becomes the socket's close reason.
    setState(TransportState::error);
    if (auto delegate = delegate_.lock()) delegate->onError(RTVIMessageInbound::error(text));
    tearDown(text);
}

void WebSocketTransport::tearDown(std::optional<std::string> reason) {
    // The event task is left alone because handle() calls this from inside it. It ends with its
    // event stream, or when a later connect, disconnect, release or destruction cancels it.
    for (auto* task : {&micCaptureTask_, &pendingSendTask_}) {
        if (*task) (*task)->cancel();
        task->reset();
    }
    micEnabled_ = false;
    closeInBackground(std::exchange(socket_, nullptr), std::move(reason));
    finishDisconnection();
}

// --- Receiving ------------------------------------------------------------------

ck::Task<void> WebSocketTransport::receiveLoop(std::weak_ptr<WebSocketTransport> weak,
                                               websocket::AnyAsyncSequence<websocket::WebSocketEvent> events) {
    for (;;) {
        auto event = co_await events.next();
        if (!event || ck::isCancelled()) co_return;
        co_await ck::on(ck::mainExecutor());
        // The strong reference lasts for one event only, so a loop waiting for the next event does
        // not keep the transport alive.
        if (auto self = weak.lock()) self->handle(*event);
    }
}

void WebSocketTransport::handle(const websocket::WebSocketEvent& event) {
    // Events that were already on their way when the transport closed are dropped here.
    if (currentState_ == TransportState::disconnected || currentState_ == TransportState::disconnecting) return;
    if (std::holds_alternative<websocket::Connected>(event)) {
        if (currentState_ == TransportState::connecting) setState(TransportState::connected);
    } else if (const auto* disconnect = std::get_if<websocket::Disconnect>(&event)) {
        if (disconnect->error) {
            reportError("WebSocket disconnected unexpectedly: " + fernhollowlogger::describeException(disconnect->error));
        } else {
            // A close without an error is an orderly end: the state becomes disconnected and
            // onError is not called.
            tearDown(std::nullopt);
        }
    } else if (const auto* text = std::get_if<websocket::TextMessage>(&event)) {
        // 120 characters, not bytes: never cut a character in two.
        std::string head;
        std::size_t characters = 0;
        // The lead byte gives the length of each character. With 119 ASCII letters followed by "é"
        // (0xC3 0xA9), the last step takes two bytes, so the head has 120 characters in 121 bytes.
        // A stray continuation byte counts as one character, and substr() stops at the end of a
        // truncated sequence.
        for (std::size_t i = 0; i < text->text.size() && characters < 120; ++characters) {
            std::size_t length = 1;
            const auto lead = static_cast<unsigned char>(text->text[i]);
            if (lead >= 0xF0) length = 4;
            else if (lead >= 0xE0) length = 3;
            else if (lead >= 0xC0) length = 2;
            head += text->text.substr(i, length);
            i += length;
        }
        reportError("Unexpected text payload: " + platform::decodeUTF8Lossy(head));
    } else if (const auto* data = std::get_if<websocket::DataMessage>(&event)) {
        ProtobufFrameSerializer::DeserializedFrame frame;
        try {
            frame = serializer_.deserialize(data->data);
        } catch (const std::exception& error) {
            // One unreadable frame ends the connection, because reportError() also tears it down.
            reportError(std::string("Failed to deserialize websocket protobuf frame: ") + error.what());
            return;
        }
        // Frames of an unknown kind match neither branch and are ignored, as are frames whose
        // handler is not set.
        if (auto* audio = std::get_if<ProtobufFrameSerializer::DeserializedFrame::audio>(&frame.value)) {
            if (onEvent_) onEvent_(WebSocketTransportEvent{std::move(audio->frame)});
        } else if (const auto* message = std::get_if<ProtobufFrameSerializer::DeserializedFrame::message>(&frame.value)) {
            if (onMessage_) onMessage_(message->inbound);
        }
    }
}

// --- Sending --------------------------------------------------------------------

void WebSocketTransport::sendMessage(const RTVIMessageOutbound& message) {
    requireConnection();
    // For data {"t":"x","d":{"a":1}} the text sent is {"a":1}, without type, id or "t". Without a
    // "d" the whole message goes out as a binary frame below.
    if (message.type == "client-message" && message.data && message.data->is_object() && message.data->contains("d")) {
        // Only the payload travels, as text; invalid sequences are replaced.
        queue(WebSocketMessage::text(message.data->at("d").dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
        return;
    }
    // Serializing happens before queueing, so its exceptions reach the caller; a failure of the
    // later send only reaches the delegate.
    queue(WebSocketMessage::binary(serializer_.serialize(message)));
}

void WebSocketTransport::sendMessageFrame(const RTVIMessageOutbound& message) {
    requireConnection();
    queue(WebSocketMessage::binary(serializer_.serialize(message)));
}

ck::Task<void> WebSocketTransport::sendVisual(VisualFrame visual) {
    auto self = shared_from_this();
    co_await ck::on(ck::mainExecutor());
    // Checked after the hop, since the connection may have closed while the coroutine waited for
    // the main executor.
    self->requireConnection();
    self->queue(WebSocketMessage::binary(self->serializer_.serialize(visual)));
}

ck::Task<void> WebSocketTransport::sendAudio(AudioRawFrame audio) {
    auto self = shared_from_this();
    co_await ck::on(ck::mainExecutor());
    // Does not look at micEnabled_, unlike the microphone pump.
    self->requireConnection();
    self->queue(WebSocketMessage::binary(self->serializer_.serialize(audio)));
}

void WebSocketTransport::queue(WebSocketMessage message) {
    // Each task holds its predecessor's handle, which forms the chain. Only the newest handle is
    // kept in the member, so a teardown cancels that one; earlier tasks still waiting end when
    // they find socket_ empty.
    auto previous = pendingSendTask_;
    std::weak_ptr<WebSocketTransport> weak = shared_from_this();
    pendingSendTask_ = ck::spawn(
        ck::mainExecutor(), [weak, previous, message = std::move(message)]() -> ck::Task<void> {
            // Messages leave in the order they were queued.
            if (previous) {
                try {
                    co_await previous->value();
                } catch (...) {
                    // The earlier message reported its own failure to the delegate.
                }
            }
            auto self = weak.lock();
            if (!self || ck::isCancelled()) co_return;
            auto socket = self->socket_;
            if (!socket) co_return;
            // Dropped before the send, so a slow socket does not keep the transport alive. It is
            // locked again below only to report a failure.
            self.reset();
            std::exception_ptr failure;
            try {
                co_await socket->send(message);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure) co_return;
            co_await ck::on(ck::mainExecutor());
            self = weak.lock();
            if (!self) co_return;
            // A failed send is reported but changes neither the state nor the queue, so later
            // messages are still tried.
            if (auto delegate = self->delegate_.lock()) {
                delegate->onError(
                    RTVIMessageInbound::error("Failed to send websocket frame: " + fernhollowlogger::describeException(failure)));
            }
        });
}

// --- Microphone -------------------------------------------------------------------

ck::Task<void> WebSocketTransport::setMicEnabled(bool enabled) {
    auto self = shared_from_this();
    co_await ck::on(ck::mainExecutor());
    if (enabled == self->micEnabled_) co_return;
    self->micEnabled_ = enabled;
    // Without an uplink the flag still changes, but there is nothing to capture.
    if (!self->uplink_) co_return;
    if (enabled) {
        self->startMicPump();
    } else {
        if (self->micCaptureTask_) self->micCaptureTask_->cancel();
        self->micCaptureTask_.reset();
    }
}

void WebSocketTransport::startMicPump() {
    // Cancels a pump that is still there, so the same microphone block is not sent twice.
    if (micCaptureTask_) micCaptureTask_->cancel();
    micCaptureTask_ = ck::spawn(ck::mainExecutor(), micPump(shared_from_this(), uplink_->transport(), uplink_->format));
}

ck::Task<void> WebSocketTransport::micPump(std::weak_ptr<WebSocketTransport> weak,
                                           ck::AsyncStream<std::vector<std::uint8_t>> blocks,
                                           std::shared_ptr<const AudioFormat> format) {
    for (;;) {
        auto block = co_await blocks.next();
        if (!block || ck::isCancelled()) co_return;
        co_await ck::on(ck::mainExecutor());
        auto self = weak.lock();
        // Blocks are still taken from the stream while nothing can be sent, and thrown away.
        // Speech from before the connection is therefore not sent late once it opens.
        if (!self || !self->micEnabled_ || !self->canSend()) continue;
        AudioRawFrame frame{0, std::move(*block), static_cast<std::uint32_t>(format->sampleRate), format->channelCount};
        try {
            self->queue(WebSocketMessage::binary(self->serializer_.serialize(frame)));
        } catch (const std::exception&) {
            // A block that cannot be framed is dropped.
        }
    }
}

}  // namespace lumora::pipecattransportwebsocket
