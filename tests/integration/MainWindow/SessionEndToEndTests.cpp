// A session from its call's first connection to the sign-out: the call the
// composition holds connects once its view appears (the voice agent hears
// "client-ready"), the opened character's agent connects on the backend's
// port, and the sign-out closes both and ends the session.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/Main/MainViewModel.h"
#include "Core/Characters/CharacterStore.h"
#include "Core/Conversation/CallControlling.h"
#include "tests/integration/MainWindow/MainWindowSession.h"

namespace lumora::ui {
namespace {

using namespace std::chrono_literals;
using testing::MainWindowSessionTest;

TEST_F(MainWindowSessionTest, TheCallConnectsOnceItsViewAppearsTheAgentOpensAndSignOutEndsBoth) {
    ASSERT_TRUE(compose());
    app->characterStore()->setSelectedCharacter(std::string("char-ivy"));
    const auto composition = compose();
    ASSERT_TRUE(composition);
    ASSERT_EQ(composition->mainViewModel->character().id, "char-ivy");
    // Nothing connects before the view appears.
    EXPECT_TRUE(agent.socket().upgradeRequests().empty());
    std::vector<core::CallState> states;
    auto reader = concurrencykit::spawn(
        concurrencykit::mainExecutor(),
        [](concurrencykit::AsyncStream<core::CallState> values, std::vector<core::CallState>* out) -> concurrencykit::Task<void> {
            while (auto value = co_await values.next()) out->push_back(*value);
        }(composition->call->states(), &states));
    const auto reached = [&](core::CallState state) { return std::find(states.begin(), states.end(), state) != states.end(); };

    composition->callViewModel->viewDidAppear();
    // The call's renderer session starts the engine and loads Ivy.
    ASSERT_TRUE(peers::runEventsUntil([&] { return renderedCall("start"); }));
    renderer->send(renderingcontracts::renderingevent::EngineLoaded{});
    ASSERT_TRUE(peers::runEventsUntil([&] { return renderedCall("load asset-ivy"); }));
    renderer->send(renderingcontracts::renderingevent::CharacterLoaded{"asset-ivy"});
    ASSERT_TRUE(peers::runEventsUntil([&] { return agent.messages("client-ready").size() == 1; }, 30s));
    ASSERT_TRUE(peers::runEventsUntil([&] { return reached(core::CallState::connected); }, 30s));
    EXPECT_EQ(agent.socket().openConnections(), 1u);

    app->openCharacter("user-ada", "char-ivy");
    ASSERT_TRUE(peers::runEventsUntil([&] { return peer.openAgentConnections() == 1 && agentPeer.keys().size() == 1; }, 30s));

    coordinator->signOut(MainCoordinator::SignOutReason::settings);
    ASSERT_TRUE(peers::runEventsUntil(
        [&] { return sessionsEnded == 1 && agent.socket().openConnections() == 0 && peer.openAgentConnections() == 0; },
        30s));
    EXPECT_EQ(app->currentMainCoordinator(), nullptr);
    EXPECT_EQ(agent.messages("client-ready").size(), 1u);
    reader.cancel();
    EXPECT_TRUE(peers::runEventsUntil([&] { return reader.isDone(); }));
    // The ended session is not shut down a second time.
    coordinator.reset();
}

}  // namespace
}  // namespace lumora::ui
