// The character-controller agent service over a real loopback web socket to
// the web-socket peer, which plays the agent: it pushes states, reads the
// report call and closes or refuses as the rules need.

#include <gtest/gtest.h>

#include <atomic>

#include <nlohmann/json.hpp>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "Core/Agent/AgentService.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "tests/integration/Realtime/RealtimeTestSupport.h"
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

    void SetUp() override {
        ck::setMainExecutor(main);
        service = AgentService::make(
            "http://127.0.0.1:" + std::to_string(peer.port()), [this](const auto& state) { states.push_back(state); },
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

}  // namespace
}  // namespace lumora::core
