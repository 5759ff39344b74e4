// The agent channel's socket as the composition root hands it to the
// signed-in app, against a real agent service on loopback.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "Core/Agent/AgentService.h"
#include "Lumora/CompositionRoot.h"
#include "WebSocket/URLSessionWebSocket.h"
#include "tests/peers/agents/AgentChannelPeer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::app {
namespace {

namespace ck = concurrencykit;

// The process's services made in a home of the test's own, with no session
// or system bus and no sound server to reach.
struct AgentSocketOfTheProcess : ::testing::Test {
    testsupport::TemporaryFolder home{"lumora-composition"};
    testsupport::ScopedEnvironment environment;
    std::shared_ptr<ck::ManualExecutor> main = std::make_shared<ck::ManualExecutor>("main");

    void SetUp() override {
        environment.set("HOME", home.path().string());
        for (const char* folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
            std::filesystem::create_directories(home / folder);
            environment.set(folder, (home / folder).string());
        }
        std::filesystem::permissions(home / "XDG_RUNTIME_DIR", std::filesystem::perms::owner_all);
        const std::string noBus = "unix:path=" + (home / "no-bus").string();
        environment.set("DBUS_SESSION_BUS_ADDRESS", noBus);
        environment.set("DBUS_SYSTEM_BUS_ADDRESS", noBus);
        ck::setMainExecutor(main);
    }
    void TearDown() override {
        main->runUntilIdle();
        ck::setMainExecutor(nullptr);
    }
    bool until(const std::function<bool()>& condition) {
        return ck::testing::eventually([&] {
            main->runUntilIdle();
            return condition();
        });
    }
};

// The signed-in app's character channel, over the socket the process's
// services make: it opens on the agent service, takes the pushed state,
// carries the visual-state report to its answer, and keeps itself alive with
// protocol pings.
TEST_F(AgentSocketOfTheProcess, CarriesTheCharactersChannelToTheAgentService) {
    peers::AgentChannelPeer agents({.slug = "character-controller",
                                    .instance = {},
                                    .state = {{"phone", {{"enabled", true}}}, {"typing", {{"enabled", false}}}}});
    agents.answer("reportCharacterVisualState", peers::AgentChannelPeer::Answer::success(nullptr));
    auto made = CompositionRoot::processServices([] {});
    ASSERT_TRUE(made.app.agentSocket) << "the signed-in app is given no socket for its agent channel";

    std::vector<std::optional<core::CharacterControllerState>> states;
    int opened = 0;
    const auto service = core::AgentService::make(
        agents.apiBase(), [&](const auto& state) { states.push_back(state); }, [&] { ++opened; }, made.app.agentSocket, true);
    auto connecting = ck::spawn(main, [](std::shared_ptr<core::AgentService> service) -> ck::Task<void> {
        service->connectCharacter("user-1", "asset-ivy", []() -> ck::Task<std::string> { co_return "agent-token"; });
        co_return;
    }(service));
    using Channel = core::CharacterControllerState::Channel;
    const core::CharacterControllerState pushed{Channel{true}, Channel{false}};
    ASSERT_TRUE(until([&] { return connecting.isDone() && opened == 1 && !states.empty() && states.back() == pushed; }))
        << opened << " opened, " << states.size() << " states";
    EXPECT_EQ(agents.keys().size(), 1U);

    auto report = ck::spawn(main, service->reportCharacterVisualState({true, false, true, false}));
    ASSERT_TRUE(until([&] { return report.isDone(); }));
    EXPECT_NO_THROW(report.result());
    const auto calls = agents.calls();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].method, "reportCharacterVisualState");

    // Its keep-alive and opening time-out, as the real service's idle
    // connections need.
    const auto socket = std::dynamic_pointer_cast<websocket::URLSessionWebSocket>(made.app.agentSocket(agents.apiBase()));
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->keepalive(), websocket::URLSessionWebSocket::Keepalive::protocolPing(20));
    EXPECT_EQ(socket->request().timeoutInterval, 60);
    // Closed before the service goes.
    service->disconnectCharacter();
    EXPECT_TRUE(until([&] { return agents.socket().openConnections() == 0; }));
}

}  // namespace
}  // namespace lumora::app
