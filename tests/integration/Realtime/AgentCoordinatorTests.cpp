// The agent coordinator against real peers: the web-socket peer plays the
// character-controller agent, the backend peer mints the agent token through
// the session's signed-in facade, and the scripted rendering engine records
// the effects the pushed states become.

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "API/SessionCredentials.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "Core/Backend/APIClient.h"
#include "Core/Characters/ThemeSettings.h"
#include "SDK/SessionManager.h"
#include "SDK/tests/ScriptedRenderingEngine.h"
#include "MainSession/AgentCoordinator.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/integration/Realtime/RealtimeTestSupport.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/backend/WebSocketPeer.h"

namespace lumora::ui {
namespace {

namespace ck = concurrencykit;
namespace ev = renderingcontracts::renderingevent;
using namespace std::chrono_literals;

// The character goes by two names: open() takes the id ivy, while the engine's load call and
// events use ivy-asset. The theme's outfit is what a scene must wear for the report to say
// halloween.
core::AnimationCharacter ivy() {
    core::AnimationCharacter character;
    character.id = "ivy";
    character.assetId = "ivy-asset";
    core::CharacterTheme theme;
    theme.outfit.cloth = "ivy_witch";
    character.theme = theme;
    return character;
}

// The peers answer over real sockets, but main-thread work runs only when main is pumped and
// back-off timers fire only when clock is advanced. A test that merely waited would see nothing
// happen, so waits go through until().
struct AgentCoordinatorOverNetwork : ::testing::Test {
    peers::WebSocketPeer agent;
    peers::BackendPeer backend;
    std::shared_ptr<ck::ManualExecutor> main = std::make_shared<ck::ManualExecutor>("main");
    std::shared_ptr<ck::TestClock> clock = std::make_shared<ck::TestClock>();
    std::shared_ptr<sdk::testing::ScriptedRenderingEngine> engine = std::make_shared<sdk::testing::ScriptedRenderingEngine>();
    std::shared_ptr<sdk::SessionManager> manager;
    std::shared_ptr<core::ThemeSettings> themes;
    std::shared_ptr<AgentCoordinator> coordinator;

    void SetUp() override {
        // Set before the manager and the coordinator are built, so that work they post to the main
        // executor lands in the queue this fixture pumps.
        ck::setMainExecutor(main);
        manager = std::make_shared<sdk::SessionManager>(engine);
        themes = std::make_shared<core::ThemeSettings>([] { return std::vector{ivy()}; },
                                                       platform::makeInMemoryUserDefaults());
        coordinator = AgentCoordinator::make(
            manager, "http://127.0.0.1:" + std::to_string(agent.port()), themes,
            {.makeSocket = [](const std::string& url) { return lumora::testing::plainWebSocketTo(url); },
             .developerBuild = true});
        main->runUntilIdle();
    }
    void TearDown() override {
        // The order matters: disconnect and pump while the coordinator still exists, then release
        // it and pump what that queued, and only then take the main executor away.
        coordinator->agentService()->disconnectCharacter();
        main->runUntilIdle();
        coordinator.reset();
        main->runUntilIdle();
        ck::setMainExecutor(nullptr);
    }
    // Gives the coordinator an API authorised with a token the backend issued. The last test
    // leaves this step out, and then no agent token is requested.
    void signIn() {
        auto client = std::make_shared<core::APIClient>(backend.baseURL());
        coordinator->setSessionAPI(client->authorize({backend.issueToken(), "user-ada", std::nullopt}, [] {}));
    }
    // Connects from a main-thread task on the test clock, as the app coordinator's openCharacter does.
    void open(const std::string& characterId) {
        // The lambda captures nothing and takes its values as parameters, because a coroutine
        // keeps copies of its parameters while captures would die with the temporary lambda. The
        // clock option puts the connection's back-off on the test clock.
        auto handle = ck::spawn(
            main,
            [](std::shared_ptr<AgentCoordinator> coordinator, std::string characterId) -> ck::Task<void> {
                coordinator->agentService()->connectCharacter("user-ada", characterId,
                                                              coordinator->tokenSource(characterId));
                co_return;
            }(coordinator, characterId),
            {.clock = clock});
        main->runUntilIdle();
        ASSERT_TRUE(handle.isDone());
    }
    bool until(const std::function<bool()>& condition) { return lumora::testing::runMainUntil(*main, condition); }
    // Compares whole lines, so "effect stop_phone" does not count as "effect phone".
    std::size_t played(const std::string& line) const {
        const auto calls = engine->calls();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), line));
    }
    // The report calls the agent received so far.
    std::vector<nlohmann::json> reports() const {
        std::vector<nlohmann::json> found;
        for (const auto& text : agent.texts()) {
            // With exceptions turned off, text that is not JSON parses to a discarded value. That
            // is no object, so the frame is skipped.
            auto frame = nlohmann::json::parse(text, nullptr, false);
            if (frame.is_object() && frame.value("method", "") == "reportCharacterVisualState") found.push_back(frame);
        }
        return found;
    }
    // Repeats the call's id, by which the reply finds the report that waits for it.
    void accept(const nlohmann::json& call) {
        agent.sendText(nlohmann::json{{"type", "rpc"}, {"id", call.at("id")}, {"success", true}, {"done", true}}.dump());
    }
};

TEST_F(AgentCoordinatorOverNetwork, MintsThroughTheSessionTurnsStatesIntoEffectsAndReportsTheScene) {
    signIn();
    // The character's scene is loaded, so effects play at once.
    manager->renderingEngineManager()->loadCharacter("ivy-asset", nullptr);
    engine->send(ev::CharacterLoaded{"ivy-asset"});
    coordinator->visualStateReporter()->selectScene("ivy-asset");
    main->runUntilIdle();
    // Throws away what loading the scene recorded, so the counts below cover only what follows.
    engine->takeCalls();

    open("ivy");
    ASSERT_TRUE(until([&] { return agent.upgradeRequests().size() == 1; }));
    EXPECT_NE(agent.upgradeRequests()[0].target.find("token=agent-token-123"), std::string::npos);
    const auto requests = backend.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const auto& r) { return r.path == "api/agentic-ws/token"; }),
              1);

    // The same state twice, then one that adds typing. Once the typing effect has played, the
    // earlier frames have been handled too, so a phone count of 1 shows that a repeated enabled
    // state does not play the effect again.
    agent.sendText(R"({"type":"cf_agent_state","state":{"phone":{"enabled":true}}})");
    agent.sendText(R"({"type":"cf_agent_state","state":{"phone":{"enabled":true}}})");
    agent.sendText(R"({"type":"cf_agent_state","state":{"phone":{"enabled":true},"typing":{"enabled":true}}})");
    ASSERT_TRUE(until([&] { return played("effect typing") == 1; }));
    EXPECT_EQ(played("effect phone"), 1U);

    // Only phone changes here; typing stays enabled and is still running when the agent is
    // disconnected at the end.
    agent.sendText(R"({"type":"cf_agent_state","state":{"phone":{"enabled":false},"typing":{"enabled":true}}})");
    ASSERT_TRUE(until([&] { return played("effect stop_phone") == 1; }));

    // The scene wears the roster's theme outfit: the report says halloween.
    renderingcontracts::SceneVisualState scene;
    scene.outfitId = "ivy_witch";
    // The one active animation sets popcorn; dancing and speaking stay false in the report because
    // the scene does not list them.
    scene.activeBodyAnimationStates = {"popcorn"};
    engine->send(ev::SceneVisualStateChanged{scene});
    ASSERT_TRUE(until([&] { return reports().size() == 1; }));
    EXPECT_EQ(reports()[0].at("args"),
              nlohmann::json::parse(R"([{"popcorn":true,"dancing":false,"speaking":false,"halloween":true}])"));
    accept(reports()[0]);
    main->runUntilIdle();

    // A newly opened agent hears the same state again.
    agent.closeConnections(4000);
    // Small steps, because the moment the back-off timer is set is not known here. No scene event
    // is sent in between, so the second report must come from the remembered state.
    ASSERT_TRUE(until([&] {
        clock->advance(1s);
        return reports().size() == 2;
    }));
    EXPECT_EQ(reports()[1].at("args"), reports()[0].at("args"));
    accept(reports()[1]);
    main->runUntilIdle();

    // Closing the character's agent leaves no state: every effect stops.
    coordinator->agentService()->disconnectCharacter();
    // Typing was still on and stops now. Phone had stopped earlier, so its count stays at 1 and
    // does not become 2.
    ASSERT_TRUE(until([&] { return played("effect stop_typing") == 1; }));
    EXPECT_EQ(played("effect stop_phone"), 1U);
}

TEST_F(AgentCoordinatorOverNetwork, WithoutASessionNoTokenIsAskedForAndNoSocketOpens) {
    open("ivy");
    // Five steps of 2 s let 10 s of test time pass, with the main executor pumped after each, so a
    // scheduled retry would have run before the checks that nothing was sent.
    for (int i = 0; i < 5; ++i) {
        clock->advance(2s);
        main->runUntilIdle();
    }
    EXPECT_TRUE(agent.upgradeRequests().empty());
    EXPECT_TRUE(backend.requests().empty());
}

}  // namespace
}  // namespace lumora::ui
