// The character-controller agent service over a real loopback web socket to
// the web-socket peer, which plays the agent: it pushes states, reads the
// report call and closes or refuses as the rules need; and the agent channel
// against the agents the development runs' backend serves.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <QtGlobal>

#include <nlohmann/json.hpp>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "Core/Agent/AgentService.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "tests/integration/Realtime/RealtimeTestSupport.h"
#include "tests/peers/agents/DevelopmentAgents.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/backend/WebSocketPeer.h"

namespace lumora::core {
namespace {

namespace ck = concurrencykit;
using peers::WebSocketPeer;
using namespace std::chrono_literals;

struct AgentServiceOverNetwork : ::testing::Test {
    WebSocketPeer peer;
    std::shared_ptr<ck::ManualExecutor> main = std::make_shared<ck::ManualExecutor>("main");
    std::shared_ptr<ck::TestClock> clock = std::make_shared<ck::TestClock>();
    std::vector<std::optional<CharacterControllerState>> states;
    int opened = 0;
    std::shared_ptr<std::atomic<int>> mints = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<AgentService> service;

    // Where the agents are served.
    virtual std::string apiBase() const { return "http://127.0.0.1:" + std::to_string(peer.port()); }

    void SetUp() override {
        ck::setMainExecutor(main);
        service = AgentService::make(
            apiBase(), [this](const auto& state) { states.push_back(state); },
            [this] { ++opened; }, [](const std::string& url) { return lumora::testing::plainWebSocketTo(url); }, true);
    }
    void TearDown() override {
        service->disconnectCharacter();
        main->runUntilIdle();
        ck::setMainExecutor(nullptr);
    }
    // Connects from a main-thread task on the test clock, so the connection's back-off runs on it.
    void connect(const std::string& user, const std::string& character) {
        auto handle = ck::spawn(
            main,
            [](std::shared_ptr<AgentService> service, std::string user, std::string character,
               std::shared_ptr<std::atomic<int>> mints) -> ck::Task<void> {
                service->connectCharacter(user, character, [mints]() -> ck::Task<std::string> {
                    co_return "tok-" + std::to_string(++*mints);
                });
                co_return;
            }(service, user, character, mints),
            {.clock = clock});
        main->runUntilIdle();
        ASSERT_TRUE(handle.isDone());
    }
    bool until(const std::function<bool()>& condition) { return lumora::testing::runMainUntil(*main, condition); }
};

TEST_F(AgentServiceOverNetwork, ForwardsStatesAndOpensAndCarriesTheReport) {
    connect("u/1", "c1");
    ASSERT_TRUE(until([&] { return opened == 1; }));
    ASSERT_EQ(peer.upgradeRequests().size(), 1U);
    const auto target = peer.upgradeRequests()[0].target;
    EXPECT_EQ(target.rfind("/agents/character-controller/u%2F1:c1?_pk=", 0), 0U) << target;
    EXPECT_NE(target.find("&token=tok-1"), std::string::npos) << target;

    peer.sendText(R"({"type":"cf_agent_state","state":{"phone":{"enabled":true}}})");
    ASSERT_TRUE(until([&] { return states.size() == 2; }));  // the connect's teardown, then the state
    EXPECT_EQ(states[1], (CharacterControllerState{CharacterControllerState::Channel{true}, std::nullopt}));
    peer.sendText(R"({"type":"cf_agent_state","state":{"typing":{}}})");  // dropped
    peer.sendText(R"({"type":"cf_agent_state","state":{"phone":null,"typing":{"enabled":false}}})");
    ASSERT_TRUE(until([&] { return states.size() == 3; }));
    EXPECT_EQ(states[2], (CharacterControllerState{std::nullopt, CharacterControllerState::Channel{false}}));

    auto report = ck::spawn(main, service->reportCharacterVisualState({true, false, true, false}));
    ASSERT_TRUE(until([&] { return !peer.texts().empty(); }));
    const auto call = nlohmann::json::parse(peer.texts().back());
    EXPECT_EQ(call.at("type"), "rpc");
    EXPECT_EQ(call.at("method"), "reportCharacterVisualState");
    EXPECT_EQ(call.at("args"), nlohmann::json::parse(R"([{"popcorn":true,"dancing":false,"speaking":true,"halloween":false}])"));
    peer.sendText(nlohmann::json{{"type", "rpc"}, {"id", call.at("id")}, {"success", true}, {"done", true}}.dump());
    ASSERT_TRUE(until([&] { return report.isDone(); }));
    EXPECT_NO_THROW(report.result());
}

TEST_F(AgentServiceOverNetwork, ACloseWith1000StaysClosedAndA401RefusalMintsAgain) {
    fernhollowlogger::testing::ScopedCapturingLog log(fernhollowlogger::LogLevel::info);
    connect("user", "c1");
    ASSERT_TRUE(until([&] { return opened == 1; }));
    peer.closeConnections(1000);
    ASSERT_TRUE(until([&] { return ck::runBlocking(service->character().connection()->isStopped()); }));
    EXPECT_EQ(peer.upgradeRequests().size(), 1U);
    EXPECT_EQ(log->count(fernhollowlogger::LogLevel::info, "agent-ws"), 1U);

    // A refused handshake asks for a fresh token on the next attempt, well within its lifetime.
    peer.setBehaviour(WebSocketPeer::Behaviour::refuse(401));
    connect("user", "c2");
    ASSERT_TRUE(until([&] {
        clock->advance(3s);
        return mints->load() >= 3;
    }));
    const auto lines = log->lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "agent-ws: Handshake unauthorized — re-minting"), lines.end());
}

// The agents the development runs' backend serves on its own port.
struct DevelopmentAgentsOverNetwork : AgentServiceOverNetwork {
    peers::BackendPeer backend;
    peers::DevelopmentAgents agents{backend};
    std::string apiBase() const override { return backend.baseURL(); }
};

// The character's channel opens, is greeted and pushed a state, and stays up
// while its visual-state reports are answered, one after another.
TEST_F(DevelopmentAgentsOverNetwork, KeepTheCharacterChannelUpAndAnswerItsReports) {
    fernhollowlogger::testing::ScopedCapturingLog log(fernhollowlogger::LogLevel::debug);
    connect("user-1", "char-ivy");
    ASSERT_TRUE(until([&] { return opened == 1 && states.size() == 2; }));
    using Channel = CharacterControllerState::Channel;
    EXPECT_EQ(states[1], (CharacterControllerState{Channel{false}, Channel{false}}));
    const std::vector<CharacterVisualState> shown{{true, false, true, false}, {false, true, false, true}};
    for (const auto& state : shown) {
        auto report = ck::spawn(main, service->reportCharacterVisualState(state));
        ASSERT_TRUE(until([&] { return report.isDone(); }));
        EXPECT_NO_THROW(report.result());
    }
    const auto calls = agents.characterController().calls();
    ASSERT_EQ(calls.size(), shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(calls[i].method, "reportCharacterVisualState");
        EXPECT_EQ(calls[i].args, nlohmann::json::array({nlohmann::json(shown[i])}));
    }
    // One socket all along, still open.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(agents.characterController().keys().size(), 1U);
    EXPECT_EQ(backend.openAgentConnections(), 1U);
    const auto lines = log->lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "agent-ws: Agent ready: user-1:char-ivy"), lines.end());
}

// Whatever state an agent pushes.
struct AnyState {};
void from_json(const nlohmann::json&, AnyState&) {}

// The account agent is served beside it, on the same port, each agent
// greeting its own connections by the instance they named.
TEST_F(DevelopmentAgentsOverNetwork, ServeTheAccountAgentBesideTheCharacters) {
    fernhollowlogger::testing::ScopedCapturingLog log(fernhollowlogger::LogLevel::debug);
    cloudflareagents::AgentConnection::Configuration configuration;
    configuration.endpoint = {"account-agent", "user-1"};
    configuration.apiBase = backend.baseURL();
    configuration.query = []() -> ck::Task<cloudflareagents::AgentConnection::Query> {
        co_return cloudflareagents::AgentConnection::Query{{"token", "tok"}};
    };
    configuration.makeSocket = [](const std::string& url) { return lumora::testing::plainWebSocketTo(url); };
    configuration.backoff = {3000, 10000, 1.3};
    configuration.developerBuild = true;
    configuration.clock = clock;
    const auto account = cloudflareagents::TypedAgentConnection<AnyState>::make(std::move(configuration)).connection;
    account->start();
    connect("user-1", "char-mabel");
    ASSERT_TRUE(until([&] { return backend.openAgentConnections() == 2 && opened == 1; }));
    EXPECT_EQ(agents.account().keys(), std::vector<std::string>{account->pk()});
    EXPECT_EQ(agents.characterController().keys().size(), 1U);
    ASSERT_TRUE(until([&] {
        const auto lines = log->lines();
        return std::find(lines.begin(), lines.end(), "agent-ws: Agent ready: user-1") != lines.end() &&
               std::find(lines.begin(), lines.end(), "agent-ws: Agent ready: user-1:char-mabel") != lines.end();
    }));
    account->stop();
}

// Qt's own messages from any thread while it lives.
class QtMessages {
public:
    QtMessages() { previous_ = qInstallMessageHandler(&QtMessages::record); }
    ~QtMessages() { qInstallMessageHandler(previous_); }
    static std::vector<std::string> taken() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    static void record(QtMsgType, const QMessageLogContext&, const QString& message) {
        std::lock_guard lock(mutex_);
        messages_.push_back(message.toStdString());
    }
    static inline std::mutex mutex_;
    static inline std::vector<std::string> messages_;
    QtMessageHandler previous_ = nullptr;
};

// An agent nobody plays is closed with 1008 as the upgrade completes, and
// the peer says nothing of its own about the socket it closed.
TEST_F(DevelopmentAgentsOverNetwork, CloseAnAgentTheyDoNotPlayWith1008Quietly) {
    const QtMessages messages;
    auto socket = lumora::testing::plainWebSocketTo(
        "ws://127.0.0.1:" + std::to_string(backend.port()) + "/agents/another-agent/user-1?_pk=k");
    auto events = socket->events();
    ck::runBlocking(socket->connect());
    const auto closeCode = ck::runBlocking(
        [](websocket::AnyAsyncSequence<websocket::WebSocketEvent> events) -> ck::Task<std::optional<std::int64_t>> {
            while (auto event = co_await events.next()) {
                if (const auto* ended = std::get_if<websocket::Disconnect>(&*event)) co_return ended->closeCode;
            }
            co_return std::nullopt;
        }(std::move(events)));
    EXPECT_EQ(closeCode, 1008);
    // Runs on the peer's thread, after the handover and whatever it queued.
    backend.closeAgentConnections();
    EXPECT_EQ(messages.taken(), std::vector<std::string>{});
    EXPECT_EQ(backend.openAgentConnections(), 0U);
}

}  // namespace
}  // namespace lumora::core
