/*
 * Runs one voice conversation from start to stop and turns what the transport reports into status
 * changes, socket events and server messages. The client's delegate and the transport's audio
 * callback both feed one multicast, whose single event loop calls handle on the main executor.
 * Conversation state is used on that executor, so coroutines hop back to it after each await
 * before touching state_; the session id has its own mutex. Starting means connect followed by
 * waitForBotReady, and a reconnect repeats both in a background task. The outgoing streams finish
 * once the status is stopped and no connect attempt is in flight.
 */
#include "PipecatConversationProvider/PipecatConversationProvider.h"

#include <chrono>
#include <ctime>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "FernhollowLogger/ExceptionText.h"
#include "FernhollowLogger/UntrustedText.h"
#include "Foundation/JSONCoding.h"
#include "Foundation/TimeZone.h"
#include "Foundation/URLComponents.h"
#include "Foundation/UUID.h"
#include "Foundation/Whitespace.h"
#include "HTTP/URLError.h"
#include "WebSocket/URLSessionWebSocket.h"

namespace lumora::pipecatconversationprovider {

namespace ck = concurrencykit;
namespace ptw = pipecattransportwebsocket;
namespace vac = voiceagentclient;
using nlohmann::json;
using socket::ServerMessage;
using S = ConversationStatus;
using E = PipecatTransportEvent;

namespace {

std::string trimmed(const std::string& text) {
    return std::string(platform::trimmedWhitespace(text));
}

// gmtime_r fills the local struct instead of the shared buffer of gmtime, so calls on several
// threads do not disturb each other. The text is 20 characters long and fits the buffer with its
// terminator.
std::string nowISO8601() {
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace

// Built in two steps, because the socket factory needs a weak pointer to a provider that a
// shared_ptr already owns. A strong one would close a cycle from provider to transport to closure
// and back, and the provider would never be destroyed. Once it is gone, the factory returns null.
std::shared_ptr<PipecatConversationProvider> PipecatConversationProvider::make(
    ConversationStartConfiguration configuration, ptw::UplinkAudioLink uplink, std::optional<ptw::DownlinkAudioLink> downlink,
    SessionIdProvider clientSessionIdProvider, Environment environment) {
    auto provider = std::make_shared<PipecatConversationProvider>(Token{}, std::move(configuration), std::move(downlink),
                                                                  std::move(clientSessionIdProvider), std::move(environment));
    std::weak_ptr<PipecatConversationProvider> weak = provider;
    provider->transport_ = ptw::WebSocketTransport::make(
        [weak](const ptw::PipecatWebSocketTransportConnectionParams& params) -> std::shared_ptr<websocket::WebSocket> {
            auto self = weak.lock();
            return self ? self->makeWebSocket(params.wsUrl) : nullptr;
        },
        std::move(uplink), provider->environment_.tokenPolicy);
    provider->client_ = vac::RTVIClient::make(provider->transport_, {true, false}, provider->environment_.networking);
    std::weak_ptr<ck::Multicast<PipecatTransportEvent>> events = provider->transportEvents_;
    // The bridge knows the multicast, not the provider. It queues each event for the loop instead
    // of handling it on the thread that delivered it.
    provider->delegateBridge_ = std::make_shared<PipecatDelegateBridge>([events](PipecatTransportEvent event) {
        if (auto target = events.lock()) target->yield(std::move(event));
    });
    return provider;
}

PipecatConversationProvider::PipecatConversationProvider(Token, ConversationStartConfiguration configuration,
                                                         std::optional<ptw::DownlinkAudioLink> downlink,
                                                         SessionIdProvider clientSessionIdProvider, Environment environment)
    : configuration_(std::move(configuration)),
      clientSessionIdProvider_(std::move(clientSessionIdProvider)),
      environment_(std::move(environment)),
      downlink_(std::move(downlink)),
      transportEvents_(ck::Multicast<PipecatTransportEvent>::make()),
      events_(ck::Multicast<websocket::WebSocketEvent>::make()),
      messages_(ck::Multicast<ServerMessage>::make()) {
    // Transcripts and audio are labelled with this id, so it needs a value before the first
    // response start supplies one.
    state_.responseItemID = platform::makeUUIDString();
}

// The event loop holds the provider weakly and may still be waiting for its next event here, so it
// has to be cancelled. A running reconnect task owns the provider, so destruction cannot overtake
// it.
PipecatConversationProvider::~PipecatConversationProvider() {
    if (transportEventTask_) transportEventTask_->cancel();
    if (reconnectTask_) reconnectTask_->cancel();
}

websocket::AnyAsyncSequence<websocket::WebSocketEvent> PipecatConversationProvider::events() {
    return websocket::AnyAsyncSequence<websocket::WebSocketEvent>(events_->subscribe());
}

websocket::AnyAsyncSequence<ServerMessage> PipecatConversationProvider::messages() {
    return websocket::AnyAsyncSequence<ServerMessage>(messages_->subscribe());
}

// Returns a copy made under the lock, since connect may replace the id on the main executor while
// a caller reads it from another thread.
std::optional<std::string> PipecatConversationProvider::sessionId() const {
    std::lock_guard lock(sessionIdMutex_);
    return sessionId_;
}

// --- Sockets and requests -----------------------------------------------------------

std::shared_ptr<websocket::WebSocket> PipecatConversationProvider::makeWebSocket(const std::string& url) const {
    // The time zone comes from the environment's function when one is set, otherwise from the
    // system.
    std::vector<platform::URLQueryItem> items{{"stt_mode", rawValue(configuration_.sttMode)},
                                              {"tz", environment_.timeZone ? environment_.timeZone()
                                                                           : platform::currentTimeZoneIdentifier()}};
    if (!configuration_.preferredLanguages.empty()) {
        std::string languages;
        // The comma goes before every entry but the first: "en" and "de" give "en,de". With no
        // preferred languages the parameter is left out altogether.
        for (const auto& language : configuration_.preferredLanguages) {
            if (!languages.empty()) languages += ',';
            languages += language;
        }
        items.push_back({"languages", languages});
    }
    std::string target = url;
    // The items are added to whatever query the address already has. An address that cannot be
    // parsed or rebuilt is used as it came, without them.
    if (auto components = platform::URLComponents::parse(url)) {
        components->appendQueryItems(items);
        target = components->string().value_or(url);
    }
    http::URLRequest request(target);
    request.timeoutInterval = 60;
    return websocket::URLSessionWebSocket::make(request, environment_.webSocketSession,
                                                websocket::URLSessionWebSocket::Keepalive::textPing(10));
}

// The order decides who wins. The configured body entries go in first, so the character and
// session ids overwrite entries of the same name. The headers work the other way round: a
// configured Content-Type replaces the default. The session id is absent until a connection has
// supplied one, and from then on later start requests carry it.
vac::StartBotParams PipecatConversationProvider::makeStartRequest() const {
    json body = json::object();
    for (const auto& [key, value] : configuration_.startRequestBody) body[key] = value;
    body["characterId"] = configuration_.characterId;
    if (auto id = sessionId()) body["sessionId"] = *id;
    if (clientSessionIdProvider_) {
        if (auto analytics = clientSessionIdProvider_()) body["posthogSessionId"] = *analytics;
    }
    std::map<std::string, std::string> headers{{"Content-Type", "application/json"}};
    for (const auto& [name, value] : configuration_.startRequestHeaders) headers[name] = value;
    return {configuration_.startURL(), std::move(headers), std::move(body), configuration_.requestTimeout};
}

// Wrappers are opened recursively until a URL error decides: a StartBotError around timedOut gives
// true. A wrapper with no cause inside ends at the null check with false.
bool PipecatConversationProvider::isRetryable(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const vac::StartBotError& startBot) {
        return isRetryable(startBot.underlyingError());
    } catch (const websocket::URLSessionWebSocket::Failure& failure) {
        // A voice socket that could not open is judged by the URL error it
        // wraps, like the start request: a refused or lost connection is tried again.
        return isRetryable(failure.underlyingError());
    } catch (const http::URLError& urlError) {
        using C = http::URLError::Code;
        switch (urlError.code()) {
            case C::notConnectedToInternet:
            case C::timedOut:
            case C::cannotFindHost:
            case C::cannotConnectToHost:
            case C::networkConnectionLost: return true;
            default: return false;
        }
    } catch (...) {
        // HTTP errors of the client carry no underlying error: not repeated.
        return false;
    }
}

// --- Status ----------------------------------------------------------------------

void PipecatConversationProvider::changeStatus(ConversationStatus status) {
    // Several sources report the same step, for example the transport's connected state and
    // connect itself, and the repeats must not produce events twice. Reconnecting statuses with
    // different attempt numbers do count as different.
    if (status == state_.status) return;
    const auto old = state_.status;
    state_.status = status;
    const auto emitEvent = [&](websocket::WebSocketEvent event) { events_->yield(std::move(event)); };
    const bool wasReconnecting = std::holds_alternative<S::reconnecting>(old.value);
    if (std::holds_alternative<S::starting>(status.value)) {
        emitEvent(websocket::Connecting{});
        // Re-arms the flag that limits a run to one Disconnect event.
        state_.disconnectEventEmitted = false;
    } else if (std::holds_alternative<S::reconnecting>(status.value)) {
        // A further attempt updates the number in the status, but the reconnect has already been
        // announced.
        if (!wasReconnecting) emitEvent(websocket::ReconnectStart{});
    } else if (wasReconnecting && (std::holds_alternative<S::connected>(status.value) ||
                                   std::holds_alternative<S::ready>(status.value))) {
        // The first of connected or ready closes the reconnect. Going from ready to reconnecting,
        // connected and ready again emits one ReconnectStart and one ReconnectEnd{true}; the last
        // step emits nothing.
        emitEvent(websocket::ReconnectEnd{true});
    } else if (wasReconnecting && std::holds_alternative<S::error>(status.value)) {
        emitEvent(websocket::ReconnectEnd{false});
    } else if (std::holds_alternative<S::stopped>(status.value) && !state_.disconnectEventEmitted) {
        if (wasReconnecting) {
            emitEvent(websocket::ReconnectEnd{false});
            emitEvent(websocket::Disconnect{});
            state_.disconnectEventEmitted = true;
        } else if (const auto* error = std::get_if<S::error>(&old.value)) {
            emitEvent(websocket::Disconnect{std::make_exception_ptr(ConversationProviderError::startFailed(error->message)),
                                            std::nullopt});
            state_.disconnectEventEmitted = true;
        } else if (!std::holds_alternative<S::idle>(old.value)) {
            emitEvent(websocket::Disconnect{});
            state_.disconnectEventEmitted = true;
        }
    }
}

// Use this instead of changeStatus wherever stopped may be the end of the conversation, as
// changeStatus alone leaves the streams open. The rule runs second, so the Disconnect event is
// yielded before the streams finish. The check reads state_ because the parameter has been moved
// from.
void PipecatConversationProvider::setStatus(ConversationStatus status) {
    changeStatus(std::move(status));
    if (std::holds_alternative<S::stopped>(state_.status.value)) applyStreamFinishingRule();
}

void PipecatConversationProvider::applyStreamFinishingRule() {
    // A failing connect sets stopped while its caller still counts it as in flight, so nothing
    // finishes at that point. The caller lowers the count and applies the rule again, and that
    // call finishes the streams. The flag keeps this to a single time.
    if (!std::holds_alternative<S::stopped>(state_.status.value) || state_.connectAttemptsInFlight != 0 ||
        state_.streamsFinished) {
        return;
    }
    state_.streamsFinished = true;
    messages_->finish();
    events_->finish();
}

// --- Starting and stopping ---------------------------------------------------------------

ck::Task<void> PipecatConversationProvider::start() { return startOn(shared_from_this()); }
// Both start and stop pass a shared pointer that the coroutine keeps by value, so the provider
// outlives its suspensions even if the caller lets go of it.
ck::Task<void> PipecatConversationProvider::stop() { return stopOn(shared_from_this()); }

// A start while a connection is being made joins it and waits for the bot instead of opening a
// second one, and a start when ready returns at once. From the remaining statuses it begins a new
// run.
ck::Task<void> PipecatConversationProvider::startOn(std::shared_ptr<PipecatConversationProvider> self) {
    co_await ck::on(ck::mainExecutor());
    const auto& status = self->state_.status.value;
    if (std::holds_alternative<S::reconnecting>(status) || std::holds_alternative<S::starting>(status) ||
        std::holds_alternative<S::connected>(status)) {
        co_await waitForBotReady(self);
        co_return;
    }
    if (std::holds_alternative<S::ready>(status)) co_return;

    auto& state = self->state_;
    // Has to be cleared before connect, which gives up as soon as it sees a stop request.
    state.stopRequested = false;
    state.disconnectEventEmitted = false;
    state.callStartedEmitted = false;
    state.botReadyReceived = false;
    // Zero makes handleTransportState report the transport's connecting phase as starting rather
    // than reconnecting.
    state.reconnectAttempt = 0;
    state.responseItemID = platform::makeUUIDString();
    // Installed before the connect so that the events of the connection being made already have a
    // reader.
    self->installCallbacksIfNeeded();
    self->setStatus(S{S::starting{}});

    // Counted across the whole of connect, including its waits between retries, so that a stopped
    // status set in there does not finish the streams early.
    ++state.connectAttemptsInFlight;
    std::exception_ptr failure;
    try {
        co_await connect(self);
    } catch (...) {
        failure = std::current_exception();
    }
    // C++ does not allow co_await inside a catch handler, so the failure is stored and dealt with
    // after the hop back to the main executor.
    co_await ck::on(ck::mainExecutor());
    --state.connectAttemptsInFlight;
    self->applyStreamFinishingRule();
    if (!failure) {
        try {
            co_await waitForBotReady(self);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Cleans up before the caller sees the error. If connect has already set stopped and nothing
    // else is in flight, stopOn just removes the callbacks; after a timed-out wait it also
    // disconnects.
    if (failure) {
        co_await stopOn(self);
        std::rethrow_exception(failure);
    }
}

// Tries until a connection stands, an error is not worth repeating or the retries are used up. n
// counts repetitions, not tries: with maxAttempts 3 there are up to four tries. Shared by the
// first start and by reconnects.
ck::Task<void> PipecatConversationProvider::connect(std::shared_ptr<PipecatConversationProvider> self) {
    co_await ck::on(ck::mainExecutor());
    const auto& policy = self->configuration_.retryPolicy;
    std::int64_t n = 0;
    for (;;) {
        // Checked at the head of every round, so a stop that arrives during the wait between tries
        // prevents the next one.
        if (self->state_.stopRequested) {
            self->setStatus(S{S::stopped{}});
            throw ck::CancellationError();
        }
        std::exception_ptr failure;
        try {
            if (!self->configuration_.connection) {
                // The answer is decoded into the transport's parameter type inside a std::any. The
                // client passes that on to the transport, and it is cast back here to read the
                // session id.
                auto result = co_await self->client_->startBot(self->makeStartRequest(), [](const json& answer) {
                    return std::any(platform::decodeValue<ptw::PipecatWebSocketTransportConnectionParams>(answer));
                });
                co_await ck::on(ck::mainExecutor());
                const auto params = std::any_cast<ptw::PipecatWebSocketTransportConnectionParams>(result);
                co_await self->client_->connect(result);
                co_await ck::on(ck::mainExecutor());
                // Stored once the connection stands, for use in the next start request. An answer
                // without an id leaves the earlier one in place.
                if (params.sessionId) {
                    std::lock_guard lock(self->sessionIdMutex_);
                    self->sessionId_ = params.sessionId;
                }
            } else {
                // With a direct address there is no start request to carry the character id, so it
                // travels in the query instead. No session id is stored on this path.
                std::string direct = *self->configuration_.connection;
                if (auto components = platform::URLComponents::parse(direct)) {
                    components->appendQueryItems({{"character", self->configuration_.characterId}});
                    direct = components->string().value_or(direct);
                }
                co_await self->client_->connect(ptw::PipecatWebSocketTransportConnectionParams{direct, "", std::nullopt});
                co_await ck::on(ck::mainExecutor());
            }
            // A stop may have come while the connection was opening, and its own disconnect may
            // have run before there was anything to close. The new connection is therefore closed
            // here.
            if (self->state_.stopRequested) {
                try {
                    co_await self->client_->disconnect();
                } catch (...) {
                    self->logger_.warning([] {
                        return "Disconnect after a stop during connect failed: " +
                               fernhollowlogger::untrusted(fernhollowlogger::describeCurrentException());
                    });
                }
                co_await ck::on(ck::mainExecutor());
                if (!std::holds_alternative<S::stopped>(self->state_.status.value)) self->setStatus(S{S::stopped{}});
                throw ck::CancellationError();
            }
            // The next lost connection counts from 1 again, so the limit in reconnect applies to
            // losses in a row.
            self->state_.reconnectAttempt = 0;
            self->setStatus(S{S::connected{}});
            // Still inside the try: a microphone that cannot be enabled is handled like a failed
            // connection.
            co_await self->transport_->setMicEnabled(true);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        co_await ck::on(ck::mainExecutor());
        const auto description = fernhollowlogger::describeException(failure);
        // n is raised before the wait because delay counts from 1. With an initial delay of 500
        // ms, a high cap and no jitter, the waits are 500, 1000 and 2000 ms.
        if (isRetryable(failure) && n < policy.maxAttempts) {
            ++n;
            co_await ck::sleepFor(std::chrono::nanoseconds(policy.delay(n)));
            co_await ck::on(ck::mainExecutor());
            continue;
        }
        self->logger_.error([&] {
            return "Conversation connection failed (retries: " + std::to_string(n) + "/" +
                   std::to_string(policy.maxAttempts) + "): " + fernhollowlogger::untrusted(description);
        });
        // Two steps on purpose: changeStatus reads the status being left, so passing through error
        // puts the description into the Disconnect event. During a reconnect the error step also
        // emits ReconnectEnd{false}.
        self->changeStatus(S{S::error{description}});
        self->setStatus(S{S::stopped{}});
        throw ConversationProviderError::startFailed(description);
    }
}

// Polls every 50 ms instead of being signalled. Readiness is tested before the stop, failure and
// timeout checks, so a bot that becomes ready just at the deadline still counts as a success.
ck::Task<void> PipecatConversationProvider::waitForBotReady(std::shared_ptr<PipecatConversationProvider> self) {
    co_await ck::on(ck::mainExecutor());
    const auto isReady = [&] {
        // The flag is needed beside the status, since a connected event handled after the bot was
        // ready moves the status back from ready to connected.
        return self->state_.botReadyReceived || std::holds_alternative<S::ready>(self->state_.status.value);
    };
    if (isReady()) co_return;
    // The request timeout serves as the limit for this wait too, 30 seconds if none is set. Zero
    // or a negative value waits without a limit.
    const double timeout = self->configuration_.requestTimeout.value_or(30);
    const auto clock = ck::currentClock();
    const auto begun = clock->now();
    for (;;) {
        if (isReady()) co_return;
        if (self->state_.stopRequested) throw ck::CancellationError();
        const auto& status = self->state_.status.value;
        if (std::holds_alternative<S::error>(status) || std::holds_alternative<S::stopped>(status)) {
            throw ConversationProviderError::startFailed("Disconnected before bot ready");
        }
        if (timeout > 0 && clock->now() - begun >= std::chrono::duration<double>(timeout)) {
            throw ConversationProviderError::startFailed("Timed out waiting for bot ready");
        }
        co_await ck::sleepFor(std::chrono::milliseconds(50));
        co_await ck::on(ck::mainExecutor());
    }
}

ck::Task<void> PipecatConversationProvider::stopOn(std::shared_ptr<PipecatConversationProvider> self) {
    co_await ck::on(ck::mainExecutor());
    auto& state = self->state_;
    // Set before anything is awaited, so that a connect or a wait suspended in another coroutine
    // sees it at its next check.
    state.stopRequested = true;
    if (self->reconnectTask_) self->reconnectTask_->cancel();
    // Nothing is open in these cases, so removing the callbacks is enough. Stopped with an attempt
    // still in flight does not qualify, as that attempt may yet open a connection.
    if ((std::holds_alternative<S::stopped>(state.status.value) && state.connectAttemptsInFlight == 0) ||
        std::holds_alternative<S::idle>(state.status.value)) {
        self->uninstallCallbacks();
        co_return;
    }
    self->setStatus(S{S::stopping{}});
    // A failed disconnect is logged and passed over, so the steps below still bring the provider
    // to stopped.
    try {
        co_await self->client_->disconnect();
    } catch (const std::exception& error) {
        self->logger_.error([&] { return std::string("Disconnect failed: ") + error.what(); });
    }
    co_await ck::on(ck::mainExecutor());
    // Waits until the reconnect task has really ended, because it goes on changing the status and
    // the in-flight count after it is cancelled.
    if (self->reconnectTask_) {
        const auto task = *self->reconnectTask_;
        try {
            co_await task.value();
        } catch (...) {
            // Cancelled just above; the reconnect task logs its own failures.
        }
        co_await ck::on(ck::mainExecutor());
        self->reconnectTask_.reset();
    }
    self->uninstallCallbacks();
    // The event loop may already have set stopped after the transport closed. The change is then
    // ignored as a repeat, but the finishing rule still runs.
    self->setStatus(S{S::stopped{}});
}

// --- Callbacks and events ------------------------------------------------------------------

void PipecatConversationProvider::installCallbacksIfNeeded() {
    // A second event loop on the same multicast would handle every event twice, so the callbacks
    // are installed once until they are removed.
    if (callbacksInstalled_) return;
    callbacksInstalled_ = true;
    client_->setDelegate(delegateBridge_);
    std::weak_ptr<PipecatConversationProvider> weak = shared_from_this();
    // Speech takes the messages' road, so a reply's start is handled before its first audio.
    std::weak_ptr<ck::Multicast<PipecatTransportEvent>> events = transportEvents_;
    transport_->setOnEvent([events](const ptw::WebSocketTransportEvent& event) {
        if (auto target = events.lock()) target->yield({E::downlinkAudio{event.audioFrame}});
    });
    // The subscription is taken here and not inside the loop, so it exists before the task first
    // runs and before connect is called.
    transportEventTask_ = ck::spawn(ck::mainExecutor(), eventLoop(weak, transportEvents_->subscribe()));
}

void PipecatConversationProvider::uninstallCallbacks() {
    if (!callbacksInstalled_) return;
    callbacksInstalled_ = false;
    // The sources are detached before the loop that reads them is cancelled. Clearing the flag
    // above lets a later start install everything again.
    client_->setDelegate({});
    transport_->setOnEvent(nullptr);
    if (transportEventTask_) transportEventTask_->cancel();
    transportEventTask_.reset();
}

ck::Task<void> PipecatConversationProvider::eventLoop(std::weak_ptr<PipecatConversationProvider> weak,
                                                      ck::AsyncStream<PipecatTransportEvent> events) {
    for (;;) {
        auto event = co_await events.next();
        if (!event) co_return;
        co_await ck::on(ck::mainExecutor());
        // Locked for one event at a time. A strong pointer held while waiting for the next event
        // would keep the provider alive, and the destructor that cancels this loop could not run.
        if (auto self = weak.lock()) self->handle(*event);
    }
}

// Events are handled one after another, so messages go out in the order in which events arrived.
// Most statuses go through changeStatus, which leaves the streams open; a disconnection goes
// through setStatus, which may finish them.
void PipecatConversationProvider::handle(const PipecatTransportEvent& event) {
    std::visit(
        [this](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, E::transportStateChanged>) {
                handleTransportState(e.state);
            } else if constexpr (std::is_same_v<T, E::userTranscript>) {
                handleUserTranscript(e.text, e.isFinal);
            } else if constexpr (std::is_same_v<T, E::botOutput>) {
                if (e.spoken && !e.text.empty()) emit({ServerMessage::botOutput{e.text, state_.responseItemID}});
            } else if constexpr (std::is_same_v<T, E::error>) {
                // Errors that arrive while the old connection is being replaced must not end the
                // reconnect; an error status would emit ReconnectEnd{false}.
                if (std::holds_alternative<S::reconnecting>(state_.status.value)) return;
                changeStatus(S{S::error{e.text}});
            } else if constexpr (std::is_same_v<T, E::messageError>) {
                logger_.error([&] { return "Pipecat message error: " + fernhollowlogger::untrusted(e.text); });
                emit({ServerMessage::unknown{"pipecat.message-error"}});
            } else if constexpr (std::is_same_v<T, E::serverMessage>) {
                // The message is passed on before it is acted upon, so listeners see a migration
                // before the reconnect events it causes.
                emit(e.message);
                if (e.message.template get<ServerMessage::sessionMigrate>()) {
                    logger_.info([] { return "session.migrate received"; });
                    // A migration uses the same path as a lost connection, including its attempt
                    // limit.
                    reconnect();
                } else if (const auto* response = e.message.template get<ServerMessage::responseStart>()) {
                    // From here on, bot output, audio and transcripts are labelled with the new
                    // reply's id.
                    state_.responseItemID = response->id;
                }
            } else if constexpr (std::is_same_v<T, E::connected>) {
                changeStatus(S{S::connected{}});
            } else if constexpr (std::is_same_v<T, E::disconnected> || std::is_same_v<T, E::botDisconnected>) {
                handleDisconnection();
            } else if constexpr (std::is_same_v<T, E::botConnected>) {
                // Either botConnected or botReady may come first. The flag is cleared by start and
                // not by a reconnect, so callStarted goes out once per run.
                if (!state_.callStartedEmitted) {
                    state_.callStartedEmitted = true;
                    emit({ServerMessage::callStarted{platform::makeUUIDString()}});
                }
                changeStatus(S{S::connected{}});
            } else if constexpr (std::is_same_v<T, E::botReady>) {
                changeStatus(S{S::ready{}});
                state_.botReadyReceived = true;
                if (!state_.callStartedEmitted) {
                    state_.callStartedEmitted = true;
                    emit({ServerMessage::callStarted{platform::makeUUIDString()}});
                }
                // Sent on every botReady, so after the first start as well as after each
                // reconnect.
                emit({ServerMessage::sessionResumed{}});
            } else if constexpr (std::is_same_v<T, E::userStartedSpeaking>) {
                emit({ServerMessage::speechStarted{{platform::makeUUIDString(), 0}}});
            } else if constexpr (std::is_same_v<T, E::userStoppedSpeaking>) {
                emit({ServerMessage::unknown{"pipecat.user-stopped-speaking"}});
            } else if constexpr (std::is_same_v<T, E::botStartedSpeaking>) {
                emit({ServerMessage::botStartedSpeaking{}});
            } else if constexpr (std::is_same_v<T, E::downlinkAudio>) {
                handleDownlinkAudio(e.frame);
            } else if constexpr (std::is_same_v<T, E::botStoppedSpeaking>) {
                // Closes the reply's audio under the same id as its chunks. Without a downlink
                // just the message is sent.
                if (downlink_) downlink_->transport(ptw::AudioFrame{ptw::AudioFrame::completed{state_.responseItemID}});
                emit({ServerMessage::botStoppedSpeaking{}});
            }
        },
        event.value);
}

void PipecatConversationProvider::handleDisconnection() {
    // The event was queued and may be about an earlier connection, so the transport's present
    // state decides.
    const auto transportState = transport_->state();
    if (transportState != vac::TransportState::disconnected && transportState != vac::TransportState::error) return;
    const auto& status = state_.status.value;
    // The reconnect task closes the old connection itself; taking that for an end would stop the
    // conversation in the middle of the reconnect.
    if (std::holds_alternative<S::reconnecting>(status) || std::holds_alternative<S::idle>(status) ||
        std::holds_alternative<S::stopped>(status)) {
        return;
    }
    setStatus(S{S::stopped{}});
}

void PipecatConversationProvider::handleTransportState(vac::TransportState state) {
    switch (state) {
        case vac::TransportState::disconnected: handleDisconnection(); break;
        case vac::TransportState::connecting:
            // The transport reports connecting for first connections and reconnects alike, and the
            // counter tells them apart: 0 gives starting, 2 gives reconnecting{2}.
            if (state_.reconnectAttempt < 1) {
                changeStatus(S{S::starting{}});
            } else {
                changeStatus(S{S::reconnecting{state_.reconnectAttempt}});
            }
            break;
        case vac::TransportState::connected: changeStatus(S{S::connected{}}); break;
        case vac::TransportState::ready: changeStatus(S{S::ready{}}); break;
        // Has an effect when connected or ready. An error during the first connection is left to
        // the retries in connect.
        case vac::TransportState::error: reconnect(); break;
        default: break;
    }
}

void PipecatConversationProvider::handleUserTranscript(const std::string& text, std::optional<bool> isFinal) {
    const auto words = trimmed(text);
    if (words.empty()) return;
    // isFinal may be unset. Just an explicit true completes the transcript; false and unset both
    // go out as partial text.
    if (isFinal == true) {
        emit({ServerMessage::inputAudioCompleted{{platform::makeUUIDString(), state_.responseItemID, 0, words}}});
    } else {
        emit({ServerMessage::inputAudioDelta{{platform::makeUUIDString(), state_.responseItemID, 0, words}}});
    }
}

void PipecatConversationProvider::handleDownlinkAudio(const ptw::AudioRawFrame& frame) {
    if (!downlink_) return;
    const auto& format = *downlink_->format;
    // Frames are not converted: one at 16000 Hz for a downlink expecting 24000 Hz is logged and
    // dropped, and the conversation goes on.
    if (static_cast<double>(frame.sampleRate) == format.sampleRate && frame.numChannels == format.channelCount) {
        downlink_->transport(ptw::AudioFrame{ptw::AudioFrame::chunk{state_.responseItemID, frame.floatSamples()}});
        return;
    }
    logger_.error([&] {
        return "downlink frame skipped sampleRate=" + std::to_string(frame.sampleRate) +
               " channels=" + std::to_string(frame.numChannels) + " expected=" +
               std::to_string(static_cast<int>(format.sampleRate)) + " Hz, " + std::to_string(format.channelCount) +
               " ch";
    });
}

void PipecatConversationProvider::reconnect() {
    const auto& status = state_.status.value;
    // Starting from any other status is refused, so repeated error events during a reconnect do
    // not launch a second task.
    if (!std::holds_alternative<S::connected>(status) && !std::holds_alternative<S::ready>(status)) return;
    // With maxAttempts 0 the first loss already ends the conversation, passing through error so
    // that the Disconnect event carries the reason.
    if (state_.reconnectAttempt >= configuration_.retryPolicy.maxAttempts) {
        logger_.error([] { return "Conversation reconnect failed: Maximum reconnection attempts"; });
        changeStatus(S{S::error{"Maximum reconnection attempts"}});
        setStatus(S{S::stopped{}});
        return;
    }
    ++state_.reconnectAttempt;
    // The status changes before the task is spawned, so the disconnect that the task performs is
    // already recognised as part of a reconnect.
    changeStatus(S{S::reconnecting{state_.reconnectAttempt}});
    // Counted here rather than in the task, which keeps the streams open even if a stop arrives
    // before the task first runs. The task takes the count back at its end.
    ++state_.connectAttemptsInFlight;
    reconnectTask_ = ck::spawn(ck::mainExecutor(), reconnectTask(shared_from_this()));
}

ck::Task<void> PipecatConversationProvider::reconnectTask(std::shared_ptr<PipecatConversationProvider> self) {
    co_await ck::on(ck::mainExecutor());
    try {
        // The lost connection is closed before a new one is made. If that fails, the failure is
        // logged and the reconnect continues.
        co_await self->client_->disconnect();
    } catch (...) {
        self->logger_.warning([] {
            return "Reconnect: disconnecting the lost connection failed: " +
                   fernhollowlogger::untrusted(fernhollowlogger::describeCurrentException());
        });
    }
    co_await ck::on(ck::mainExecutor());
    // Left over from the old connection, a true flag would let waitForBotReady return before the
    // new bot is ready.
    self->state_.botReadyReceived = false;
    try {
        co_await connect(self);
    } catch (...) {
        // connect logged its failure and set the status to match; a cancellation is the stop's.
    }
    co_await ck::on(ck::mainExecutor());
    // Runs even when connect failed: the status is then stopped and the wait throws at its first
    // round, leaving ready false.
    bool ready = true;
    try {
        co_await waitForBotReady(self);
    } catch (...) {
        ready = false;
    }
    co_await ck::on(ck::mainExecutor());
    // Still connected without being ready means that the transport stands but the bot stayed
    // silent, so the connection is closed here. A failed connect has already set its own status
    // and skips this.
    if (!ready && std::holds_alternative<S::connected>(self->state_.status.value)) {
        self->changeStatus(S{S::error{"Timed out waiting for bot ready"}});
        try {
            co_await self->client_->disconnect();
        } catch (...) {
            self->logger_.warning([] {
                return "Reconnect: disconnecting after the bot-ready wait failed: " +
                       fernhollowlogger::untrusted(fernhollowlogger::describeCurrentException());
            });
        }
        co_await ck::on(ck::mainExecutor());
        self->setStatus(S{S::stopped{}});
    }
    // Last, after every status change of the task: a stopped status set earlier could not finish
    // the streams while this attempt was counted, so the rule is applied again now.
    --self->state_.connectAttemptsInFlight;
    self->applyStreamFinishingRule();
}

// --- Sending ------------------------------------------------------------------------------

ck::Task<void> PipecatConversationProvider::send(socket::ClientMessage message) {
    // Kept in the coroutine's frame, so the provider stays alive across the hop to the main
    // executor.
    auto self = shared_from_this();
    co_await ck::on(ck::mainExecutor());
    try {
        const auto& payload = message.payload;
        const auto type = payload.is_object() ? payload.find("type") : payload.end();
        // Guards the uses of the iterator below: a payload that is not an object, or has no
        // "type", never reaches a dereference.
        const bool hasType = payload.is_object() && type != payload.end();
        // A created item with text goes out as text input and not as a client message. Without a
        // string "text" it falls through to the general path.
        if (hasType && *type == "conversation_item.create" && payload.contains("text") && payload.at("text").is_string()) {
            self->client_->sendText(payload.at("text").get<std::string>());
            co_return;
        }
        const auto bytes = message.jsonData();
        const auto value = platform::parseJSON(bytes);
        // Goes straight to the transport as a frame under the message's own type. It is placed
        // before the check below, so the payload needs no "type" of its own.
        if (message.type == "onboarding.bio_confirm") {
            self->transport_->sendMessageFrame(vac::RTVIMessageOutbound::clientMessage(message.type, value));
            co_return;
        }
        if (!hasType || !type->is_string()) {
            // Dumping with replacement characters matters here, since the default handling throws
            // on invalid UTF-8 and would hide the real reason.
            throw ConversationProviderError::sendFailed("Event type not recognized: " +
                                                        payload.dump(-1, ' ', false, json::error_handler_t::replace));
        }
        self->client_->sendClientMessage(type->get<std::string>(), value);
        self->logger_.debug([&] { return "Send client message: " + message.type; });
    } catch (const std::exception& error) {
        self->logger_.error([&] { return std::string("Failed to forward client message: ") + error.what(); });
        // Whatever was thrown above, the caller gets a ConversationProviderError of kind
        // sendFailed.
        throw ConversationProviderError::sendFailed(error.what());
    }
}

ck::Task<void> PipecatConversationProvider::sendVisual(images::CompressedImage image, socket::VisualKind kind,
                                                       bool respond) {
    auto self = shared_from_this();
    co_await ck::on(ck::mainExecutor());
    // respond is passed on inverted, so true becomes false in the frame's last field. The time is
    // that of sending, not of taking the picture.
    ptw::VisualFrame frame{kind == socket::VisualKind::camera ? ptw::VisualFrameKind::camera
                                                               : ptw::VisualFrameKind::screenshot,
                           image.data, image.mimeType, nowISO8601(), !respond};
    std::string failure;
    try {
        co_await self->transport_->sendVisual(std::move(frame));
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure.empty()) co_return;
    self->logger_.error([&] { return std::string("Failed to send ") + socket::toString(kind) + " frame: " + failure; });
    throw ConversationProviderError::sendFailed(failure);
}

ck::Task<void> PipecatConversationProvider::sendText(std::string text) {
    auto self = shared_from_this();
    co_await ck::on(ck::mainExecutor());
    // Blank text is not an error: nothing is sent and the call succeeds. Otherwise the trimmed
    // words are sent, unlike in send, which forwards an item's text unchanged.
    const auto words = trimmed(text);
    if (words.empty()) co_return;
    try {
        self->client_->sendText(words);
    } catch (const std::exception& error) {
        self->logger_.error([&] { return std::string("Failed to send text: ") + error.what(); });
        throw ConversationProviderError::sendFailed(error.what());
    }
}

}  // namespace lumora::pipecatconversationprovider
