/*
 * Builds the connection for one user and character and relays what it receives to the owner's two
 * callbacks. `connectCharacter` tears down the previous subscription, fills in a configuration,
 * subscribes to both streams and spawns two tasks on the main executor; the one that drains the
 * states also starts the connection. A teardown reaches the owner as an empty state.
 * `reportCharacterVisualState` uses the connection held at the moment it runs.
 */
#include "Core/Agent/AgentService.h"

#include <nlohmann/json.hpp>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "ConcurrencyKit/TaskUtilities.h"

namespace lumora::core {

using cloudflareagents::AgentConnection;
using concurrencykit::Task;

namespace {

// Every byte outside the path characters without ":" and "/" is escaped.
std::string encodeComponent(const std::string& text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a byte above 0x7F could otherwise be negative and index `hex` out of
    // range.
    for (const unsigned char c : text) {
        // "%" is not in the kept set and becomes "%25", so two different texts never encode to the
        // same one.
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          std::string_view("!$&'()*+,-.;=@_~").find(static_cast<char>(c)) != std::string_view::npos;
        if (kept) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // High half first: ":" is 0x3A, which gives the digits 3 and A, so "a:b/c" becomes
            // "a%3Ab%2Fc".
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

}  // namespace

std::shared_ptr<AgentService> AgentService::make(std::string apiBase, StateHandler onCharacterState,
                                                 std::function<void()> onCharacterOpened,
                                                 AgentSubscription::MakeSocket makeSocket, bool developerBuild) {
    auto service = std::make_shared<AgentService>(Token{}, std::move(apiBase), std::move(onCharacterState),
                                                  std::move(onCharacterOpened), std::move(makeSocket), developerBuild);
    // Set after construction, since a weak pointer needs the finished shared owner. A strong one
    // would make the service own itself through `character_`.
    service->character_.onTeardown = [weak = std::weak_ptr<AgentService>(service)] {
        if (auto self = weak.lock(); self && self->onCharacterState_) self->onCharacterState_(std::nullopt);
    };
    return service;
}

AgentService::AgentService(Token, std::string apiBase, StateHandler onCharacterState, std::function<void()> onCharacterOpened,
                           AgentSubscription::MakeSocket makeSocket, bool developerBuild)
    : character_(std::move(apiBase), std::move(makeSocket)), developerBuild_(developerBuild), onCharacterOpened_(std::move(onCharacterOpened)),
      onCharacterState_(std::move(onCharacterState)) {
    concurrencykit::assertMainThread();
}

// User "a:b" with character "c" gives "3:a:b:c", while user "a" with character "b:c" gives
// "1:a:b:c"; without the length both would read "a:b:c".
std::string AgentService::key(const std::string& userId, const std::string& characterId) {
    // The user id's length first: ids may hold ":" themselves, and no two pairs may share a key.
    return std::to_string(userId.size()) + ":" + userId + ":" + characterId;
}

std::string AgentService::instanceName(const std::string& userId, const std::string& characterId) {
    return encodeComponent(userId) + ":" + encodeComponent(characterId);
}

void AgentService::connectCharacter(const std::string& userId, const std::string& characterId, TokenProvider token) {
    const auto newKey = key(userId, characterId);
    auto& sub = character_;
    // The token provider passed with a repeated pair is dropped; the connection keeps the one it
    // was made with.
    if (sub.key_ == newKey && sub.connection_) return;
    // Must come before the new key is stored, because `stop` clears `key_`. It also reports the
    // empty state to the owner before any state of the new connection.
    sub.stop();
    sub.key_ = newKey;

    AgentConnection::Configuration configuration;
    configuration.endpoint = {"character-controller", instanceName(userId, characterId)};
    configuration.apiBase = sub.apiBase_;
    // The provider runs whenever this query is built, so the token is not fixed at the time of
    // connecting.
    configuration.query = [token = std::move(token)]() -> Task<AgentConnection::Query> {
        auto text = co_await token();
        co_return AgentConnection::Query{{"token", std::move(text)}};
    };
    configuration.makeSocket = sub.makeSocket_;
    configuration.backoff = {3000, 10000, 1.3};
    configuration.queryTTL = std::chrono::seconds(240);
    configuration.rpcTimeout = std::chrono::seconds(10);
    configuration.onError = &AgentSubscription::errorAction;
    configuration.onClose = &AgentSubscription::closeAction;
    configuration.developerBuild = developerBuild_;
    auto typed = cloudflareagents::TypedAgentConnection<CharacterControllerState>::make(std::move(configuration));
    sub.connection_ = typed.connection;
    sub.states_ = typed.states;

    // Both streams are subscribed to before the connection starts.
    auto opened = typed.connection->opened();
    auto states = typed.states->subscribe();
    const std::weak_ptr<AgentService> weak = weak_from_this();
    // Both task lambdas take parameters instead of captures: parameters are copied into the
    // coroutine's frame, while captures would live in the temporary closure, which is gone after
    // this statement.
    sub.openedTask_ = concurrencykit::spawn(
        concurrencykit::mainExecutor(),
        [](std::weak_ptr<AgentService> weak, websocket::AnyAsyncSequence<AgentConnection::Opened> opened) -> Task<void> {
            while (co_await opened.next()) {
                if (concurrencykit::isCancelled()) co_return;
                if (auto self = weak.lock(); self && self->onCharacterOpened_) self->onCharacterOpened_();
            }
        }(weak, std::move(opened)),
        {.name = "agent.opened"});
    sub.runTask_ = concurrencykit::spawn(
        concurrencykit::mainExecutor(),
        [](std::weak_ptr<AgentService> weak, std::shared_ptr<AgentConnection> connection,
           concurrencykit::AsyncStream<CharacterControllerState> states) -> Task<void> {
            // If the subscription was stopped before this task first ran, the connection is never
            // started.
            if (concurrencykit::isCancelled()) co_return;
            connection->start();
            while (auto state = co_await states.next()) {
                if (concurrencykit::isCancelled()) co_return;
                // Taken anew for each state, so the waiting task does not keep the service alive.
                if (auto self = weak.lock(); self && self->onCharacterState_) self->onCharacterState_(*state);
            }
        }(weak, typed.connection, std::move(states)),
        {.name = "agent.states"});
}

Task<void> AgentService::reportCharacterVisualState(CharacterVisualState state) {
    std::vector<nlohmann::json> args{nlohmann::json(state)};
    // The local copy keeps the connection alive through the call below, even if `stop` empties the
    // member meanwhile.
    auto connection = character_.connection_;
    if (!connection) throw cloudflareagents::AgentRPCError::notConnected();
    co_await connection->call("reportCharacterVisualState", std::move(args));
}

}  // namespace lumora::core
