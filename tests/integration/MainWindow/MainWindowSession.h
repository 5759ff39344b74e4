#pragma once

// A signed-in session of the main window on the private X server: the app
// coordinator over the backend peer (roster, messenger links, voice session,
// the character agent on its own port, as a developer build serves it over
// plain ws), its calls over the null engine, whose microphone is a recorded
// phrase, and connected to the voice-agent peer.

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Analytics/testing/Recorders.h"
#include "AudioEngine/AudioEngine.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Backend/APIClient.h"
#include "Core/Conversation/CallControlling.h"
#include "Core/Conversation/CallViewModel.h"
#include "HTTP/Networking.h"
#include "HTTPSession/HTTPSession.h"
#include "SDK/tests/ScriptedRenderingEngine.h"
#include "MainSession/AppCoordinator.h"
#include "UserDefaults/UserDefaults.h"
#include "WebSocketTask/QtWebSocketSession.h"
#include "WindowManagement/tests/CoordinatorFixture.h"
#include "tests/integration/Realtime/RealtimeTestSupport.h"
#include "tests/peers/agents/AgentChannelPeer.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/voiceagent/VoiceAgentPeer.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::ui::testing {

class MainWindowSessionTest : public ::testing::Test {
protected:
    using Task = concurrencykit::Task<void>;

    void SetUp() override {
        namespace ck = concurrencykit;
        peer.serveAgents(agentPeer.script());
        peer.setVoiceSessionAnswer(
            nlohmann::json{{"wsUrl", agent.url("/ws")}, {"token", "agent-token"}, {"sessionId", "s-1"}}.dump());
        audio = audioengine::AudioEngineFactory::makeEngine(engineOptions);
        ck::runBlocking(audio->open().value());
        AppCoordinator::Options options;
        options.services = {defaults, nullptr, ck::Clock::system(), [] {}};
        options.cameraEngine = std::make_shared<windowmanagement::testing::IdleCameraEngine>();
        options.apiClient = std::make_shared<core::APIClient>(peer.baseURL(), http);
        options.audioEngine = std::shared_ptr<audioengine::AudioEngine>(audio.get(), [](audioengine::AudioEngine*) {});
        options.telegramLinksFolder = folder / "TelegramLinks";
        options.agentSocket = [](const std::string& url) { return lumora::testing::plainWebSocketTo(url); };
        options.voiceConnections = {http, platform::QtWebSocketSession::shared(),
                                    api::TokenDestinationPolicy{{}, true}, [] { return std::string("Europe/Berlin"); }};
        core::AppConfig config;
        config.apiURL = peer.baseURL();
        config.isDevBuild = true;
        app = AppCoordinator::make(config, {"asset-ivy", "asset-rook"}, renderer, recorder, std::move(options));
        coordinator = app->makeMainCoordinator({peer.issueToken(), "user-ada", std::nullopt}, [this] { ++sessionsEnded; }, {});
    }
    void TearDown() override {
        if (coordinator) {
            EXPECT_TRUE(finish(coordinator->shutdown()));
            coordinator.reset();
        }
        for (auto& model : calls) {
            if (!model->isRetired()) EXPECT_TRUE(finish(model->retireCallAndAwait()));
        }
        calls.clear();
        std::weak_ptr<AppCoordinator> gone = app;
        app.reset();
        // Its last tasks hold it until they have run on the main loop.
        EXPECT_TRUE(peers::runEventsUntil([&] { return gone.expired(); }));
        // The calls hold the engine by reference: each is gone, its tasks
        // wound down, before the engine closes and goes.
        EXPECT_TRUE(peers::runEventsUntil([&] {
            return std::all_of(composedCalls.begin(), composedCalls.end(), [](const auto& call) { return call.expired(); });
        }));
        concurrencykit::runBlocking(audio->close().value());
        peer.serveAgents(nullptr);
    }

    // Runs `task` on the main loop to its end.
    [[nodiscard]] bool finish(Task task) {
        using namespace std::chrono_literals;
        auto handle = concurrencykit::spawn(concurrencykit::mainExecutor(), std::move(task));
        if (!peers::runEventsUntil([&] { return handle.isDone(); }, 30s)) return false;
        handle.result();
        return true;
    }
    std::optional<ConversationComposition> compose() {
        using namespace std::chrono_literals;
        std::optional<ConversationComposition> result;
        auto handle = concurrencykit::spawn(concurrencykit::mainExecutor(),
                                            [](std::shared_ptr<MainCoordinator> coordinator,
                                               std::optional<ConversationComposition>* out) -> Task {
                                                *out = co_await coordinator->conversationComposition();
                                            }(coordinator, &result));
        EXPECT_TRUE(peers::runEventsUntil([&] { return handle.isDone(); }, 30s));
        handle.result();
        if (result) {
            composedCalls.push_back(result->call);
            if (auto model = std::dynamic_pointer_cast<core::CallViewModel>(result->callViewModel)) calls.push_back(model);
        }
        return result;
    }

    // Whether the renderer was told a line beginning with `prefix`.
    bool renderedCall(const std::string& prefix) const {
        const auto calls = renderer->calls();
        return std::any_of(calls.begin(), calls.end(), [&](const std::string& call) { return call.starts_with(prefix); });
    }

    peers::BackendPeer peer;
    peers::VoiceAgentPeer agent;
    peers::AgentChannelPeer agentPeer{{.slug = "character-controller", .instance = "user-ada:char-ivy"}};
    std::shared_ptr<platform::HTTPSession> http = platform::HTTPSession::make();
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();
    std::shared_ptr<analytics::testing::RecordingProvider> recorder = std::make_shared<analytics::testing::RecordingProvider>();
    ::lumora::testsupport::TemporaryFolder folder{"lumora-main-window"};
    // The microphone: a recorded phrase, over and over.
    audioengine::NullBackend::Options engineOptions{.inputFile = MAINWINDOW_PHRASE};
    std::unique_ptr<audioengine::AudioEngine> audio;
    // The renderer, scripted: the test reports its engine and characters loaded.
    std::shared_ptr<sdk::testing::ScriptedRenderingEngine> renderer = std::make_shared<sdk::testing::ScriptedRenderingEngine>();
    std::shared_ptr<AppCoordinator> app;
    std::shared_ptr<MainCoordinator> coordinator;
    std::vector<std::shared_ptr<core::CallViewModel>> calls;
    std::vector<std::weak_ptr<core::CallControlling>> composedCalls;
    int sessionsEnded = 0;
};

}  // namespace lumora::ui::testing
