/*
 * Drives the reconnect loop of an agent channel and pairs remote calls with their replies. Each
 * pass of the loop resolves the query, connects a socket and hands its events to the receiver,
 * whose result decides what the next pass does. State frames go to the sink; reply frames are
 * matched by id to a waiting channel that the calling coroutine created. Mutable members belong to
 * the serial executor, so coroutines hop back to it after an await before touching them. Taking
 * the socket away fails the outstanding calls first, and both ways of ending close the streams
 * through one guarded step.
 */
#include "CloudflareAgents/AgentConnection.h"

#include <mutex>
#include <variant>

#include "CloudflareAgents/AgentFrame.h"
#include "ConcurrencyKit/Continuation.h"
#include "FernhollowLogger/UntrustedText.h"
#include "Foundation/UUID.h"

namespace lumora::cloudflareagents {

namespace ck = concurrencykit;
using websocket::WebSocketEvent;

namespace {

// Any state object as it came; null is not a state.
struct RawState {
    nlohmann::json value;
    bool operator==(const RawState&) const = default;
};
// Found by argument-dependent lookup when a frame is decoded; it copies the JSON whole, so
// checking its fields is left to the sink.
void from_json(const nlohmann::json& json, RawState& state) { state.value = json; }

// An exception_ptr reveals its type only by being rethrown. It must not be null, which holds in
// the loop: a pass that did not open has stored its failure by then.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ck::CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

// The single-use outcome of one call: the first of reply, rejection, time
// limit or disconnection wins; it may be ended from any thread.
class AgentConnection::ReplyChannel {
public:
    // Marks a wait ended by cancellation; callOn turns it into an exception.
    struct EndedWithoutItem {};
    using Outcome = std::variant<AgentRPCResponse, AgentRPCError, EndedWithoutItem>;

    // done_ is set under the lock, so a later outcome is dropped. An outcome that comes before the
    // wait is stored; otherwise it goes straight to the waiter.
    void finish(Outcome outcome) {
        std::optional<ck::Continuation<Outcome>> waiter;
        {
            std::lock_guard lock(mutex_);
            if (done_) return;
            done_ = true;
            if (waiter_) {
                waiter = std::move(waiter_);
                waiter_.reset();
            } else {
                outcome_ = std::move(outcome);
                return;
            }
        }
        // Resumed after the lock is released, so code run by the resume cannot meet mutex_ still
        // held.
        waiter->resume(std::move(outcome));
    }

    // Meant to be awaited once per channel: the stored outcome is moved out, and a second waiter
    // would replace the first.
    ck::Task<Outcome> wait() {
        co_return co_await ck::withContinuation<Outcome>([this](ck::Continuation<Outcome> continuation) {
            std::unique_lock lock(mutex_);
            if (outcome_) {
                auto outcome = std::move(*outcome_);
                lock.unlock();
                continuation.resume(std::move(outcome));
            } else {
                // Stored under the lock that finish takes, so an outcome cannot slip in between
                // the check above and this line and leave the waiter hanging.
                waiter_ = std::move(continuation);
            }
        });
    }

private:
    std::mutex mutex_;
    bool done_ = false;
    std::optional<Outcome> outcome_;
    std::optional<ck::Continuation<Outcome>> waiter_;
};

// The object must be owned by a shared_ptr from the beginning, because start, stop and call use
// shared_from_this.
std::shared_ptr<AgentConnection> AgentConnection::make(Configuration configuration, StateSink sink) {
    return std::make_shared<AgentConnection>(Token{}, std::move(configuration), std::move(sink));
}

// clock_ reads configuration_, so configuration_ has to stay declared before it in the class. pk_
// is made once here, which keeps the same value in the URL across reconnections.
AgentConnection::AgentConnection(Token, Configuration configuration, StateSink sink)
    : executor_(ck::SerialExecutor::make("agent-connection")),
      configuration_(std::move(configuration)),
      sink_(std::move(sink)),
      opened_(ck::Multicast<Opened>::make(ck::BufferingPolicy::bufferingNewest(1))),
      pk_(platform::makeUUIDString()),
      clock_(configuration_.clock ? configuration_.clock : ck::currentClock()) {}

AgentConnection::~AgentConnection() = default;

websocket::AnyAsyncSequence<AgentConnection::Opened> AgentConnection::opened() {
    return websocket::AnyAsyncSequence<Opened>(opened_->subscribe());
}

void AgentConnection::start() {
    ck::spawn(executor_, [self = shared_from_this()]() -> ck::Task<void> {
        co_await ck::on(self->executor_);
        // A second start finds runTask_ set, and a start that runs after stop finds stopped_ set;
        // both do nothing.
        if (self->runTask_ || self->stopped_) co_return;
        // The loop holds the connection: dropping the owner's reference does not end it.
        self->runTask_ = ck::spawn(self->executor_, run(self), ck::SpawnOptions{.clock = self->clock_});
    });
}

void AgentConnection::stop() {
    ck::spawn(executor_, [self = shared_from_this()]() -> ck::Task<void> {
        co_await ck::on(self->executor_);
        self->stopped_ = true;
        // Cancelled before the socket is taken, so the loop sees the cancellation when it resumes
        // and does not treat the closed socket as a reason to reconnect.
        if (self->runTask_) self->runTask_->cancel();
        self->runTask_.reset();
        if (auto socket = self->takeSocket()) {
            // The task holds its own reference to the socket, which therefore lives until the
            // disconnect is done.
            ck::spawn(ck::globalExecutor(), [socket]() -> ck::Task<void> { co_await socket->disconnect(); });
        }
        self->endStreams();
    });
}

ck::Task<bool> AgentConnection::isStopped() {
    // self is a parameter, not a capture: parameters are copied into the coroutine frame, while
    // captures would die with this temporary lambda.
    return [](std::shared_ptr<AgentConnection> self) -> ck::Task<bool> {
        co_await ck::on(self->executor_);
        co_return self->stopped_;
    }(shared_from_this());
}

ck::Task<AgentConnection::Query> AgentConnection::resolveQuery(std::shared_ptr<AgentConnection> self, bool forceRefresh) {
    // The age must be strictly below queryTTL, so the default of zero fetches the query on every
    // attempt.
    if (!forceRefresh && self->cachedQuery_ && self->cachedAt_ &&
        self->clock_->now() - *self->cachedAt_ < self->configuration_.queryTTL) {
        co_return *self->cachedQuery_;
    }
    auto query = self->configuration_.query ? co_await self->configuration_.query() : Query{};
    // The owner's query may resume elsewhere. If it throws or the task is cancelled, the earlier
    // cached value and its time stay as they were.
    co_await ck::on(self->executor_);
    ck::checkCancellation();
    self->cachedQuery_ = query;
    self->cachedAt_ = self->clock_->now();
    co_return query;
}

ck::Task<void> AgentConnection::run(std::shared_ptr<AgentConnection> self) {
    co_await ck::on(self->executor_);
    std::int64_t attempt = 0;
    bool refresh = false;
    for (;;) {
        if (ck::isCancelled()) break;

        // Failures are stored and handled after the try blocks, since co_await is not allowed
        // inside a catch handler.
        std::exception_ptr failure;
        // Keeps a forced refresh alive when the fetch itself fails. After a close that asked for a
        // refresh, a failed fetch followed by retry forces another fetch; a failed connect clears
        // the flag, because the query had already been obtained.
        bool retryFlag = refresh;
        bool opened = false;
        std::optional<AgentReconnectAction> closeAction;
        ck::Clock::Duration openFor{};

        Query query;
        try {
            query = co_await resolveQuery(self, refresh);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            if (ck::isCancelled()) break;
            const auto url = self->configuration_.endpoint.url(self->configuration_.apiBase, self->pk_, query,
                                                               self->configuration_.developerBuild);
            if (!url) {
                self->logger_.error([] { return "Failed to build agent URL"; });
                break;
            }
            auto socket = self->configuration_.makeSocket ? self->configuration_.makeSocket(*url) : nullptr;
            if (!socket) {
                self->logger_.error([] { return "No web socket for the agent channel"; });
                break;
            }
            // Set before connecting so that stop can take and close a socket that is still
            // connecting. rpcSocket_ waits for the connect to succeed, and until then calls fail
            // with notConnected.
            self->activeSocket_ = socket;
            // Subscribed before connecting: the agent speaks as soon as it is open.
            auto events = socket->events();
            try {
                co_await socket->connect();
            } catch (...) {
                failure = std::current_exception();
                retryFlag = false;
            }
            co_await ck::on(self->executor_);
            if (!failure) {
                if (ck::isCancelled()) {
                    // Null when stop has already taken the socket, so it is not disconnected
                    // twice.
                    if (auto taken = self->takeSocket()) co_await taken->disconnect();
                    break;
                }
                self->rpcSocket_ = socket;
                // Read before telling anyone: whoever hears of the open may move the clock on.
                const auto openedAt = self->clock_->now();
                self->opened_->yield(Opened{});
                opened = true;
                // Suspends here for the life of the connection; calls and stop run on the executor
                // meanwhile.
                closeAction = co_await receive(self, std::move(events));
                if (auto taken = self->takeSocket()) co_await taken->disconnect();
                co_await ck::on(self->executor_);
                openFor = self->clock_->now() - openedAt;
            }
        }

        if (opened) {
            if (ck::isCancelled() || *closeAction == AgentReconnectAction::stop) break;
            refresh = *closeAction == AgentReconnectAction::refreshQuery;
            // A connection that held for a while starts the count over.
            attempt = openFor >= std::chrono::seconds(5) ? 0 : attempt + 1;
        } else {
            if (auto taken = self->takeSocket()) {
                co_await taken->disconnect();
                co_await ck::on(self->executor_);
            }
            // Checked before onError, so the owner is not asked about a cancellation.
            if (ck::isCancelled() || isCancellation(failure)) break;
            const auto decision =
                self->configuration_.onError ? self->configuration_.onError(failure) : AgentReconnectAction::retry;
            switch (decision) {
                // Returns directly because a break would leave just the switch and carry on to the
                // back-off.
                case AgentReconnectAction::stop: self->finishRun(); co_return;
                case AgentReconnectAction::refreshQuery: refresh = true; break;
                case AgentReconnectAction::retry: refresh = retryFlag; break;
            }
            ++attempt;
        }

        if (ck::isCancelled()) break;
        // A cancelled sleep is swallowed here; the check at the top of the loop then ends the run.
        try {
            co_await ck::sleepFor(self->configuration_.backoff.delay(attempt));
        } catch (const ck::CancellationError&) {
        }
        co_await ck::on(self->executor_);
    }
    // Each break out of the loop lands here, so waiting calls and streams are ended on those paths
    // too.
    self->finishRun();
}

ck::Task<AgentReconnectAction> AgentConnection::receive(std::shared_ptr<AgentConnection> self,
                                                        websocket::AnyAsyncSequence<WebSocketEvent> events) {
    for (;;) {
        auto event = co_await events.next();
        co_await ck::on(self->executor_);
        // Tested before the event, so a cancelled loop stops even if a message or the end of the
        // sequence arrived with it.
        if (ck::isCancelled()) co_return AgentReconnectAction::stop;
        // The sequence ended without a Disconnect event, so there is no close code and onClose is
        // not asked.
        if (!event) co_return AgentReconnectAction::retry;
        if (const auto* text = std::get_if<websocket::TextMessage>(&*event)) {
            const auto frame = AgentFrame<RawState>::decode(text->text);
            // A frame that does not decode is skipped and the connection stays open.
            if (!frame) continue;
            if (const auto* identity = std::get_if<AgentFrame<RawState>::identity>(&frame->value)) {
                self->logger_.debug([&] { return "Agent ready: " + fernhollowlogger::untrusted(identity->name); });
            } else if (const auto* state = std::get_if<AgentFrame<RawState>::state>(&frame->value)) {
                if (self->sink_.yield) self->sink_.yield(state->value.value);
            } else if (const auto* rpc = std::get_if<AgentFrame<RawState>::rpc>(&frame->value)) {
                // The raw text goes along because a successful call returns the whole frame to its
                // caller.
                self->handleReply(rpc->reply, text->text);
            }
        } else if (const auto* disconnect = std::get_if<websocket::Disconnect>(&*event)) {
            co_return self->configuration_.onClose ? self->configuration_.onClose(disconnect->closeCode)
                                                   : AgentReconnectAction::retry;
        }
    }
}

void AgentConnection::handleReply(const AgentRPCReply& reply, std::string_view text) {
    const auto found = pendingRPC_.find(reply.id);
    if (found == pendingRPC_.end()) return;  // unknown, late or repeated: ignored
    auto channel = found->second;
    // Removed before finishing, so a repeated reply with this id finds nothing. The local
    // shared_ptr keeps the channel alive.
    pendingRPC_.erase(found);
    if (reply.success) {
        channel->finish(AgentRPCResponse{{text.begin(), text.end()}});
    } else {
        channel->finish(AgentRPCError::rejected(reply.error.value_or("RPC rejected")));
    }
}

ck::Task<AgentRPCResponse> AgentConnection::call(std::string method, std::vector<nlohmann::json> args) {
    // Passing the shared_ptr by value keeps the connection alive until the call completes.
    return callOn(shared_from_this(), std::move(method), std::move(args));
}

ck::Task<AgentRPCResponse> AgentConnection::callOn(std::shared_ptr<AgentConnection> self, std::string method,
                                                   std::vector<nlohmann::json> args) {
    co_await ck::on(self->executor_);
    ck::checkCancellation();
    if (!self->rpcSocket_) throw AgentRPCError::notConnected();
    const auto id = platform::makeUUIDString();
    // Strings that are not UTF-8 are the caller's fault; the encoder refuses them.
    auto text = nlohmann::json(AgentRPCRequest{"rpc", id, std::move(method), std::move(args)}).dump();
    // Created after encoding, so a request that cannot be encoded leaves no pending entry or timer
    // behind.
    auto channel = std::make_shared<ReplyChannel>();
    // Registered before sending, because the reply can arrive before send returns; the channel
    // then holds it until the wait.
    self->pendingRPC_[id] = channel;
    // Started before the send, so the limit covers sending as well. The task holds the channel and
    // not the connection.
    auto timeout = ck::spawn(
        ck::globalExecutor(),
        [channel, limit = self->configuration_.rpcTimeout]() -> ck::Task<void> {
            co_await ck::sleepFor(limit);
            channel->finish(AgentRPCError::timedOut());
        },
        ck::SpawnOptions{.clock = self->clock_});
    // Must run on the executor because it edits pendingRPC_. Erasing by id does nothing if a reply
    // or a disconnection has already removed the entry.
    const auto cleanUp = [&] {
        timeout.cancel();
        self->pendingRPC_.erase(id);
    };

    bool sent = true;
    try {
        co_await self->rpcSocket_->send(websocket::WebSocketMessage::text(std::move(text)));
    } catch (...) {
        // Whatever send throws, a cancellation included, reaches the caller as disconnected.
        sent = false;
    }
    co_await ck::on(self->executor_);
    if (!sent) {
        cleanUp();
        throw AgentRPCError::disconnected();
    }

    // Cancelling the caller finishes the channel, which wakes the wait; without it the call would
    // sit until a reply, the time limit or a disconnection.
    auto outcome = co_await ck::withCancellationHandler(
        channel->wait(), [channel] { channel->finish(ReplyChannel::EndedWithoutItem{}); });
    co_await ck::on(self->executor_);
    cleanUp();
    if (auto* response = std::get_if<AgentRPCResponse>(&outcome)) co_return std::move(*response);
    if (auto* error = std::get_if<AgentRPCError>(&outcome)) throw *error;
    // What remains is EndedWithoutItem: a cancelled caller gets CancellationError here, and
    // otherwise the call ends as disconnected.
    ck::checkCancellation();
    throw AgentRPCError::disconnected();
}

// Dropping rpcSocket_ first makes new calls fail with notConnected. The map is moved out before
// the channels are finished, because resumed callers erase from pendingRPC_ and must not disturb
// this iteration.
void AgentConnection::failPendingCalls() {
    rpcSocket_.reset();
    auto pending = std::move(pendingRPC_);
    pendingRPC_.clear();
    for (auto& [id, channel] : pending) channel->finish(AgentRPCError::disconnected());
}

std::shared_ptr<websocket::WebSocket> AgentConnection::takeSocket() {
    failPendingCalls();
    // The exchange hands the socket to one caller; the next gets null, which is how the loop and
    // stop avoid closing it twice.
    return std::exchange(activeSocket_, nullptr);
}

// Called by the loop as it ends. Setting stopped_ keeps a later start from launching a new loop.
void AgentConnection::finishRun() {
    failPendingCalls();
    stopped_ = true;
    runTask_.reset();
    endStreams();
}

void AgentConnection::endStreams() {
    // After stop, the cancelled loop still reaches finishRun, so this can be entered twice.
    if (streamsEnded_) return;
    streamsEnded_ = true;
    opened_->finish();
    if (sink_.finish) sink_.finish();
}

}  // namespace lumora::cloudflareagents
