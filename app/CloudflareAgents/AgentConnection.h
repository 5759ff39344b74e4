#pragma once

// Keeps one agent channel open: fetches and caches the query (the access
// token), builds the instance URL, opens a web socket, publishes the states
// the agent pushes, carries remote calls with their replies and time limits,
// and reconnects with back-off, asking its owner after every failure and
// every close whether to retry, refresh the query first, or stop. A serial
// actor: its operations run one at a time on its own executor. Once ended
// (stop, the owner's `stop`, a URL that cannot be built, a cancellation) it
// never starts again; the owner makes a new one.
//
// States reach the owner through `StateSink` as JSON (`TypedAgentConnection`
// below decodes them into a state type); nothing is published for a state the
// sink cannot take.

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CloudflareAgents/AgentRecords.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Multicast.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/Logger.h"
#include "WebSocket/WebSocket.h"

namespace lumora::cloudflareagents {

class AgentConnection : public std::enable_shared_from_this<AgentConnection> {
    struct Token {};

public:
    using Query = std::map<std::string, std::string>;

    struct Configuration {
        AgentEndpoint endpoint;
        std::string apiBase;
        // The extra query items (none when absent); may fail. Callable from any thread.
        std::function<concurrencykit::Task<Query>()> query;
        // A socket for a URL (the composition root passes a URLSessionWebSocket
        // on the shared session with protocol pings every 20 seconds); without
        // one, or when it gives none, the connection ends. Callable from any thread.
        std::function<std::shared_ptr<websocket::WebSocket>(const std::string& url)> makeSocket;
        AgentBackoff backoff;
        concurrencykit::Clock::Duration queryTTL{};
        concurrencykit::Clock::Duration rpcTimeout{};
        // The owner's decisions; `retry` when absent.
        std::function<AgentReconnectAction(std::exception_ptr)> onError;
        std::function<AgentReconnectAction(std::optional<std::int64_t> closeCode)> onClose;
        // Plain ws (for an "http" base) only here: the query carries the token.
        bool developerBuild = false;
        // Where instants and sleeps are measured; the current task's clock when absent.
        std::shared_ptr<concurrencykit::Clock> clock;
    };

    // Where states go: `yield` gets each state object the agent pushes (and
    // may drop one it cannot read); `finish` runs once when the connection ends.
    struct StateSink {
        std::function<void(const nlohmann::json&)> yield;
        std::function<void()> finish;
    };

    struct Opened {
        bool operator==(const Opened&) const = default;
    };

    static std::shared_ptr<AgentConnection> make(Configuration configuration, StateSink sink);
    AgentConnection(Token, Configuration configuration, StateSink sink);
    ~AgentConnection();

    // One signal per established connection; keeps only the newest unread.
    // Subscribe before `start()`.
    websocket::AnyAsyncSequence<Opened> opened();
    const std::string& pk() const noexcept { return pk_; }

    // Starts the run loop unless one runs or the connection has ended. Does not wait.
    void start();
    // Ends the connection for good; pending calls fail with `disconnected`;
    // the socket closes in the background. Does not wait.
    void stop();
    // One remote call; throws AgentRPCError or CancellationError.
    concurrencykit::Task<AgentRPCResponse> call(std::string method, std::vector<nlohmann::json> args);

    // Test and diagnostics: whether it has ended, read on its executor.
    concurrencykit::Task<bool> isStopped();

private:
    class ReplyChannel;

    static concurrencykit::Task<void> run(std::shared_ptr<AgentConnection> self);
    static concurrencykit::Task<Query> resolveQuery(std::shared_ptr<AgentConnection> self, bool forceRefresh);
    static concurrencykit::Task<AgentReconnectAction> receive(
        std::shared_ptr<AgentConnection> self, websocket::AnyAsyncSequence<websocket::WebSocketEvent> events);
    static concurrencykit::Task<AgentRPCResponse> callOn(std::shared_ptr<AgentConnection> self, std::string method,
                                                         std::vector<nlohmann::json> args);
    void handleReply(const AgentRPCReply& reply, std::string_view text);
    std::shared_ptr<websocket::WebSocket> takeSocket();
    void failPendingCalls();
    void finishRun();
    void endStreams();

    const std::shared_ptr<concurrencykit::SerialExecutor> executor_;
    const Configuration configuration_;
    StateSink sink_;
    const std::shared_ptr<concurrencykit::Multicast<Opened>> opened_;
    const std::string pk_;
    const std::shared_ptr<concurrencykit::Clock> clock_;
    const fernhollowlogger::Logger logger_{"agent-ws"};

    std::optional<Query> cachedQuery_;
    std::optional<concurrencykit::Clock::Instant> cachedAt_;
    std::optional<concurrencykit::TaskHandle<void>> runTask_;
    bool stopped_ = false;
    bool streamsEnded_ = false;
    std::shared_ptr<websocket::WebSocket> activeSocket_;
    std::shared_ptr<websocket::WebSocket> rpcSocket_;
    std::map<std::string, std::shared_ptr<ReplyChannel>> pendingRPC_;
};

// A connection whose states are decoded into `State` (a type with an ADL
// `from_json`), published newest-only. Subscribe to `states` before `start()`.
template <class State>
struct TypedAgentConnection {
    std::shared_ptr<AgentConnection> connection;
    std::shared_ptr<concurrencykit::Multicast<State>> states;

    static TypedAgentConnection make(AgentConnection::Configuration configuration) {
        auto states = concurrencykit::Multicast<State>::make(concurrencykit::BufferingPolicy::bufferingNewest(1));
        std::weak_ptr<concurrencykit::Multicast<State>> weak = states;
        AgentConnection::StateSink sink{
            [weak](const nlohmann::json& json) {
                auto target = weak.lock();
                if (!target) return;
                try {
                    target->yield(platform::decodeValue<State>(json));
                } catch (const platform::DecodingError&) {
                    // A state that does not decode changes nothing.
                }
            },
            [weak] {
                if (auto target = weak.lock()) target->finish();
            },
        };
        return {AgentConnection::make(std::move(configuration), std::move(sink)), std::move(states)};
    }
};

}  // namespace lumora::cloudflareagents
