// The agent connection over URLSessionWebSocket and a real loopback connection
// to the web-socket peer, which plays the agent service: the test sends its
// frames and answers its calls by reading what arrived.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "CloudflareAgents/AgentConnection.h"
#include "ConcurrencyKit/Clock.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "tests/integration/Realtime/RealtimeTestSupport.h"
#include "tests/peers/backend/WebSocketPeer.h"

namespace lumora::cloudflareagents {
namespace {

namespace ck = concurrencykit;
using ck::testing::eventually;
using lumora::testing::SequenceRecorder;
using peers::WebSocketPeer;
using namespace std::chrono_literals;

struct Mood {
    std::string mood;
    bool operator==(const Mood&) const = default;
};
void from_json(const nlohmann::json& json, Mood& state) { state.mood = platform::decodeField<std::string>(json, "mood"); }

// One connection to the peer with recorded decisions and query fetches.
struct Harness {
    explicit Harness(WebSocketPeer& peer, bool developerBuild = true) : peer(peer) {
        AgentConnection::Configuration configuration;
        configuration.endpoint = {"account-agent", "user-1"};
        configuration.apiBase = "http://127.0.0.1:" + std::to_string(peer.port()) + "/api";
        configuration.query = [fetches = fetches, failQuery = failQuery]() -> ck::Task<AgentConnection::Query> {
            const int n = ++*fetches;
            if (*failQuery) throw ck::CancellationError();
            co_return AgentConnection::Query{{"token", "tok-" + std::to_string(n)}};
        };
        configuration.makeSocket = [](const std::string& url) { return lumora::testing::plainWebSocketTo(url); };
        configuration.backoff = {3000, 10000, 1.3};
        configuration.queryTTL = 60s;
        configuration.rpcTimeout = 10s;
        configuration.onError = [errors = errors, errorAction = errorAction](std::exception_ptr) {
            ++*errors;
            return errorAction->load();
        };
        configuration.onClose = [closes = closes, closeAction = closeAction](std::optional<std::int64_t> code) {
            closes->push_back(code.value_or(-1));
            return closeAction->load();
        };
        configuration.developerBuild = developerBuild;
        configuration.clock = clock;
        typed = TypedAgentConnection<Mood>::make(std::move(configuration));
        states.emplace(websocket::AnyAsyncSequence<Mood>(typed.states->subscribe()));
        opened.emplace(typed.connection->opened());
    }
    ~Harness() { typed.connection->stop(); }

    AgentConnection& connection() { return *typed.connection; }

    // The id of the n-th call the peer received (1-based).
    std::string callId(std::size_t n) {
        EXPECT_TRUE(eventually([&] { return peer.texts().size() >= n; }));
        const auto request = nlohmann::json::parse(peer.texts().at(n - 1));
        EXPECT_EQ(request.at("type"), "rpc");
        return request.at("id").get<std::string>();
    }

    WebSocketPeer& peer;
    std::shared_ptr<ck::TestClock> clock = std::make_shared<ck::TestClock>();
    std::shared_ptr<std::atomic<int>> fetches = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> failQuery = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> errors = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<AgentReconnectAction>> errorAction =
        std::make_shared<std::atomic<AgentReconnectAction>>(AgentReconnectAction::retry);
    std::shared_ptr<std::vector<std::int64_t>> closes = std::make_shared<std::vector<std::int64_t>>();
    std::shared_ptr<std::atomic<AgentReconnectAction>> closeAction =
        std::make_shared<std::atomic<AgentReconnectAction>>(AgentReconnectAction::retry);
    TypedAgentConnection<Mood> typed;
    std::optional<SequenceRecorder<Mood>> states;
    std::optional<SequenceRecorder<AgentConnection::Opened>> opened;
};

template <class T>
AgentRPCError::Kind rpcFailure(ck::TaskHandle<T>& handle) {
    try {
        ck::runBlocking(handle.value());
    } catch (const AgentRPCError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no failure";
    return AgentRPCError::Kind::rejected;
}

TEST(AgentConnection, OpensWithItsKeyAndQueryAndPublishesStates) {
    WebSocketPeer peer;
    Harness harness(peer);
    EXPECT_THROW(ck::runBlocking(harness.connection().call("early", {})), AgentRPCError);
    harness.connection().start();
    harness.connection().start();
    ASSERT_TRUE(harness.opened->waitForCount(1));
    ASSERT_EQ(peer.upgradeRequests().size(), 1u);
    EXPECT_EQ(peer.upgradeRequests()[0].target,
              "/agents/account-agent/user-1?_pk=" + harness.connection().pk() + "&token=tok-1");

    peer.sendText(R"({"type":"cf_agent_identity","name":"user-1","agent":"account-agent"})");
    peer.sendText(R"({"type":"cf_agent_state","state":{"mood":7}})");
    peer.sendText("not json at all");
    peer.sendText(R"({"type":"cf_agent_state","state":{"mood":"calm"}})");
    ASSERT_TRUE(harness.states->waitForCount(1));
    EXPECT_EQ(harness.states->values(), std::vector<Mood>{Mood{"calm"}});
}

TEST(AgentConnection, AnswersCallsByIdentifier) {
    WebSocketPeer peer;
    Harness harness(peer);
    harness.connection().start();
    ASSERT_TRUE(harness.opened->waitForCount(1));

    auto first = ck::spawn(ck::globalExecutor(), harness.connection().call("getMood", {nlohmann::json("a")}));
    const auto firstId = harness.callId(1);
    auto second = ck::spawn(ck::globalExecutor(), harness.connection().call("setMood", {nlohmann::json(1)}));
    const auto secondId = harness.callId(2);
    auto third = ck::spawn(ck::globalExecutor(), harness.connection().call("reset", {}));
    const auto thirdId = harness.callId(3);
    EXPECT_EQ(nlohmann::json::parse(peer.texts()[0]).at("args"), nlohmann::json::parse(R"(["a"])"));

    peer.sendText(R"({"type":"rpc","id":"nobody","success":true,"result":0})");
    peer.sendText(R"({"type":"rpc","id":")" + secondId + R"(","success":true,"done":false,"result":1})");
    peer.sendText(R"({"type":"rpc","id":")" + secondId + R"(","success":true,"result":2})");
    peer.sendText(R"({"type":"rpc","id":")" + firstId + R"(","success":false,"error":"no mood"})");
    peer.sendText(R"({"type":"rpc","id":")" + thirdId + R"(","success":false})");

    EXPECT_EQ(ck::runBlocking(second.value()).decode<int>(), 2);
    try {
        ck::runBlocking(first.value());
        ADD_FAILURE() << "first succeeded";
    } catch (const AgentRPCError& error) {
        EXPECT_EQ(error, AgentRPCError::rejected("no mood"));
    }
    try {
        ck::runBlocking(third.value());
        ADD_FAILURE() << "third succeeded";
    } catch (const AgentRPCError& error) {
        EXPECT_EQ(error, AgentRPCError::rejected("RPC rejected"));
    }
}

TEST(AgentConnection, CallsTimeOutAndEndWithTheConnection) {
    WebSocketPeer peer;
    Harness harness(peer);
    harness.connection().start();
    ASSERT_TRUE(harness.opened->waitForCount(1));

    auto late = ck::spawn(ck::globalExecutor(), harness.connection().call("slow", {}));
    const auto lateId = harness.callId(1);
    ASSERT_TRUE(eventually([&] { return harness.clock->pendingTimers() >= 1; }));
    harness.clock->advance(10s);
    EXPECT_EQ(rpcFailure(late), AgentRPCError::Kind::timedOut);
    peer.sendText(R"({"type":"rpc","id":")" + lateId + R"(","success":true})");  // ignored

    auto pending = ck::spawn(ck::globalExecutor(), harness.connection().call("never", {}));
    harness.callId(2);
    harness.connection().stop();
    EXPECT_EQ(rpcFailure(pending), AgentRPCError::Kind::disconnected);
    EXPECT_TRUE(ck::runBlocking(harness.connection().isStopped()));
    EXPECT_TRUE(eventually([&] { return peer.openConnections() == 0; }));
    harness.connection().start();  // ended for good
    EXPECT_THROW(ck::runBlocking(harness.connection().call("after", {})), AgentRPCError);
    EXPECT_EQ(peer.upgradeRequests().size(), 1u);
}

TEST(AgentConnection, ReconnectsWithBackoffReusingOrRefreshingTheQuery) {
    WebSocketPeer peer;
    Harness harness(peer);
    harness.connection().start();
    ASSERT_TRUE(harness.opened->waitForCount(1));

    // Closed at once: one more failed attempt, so the first back-off (3 s).
    peer.closeConnections(4001);
    ASSERT_TRUE(eventually([&] { return harness.closes->size() == 1 && harness.clock->pendingTimers() >= 1; }));
    EXPECT_EQ(harness.closes->at(0), 4001);
    harness.clock->advance(2999ms);
    EXPECT_EQ(peer.upgradeRequests().size(), 1u);
    harness.clock->advance(1ms);
    ASSERT_TRUE(harness.opened->waitForCount(2));
    EXPECT_EQ(*harness.fetches, 1);  // within its time to live
    EXPECT_NE(peer.upgradeRequests().back().target.find("token=tok-1"), std::string::npos);

    // Open for 5 s or more, then closed with refreshQuery: at once, with a new query.
    harness.clock->advance(5s);
    harness.closeAction->store(AgentReconnectAction::refreshQuery);
    peer.closeConnections(1001);
    // The immediate reconnect may be a timer of no delay, scheduled whenever the
    // close has been seen (another timer may already be pending): keep firing
    // what is due until the third connection opens.
    ASSERT_TRUE(eventually([&] {
        harness.clock->advance(0ms);
        return harness.opened->values().size() >= 3;
    }));
    EXPECT_EQ(*harness.fetches, 2);
    EXPECT_NE(peer.upgradeRequests().back().target.find("token=tok-2"), std::string::npos);

    // The owner says stop: the connection ends.
    harness.closeAction->store(AgentReconnectAction::stop);
    peer.closeConnections(1000);
    ASSERT_TRUE(eventually([&] { return ck::runBlocking(harness.connection().isStopped()); }));
    EXPECT_EQ(harness.errors->load(), 0);
}

TEST(AgentConnection, FailuresAskTheOwnerOrEndTheConnection) {
    auto log = fernhollowlogger::testing::CapturingLog::install();
    WebSocketPeer peer;
    {
        // A refused upgrade is a failure the owner decides on.
        peer.setBehaviour(WebSocketPeer::Behaviour::refuse(503));
        Harness harness(peer);
        harness.errorAction->store(AgentReconnectAction::stop);
        harness.connection().start();
        ASSERT_TRUE(eventually([&] { return ck::runBlocking(harness.connection().isStopped()); }));
        EXPECT_EQ(harness.errors->load(), 1);
    }
    {
        // Plain ws carries the token only in developer builds: no URL, one log line, no owner decision.
        const auto upgradesBefore = peer.upgradeRequests().size();
        Harness harness(peer, /*developerBuild=*/false);
        harness.connection().start();
        ASSERT_TRUE(eventually([&] { return ck::runBlocking(harness.connection().isStopped()); }));
        EXPECT_EQ(harness.errors->load(), 0);
        EXPECT_EQ(log->take("agent-ws", fernhollowlogger::LogLevel::error),
                  std::vector<std::string>{"Failed to build agent URL"});
        EXPECT_EQ(peer.upgradeRequests().size(), upgradesBefore);
    }
    {
        // A query provider that fails with a cancellation ends the connection for good.
        peer.setBehaviour(WebSocketPeer::Behaviour::echo());
        Harness harness(peer);
        harness.failQuery->store(true);
        harness.connection().start();
        ASSERT_TRUE(eventually([&] { return ck::runBlocking(harness.connection().isStopped()); }));
        EXPECT_EQ(harness.errors->load(), 0);
    }
}

}  // namespace
}  // namespace lumora::cloudflareagents
