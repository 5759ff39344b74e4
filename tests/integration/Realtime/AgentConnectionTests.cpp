// The agent connection over URLSessionWebSocket and a real loopback connection
// to the agent-channel peer, which plays the agent service: it greets with
// its identity and state and answers calls as each test scripts them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "CloudflareAgents/AgentConnection.h"
#include "ConcurrencyKit/Clock.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "WebSocketTask/QtWebSocketSession.h"
#include "tests/integration/Realtime/RealtimeTestSupport.h"
#include "tests/peers/agents/AgentChannelPeer.h"
#include "tests/peers/tls/TestCertificates.h"

namespace lumora::cloudflareagents {
namespace {

namespace ck = concurrencykit;
using ck::testing::eventually;
using lumora::testing::SequenceRecorder;
using peers::AgentChannelPeer;
using Answer = peers::AgentChannelPeer::Answer;
using namespace std::chrono_literals;

// State type the typed connection decodes pushed frames into. The defaulted equality lets a whole
// recorded sequence be compared with an expected vector in one assertion.
struct Mood {
    std::string mood;
    bool operator==(const Mood&) const = default;
};
// Reads one required string. A state that holds a number instead, such as {"mood":7}, does not
// become a Mood, and the first test counts on that.
void from_json(const nlohmann::json& json, Mood& state) { state.mood = platform::decodeField<std::string>(json, "mood"); }

// A peer built from these options has a state to greet with, so an opened connection yields one
// Mood before a test pushes anything. The reconnect test waits for two states after two openings
// for this reason.
AgentChannelPeer::Options calmAgent() {
    AgentChannelPeer::Options options;
    options.state = {{"mood", "calm"}};
    return options;
}

// One connection to the peer with recorded decisions and query fetches.
struct Harness {
    // Builds and subscribes but does not connect: tests call start() themselves, so they can first
    // script the peer or set the flags the callbacks read. The shared members declared below are
    // already initialised when this body runs, so the callbacks can copy them.
    explicit Harness(AgentChannelPeer& peer, bool developerBuild = true,
                     std::shared_ptr<platform::QtWebSocketSession> session = platform::QtWebSocketSession::shared())
        : peer(peer) {
        AgentConnection::Configuration configuration;
        configuration.endpoint = {"account-agent", "user-1"};
        configuration.apiBase = peer.apiBase();
        // The callbacks copy the shared pointers instead of capturing this, so one that still runs
        // while the harness is being destroyed touches live counters.
        configuration.query = [fetches = fetches, failQuery = failQuery]() -> ck::Task<AgentConnection::Query> {
            // Counting comes before the failure check, so failed fetches count too. The number
            // goes into the token: the first fetch gives tok-1, the second tok-2, which lets a
            // test read from the upgrade URL which fetch a connection used.
            const int n = ++*fetches;
            if (*failQuery) throw ck::CancellationError();
            co_return AgentConnection::Query{{"token", "tok-" + std::to_string(n)}};
        };
        configuration.makeSocket = [session](const std::string& url) {
            return lumora::testing::plainWebSocketTo(url, session);
        };
        // In milliseconds: the reconnect test sees the first wait end at exactly 3000 and takes
        // 10000 as the longest wait.
        configuration.backoff = {3000, 10000, 1.3};
        // Longer than all the time the reconnect test lets pass (3 s + 10 s + 5 s = 18 s), so a
        // second fetch there comes from refreshQuery and not from expiry.
        configuration.queryTTL = 60s;
        configuration.rpcTimeout = 10s;
        // Only the number of failures is kept; the exception itself is dropped. The action is
        // loaded when the failure is reported, so a test must store its choice before it provokes
        // one.
        configuration.onError = [errors = errors, errorAction = errorAction](std::exception_ptr) {
            ++*errors;
            return errorAction->load();
        };
        configuration.onClose = [closes = closes, closeAction = closeAction](std::optional<std::int64_t> code) {
            // A close without a code is recorded as -1, so it still adds an entry and can be told
            // from the codes the tests send.
            closes->push_back(code.value_or(-1));
            return closeAction->load();
        };
        configuration.developerBuild = developerBuild;
        configuration.clock = clock;
        typed = TypedAgentConnection<Mood>::make(std::move(configuration));
        // Both recorders attach before any start(), so the first opening and the state sent with
        // the first greeting cannot slip past them.
        states.emplace(websocket::AnyAsyncSequence<Mood>(typed.states->subscribe()));
        opened.emplace(typed.connection->opened());
    }
    // Also runs after tests whose connection has already ended, so stop() has to bear being called
    // again.
    ~Harness() { typed.connection->stop(); }

    AgentConnection& connection() { return *typed.connection; }
    bool stopped() { return ck::runBlocking(connection().isStopped()); }

    // Starts a call and waits until the peer has it.
    ck::TaskHandle<AgentRPCResponse> call(const std::string& method, std::vector<nlohmann::json> args = {}) {
        // Taking the count before spawning ties the wait to this call and not to an earlier one.
        // It holds because tests start their calls one at a time, which also makes the order in
        // peer.calls() the order of starting.
        const auto before = peer.calls().size();
        auto handle = ck::spawn(ck::globalExecutor(), connection().call(method, std::move(args)));
        EXPECT_TRUE(eventually([&] { return peer.calls().size() > before; }));
        return handle;
    }

    // Held by reference: the peer must be declared before the harness, as the tests do, so that it
    // is destroyed after it.
    AgentChannelPeer& peer;
    // Time stands still until a test advances it, so time-outs and back-offs can be checked to the
    // millisecond without real waiting.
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
    // Optional because the recorders need typed, which the constructor body fills in. Declared
    // after typed, they are destroyed before it.
    std::optional<SequenceRecorder<Mood>> states;
    std::optional<SequenceRecorder<AgentConnection::Opened>> opened;
};

// Waits for the call to end and hands back its error for comparison. An exception of another type
// passes through and fails the test. A call that succeeds is flagged by ADD_FAILURE, and
// notConnected() is then returned merely to give the caller a value.
template <class T>
AgentRPCError failure(ck::TaskHandle<T>& handle) {
    try {
        ck::runBlocking(handle.value());
    } catch (const AgentRPCError& error) {
        return error;
    }
    ADD_FAILURE() << "no failure";
    return AgentRPCError::notConnected();
}

TEST(AgentConnection, OpensWithItsKeyAndQueryAndPublishesStates) {
    AgentChannelPeer peer(calmAgent());
    Harness harness(peer);
    // A call made before start() fails instead of waiting for a connection to come.
    EXPECT_THROW(ck::runBlocking(harness.connection().call("early", {})), AgentRPCError);
    harness.connection().start();
    // The second start() must change nothing: the checks below find one key and one upgrade
    // request.
    harness.connection().start();
    ASSERT_TRUE(harness.opened->waitForCount(1));
    EXPECT_EQ(peer.refusals(), 0u);
    EXPECT_EQ(peer.keys(), std::vector<std::string>{harness.connection().pk()});
    ASSERT_EQ(peer.socket().upgradeRequests().size(), 1u);
    EXPECT_EQ(peer.socket().upgradeRequests()[0].target,
              "/agents/account-agent/user-1?_pk=" + harness.connection().pk() + "&token=tok-1");

    // The greeting's state, then only the frames that read as a state.
    ASSERT_TRUE(harness.states->waitForCount(1));
    // Frames on one socket arrive in order, so once happy is recorded the five before it have been
    // handled too. The exact comparison then shows that none was published: a mood of the wrong
    // type, text that is not JSON, an upper-case type name, a missing type and an identity
    // message.
    peer.sendState({{"mood", 7}});
    peer.sendFrame("not json at all");
    peer.sendFrame(R"({"type":"CF_AGENT_STATE","state":{"mood":"loud"}})");
    peer.sendFrame(R"({"state":{"mood":"typeless"}})");
    peer.sendIdentity();
    peer.sendState({{"mood", "happy"}});
    ASSERT_TRUE(harness.states->waitForCount(2));
    EXPECT_EQ(harness.states->values(), (std::vector<Mood>{Mood{"calm"}, Mood{"happy"}}));
}

TEST(AgentConnection, AnswersCallsAsTheServiceRepliesToThem) {
    AgentChannelPeer peer;
    peer.answer("getMood", Answer::success("calm"));
    peer.answer("count", Answer::streamed(1, 2));
    peer.answer("setMood", Answer::rejection("no mood"));
    peer.answer("reset", Answer::rejection(std::nullopt));
    peer.answer("slow", Answer::late(5));
    Harness harness(peer);
    harness.connection().start();
    ASSERT_TRUE(harness.opened->waitForCount(1));

    // Started first and answered last: the four calls after it finish while it stays open, so
    // replies must be matched by id and not by order.
    auto slow = harness.call("slow");
    // This id belongs to no call. The reply must be ignored and must not complete slow, the only
    // call open at this point.
    peer.sendFrame(R"({"type":"rpc","id":"nobody","success":true,"result":0})");
    auto mood = harness.call("getMood", {nlohmann::json("a")});
    auto count = harness.call("count");
    auto rejected = harness.call("setMood", {nlohmann::json(1)});
    auto bare = harness.call("reset");
    // Index 1, because slow is entry 0.
    EXPECT_EQ(peer.calls()[1].args, nlohmann::json::parse(R"(["a"])"));

    EXPECT_EQ(ck::runBlocking(mood.value()).decode<std::string>(), "calm");
    EXPECT_EQ(ck::runBlocking(count.value()).decode<int>(), 2);  // the last reply, not the partial one
    EXPECT_EQ(failure(rejected), AgentRPCError::rejected("no mood"));
    // A rejection without a text gets the connection's own wording.
    EXPECT_EQ(failure(bare), AgentRPCError::rejected("RPC rejected"));
    EXPECT_FALSE(slow.isDone());
    EXPECT_EQ(peer.releaseLate(), 1u);
    EXPECT_EQ(ck::runBlocking(slow.value()).decode<int>(), 5);
}

TEST(AgentConnection, CallsTimeOutAndEndWithTheConnection) {
    AgentChannelPeer peer;
    peer.answer("late", Answer::late(1));
    Harness harness(peer);
    harness.connection().start();
    ASSERT_TRUE(harness.opened->waitForCount(1));

    auto late = harness.call("late");
    // The peer may have the call before its time-out timer is registered. Advancing too early
    // would leave the timer counting its 10 s from the later time, and it would not fire.
    ASSERT_TRUE(eventually([&] { return harness.clock->pendingTimers() >= 1; }));
    harness.clock->advance(10s);
    EXPECT_EQ(failure(late).kind(), AgentRPCError::Kind::timedOut);
    EXPECT_EQ(peer.releaseLate(), 1u);  // a reply after the time-out finds nobody

    // No answer is scripted for this method, so the call stays open until stop() ends it.
    auto pending = harness.call("never");
    harness.connection().stop();
    EXPECT_EQ(failure(pending).kind(), AgentRPCError::Kind::disconnected);
    EXPECT_TRUE(harness.stopped());
    EXPECT_TRUE(eventually([&] { return peer.socket().openConnections() == 0; }));
    harness.connection().start();  // ended for good
    EXPECT_THROW(ck::runBlocking(harness.connection().call("after", {})), AgentRPCError);
    // Still the first request alone: start() after stop() opened no socket.
    EXPECT_EQ(peer.socket().upgradeRequests().size(), 1u);
}

TEST(AgentConnection, ReconnectsWithBackoffReusingOrRefreshingTheQuery) {
    AgentChannelPeer peer(calmAgent());
    peer.answer("getMood", Answer::success("calm"));
    Harness harness(peer);
    harness.connection().start();
    ASSERT_TRUE(harness.opened->waitForCount(1));

    // Closed at once: one more failed attempt, so the first back-off (3 s).
    peer.socket().closeConnections(4001);
    // The timer is awaited as well as the close, since time advanced before the back-off is
    // scheduled would not count towards it.
    ASSERT_TRUE(eventually([&] { return harness.closes->size() == 1 && harness.clock->pendingTimers() >= 1; }));
    EXPECT_EQ(harness.closes->at(0), 4001);
    // Checks both sides of the limit: at 2999 ms there is no new request, and one more millisecond
    // brings the reconnect.
    harness.clock->advance(2999ms);
    EXPECT_EQ(peer.socket().upgradeRequests().size(), 1u);
    harness.clock->advance(1ms);
    ASSERT_TRUE(harness.opened->waitForCount(2));
    EXPECT_EQ(*harness.fetches, 1);  // the cached query, within its time to live
    EXPECT_NE(peer.socket().upgradeRequests().back().target.find("token=tok-1"), std::string::npos);
    // Same key on every connection; the new one greets again and answers calls.
    EXPECT_EQ(peer.keys(), std::vector<std::string>(2, harness.connection().pk()));
    ASSERT_TRUE(harness.states->waitForCount(2));
    auto mood = harness.call("getMood");
    EXPECT_EQ(ck::runBlocking(mood.value()).decode<std::string>(), "calm");

    // A drop without a close frame is a close without a code.
    peer.socket().dropConnections();
    ASSERT_TRUE(eventually([&] { return harness.closes->size() == 2; }));
    EXPECT_EQ(harness.closes->at(1), -1);
    // The back-off is at most 10 s: well within the query's time to live.
    ASSERT_TRUE(eventually([&] { return harness.clock->pendingTimers() >= 1; }));
    harness.clock->advance(10s);
    ASSERT_TRUE(harness.opened->waitForCount(3));
    EXPECT_EQ(*harness.fetches, 1);

    // Open for 5 s or more, then closed with refreshQuery: at once, with a new query.
    harness.clock->advance(5s);
    // Stored before the close is sent, because onClose loads the action when the close arrives.
    harness.closeAction->store(AgentReconnectAction::refreshQuery);
    peer.socket().closeConnections(1001);
    // The immediate reconnect may be a timer of no delay, scheduled whenever the
    // close has been seen: keep firing what is due until the connection opens.
    ASSERT_TRUE(eventually([&] {
        harness.clock->advance(0ms);
        return harness.opened->values().size() >= 4;
    }));
    EXPECT_EQ(*harness.fetches, 2);
    EXPECT_NE(peer.socket().upgradeRequests().back().target.find("token=tok-2"), std::string::npos);

    // The owner says stop: the connection ends.
    harness.closeAction->store(AgentReconnectAction::stop);
    peer.socket().closeConnections(1000);
    ASSERT_TRUE(eventually([&] { return harness.stopped(); }));
    // The four closes, with or without a code, went to onClose alone.
    EXPECT_EQ(harness.errors->load(), 0);
}

TEST(AgentConnection, FailuresAskTheOwnerOrEndTheConnection) {
    auto log = fernhollowlogger::testing::CapturingLog::install();
    AgentChannelPeer peer;
    {
        // A refused upgrade is a failure the owner decides on.
        peer.socket().setBehaviour(peers::WebSocketPeer::Behaviour::refuse(503));
        Harness harness(peer);
        // With the default retry the connection would go on trying; stop makes one refusal count
        // as exactly one error.
        harness.errorAction->store(AgentReconnectAction::stop);
        harness.connection().start();
        ASSERT_TRUE(eventually([&] { return harness.stopped(); }));
        EXPECT_EQ(harness.errors->load(), 1);
    }
    {
        // Plain ws carries the token only in developer builds: no URL, one log line, no owner decision.
        const auto upgradesBefore = peer.socket().upgradeRequests().size();
        // The refused upgrade of the previous block may already be in the peer's list, hence the
        // comparison with an earlier count and not with zero.
        Harness harness(peer, /*developerBuild=*/false);
        harness.connection().start();
        ASSERT_TRUE(eventually([&] { return harness.stopped(); }));
        EXPECT_EQ(harness.errors->load(), 0);
        EXPECT_EQ(log->take("agent-ws", fernhollowlogger::LogLevel::error),
                  std::vector<std::string>{"Failed to build agent URL"});
        EXPECT_EQ(peer.socket().upgradeRequests().size(), upgradesBefore);
    }
    {
        // A query provider that fails with a cancellation ends the connection for good.
        peer.socket().setBehaviour(peers::WebSocketPeer::Behaviour::echo());
        // The peer accepts upgrades again, so a refusal cannot be what ends this connection.
        Harness harness(peer);
        harness.failQuery->store(true);
        harness.connection().start();
        ASSERT_TRUE(eventually([&] { return harness.stopped(); }));
        EXPECT_EQ(harness.errors->load(), 0);
    }
    EXPECT_EQ(peer.refusals(), 0u);
}

TEST(AgentConnection, ServesOverTLSOutsideDeveloperBuilds) {
    // Static, so a repeated run in the same process reuses the generated certificates.
    static const auto certificates = peers::TestCertificates::generate();
    AgentChannelPeer::Options options = calmAgent();
    options.tls = certificates.server;
    AgentChannelPeer peer(options);
    peer.answer("getMood", Answer::success("calm"));
    // A session of its own that is told to accept the generated CA; the harness's default shared
    // session is not given it here.
    auto session = std::make_shared<platform::QtWebSocketSession>(
        platform::WebSocketTask::Options{.additionalCACertificatesPEM = certificates.caCertificatePEM});
    // The same flag ended the plain connection in the test above; over TLS the connection opens
    // and carries the token.
    Harness harness(peer, /*developerBuild=*/false, session);
    harness.connection().start();
    ASSERT_TRUE(harness.opened->waitForCount(1));
    EXPECT_EQ(peer.apiBase().rfind("https://", 0), 0u);
    ASSERT_TRUE(harness.states->waitForCount(1));
    auto mood = harness.call("getMood");
    EXPECT_EQ(ck::runBlocking(mood.value()).decode<std::string>(), "calm");
}

}  // namespace
}  // namespace lumora::cloudflareagents
