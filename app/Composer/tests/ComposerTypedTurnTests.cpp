// The typed turn as a person makes it, in a window coordinator of the landed
// surfaces (shortcut registry, composer, screen-area capture): the real call
// that the main window's call factory wires, connected to the backend and
// voice-agent peers; the composer opens on the private X server, real keys
// type "Hello Lumora" and Return, the agent receives the text and its answer
// comes back to the call; a 200 by 100 screen area goes out with the next
// typed turn; the talk key held opens the microphone for its turn. The
// renderer side (speech, mouth) is the conversation tests'; the selection is
// scripted until the overlay lands.

#include <QApplication>
#include <QImage>
#include <QWindow>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Composer/widgets/ComposerSurface.h"
#include "Composer/widgets/ComposerView.h"
#include "Composer/widgets/ScreenCaptureSurface.h"
#include "AudioEngine/AudioEngine.h"
#include "AudioEngine/NullBackend.h"
#include "Core/App/AppLifecycleMonitor.h"
#include "Core/Main/MainViewModel.h"
#include "Core/App/SystemInfo.h"
#include "Core/Characters/ThemeSettings.h"
#include "Core/Activity/CharacterMusic.h"
#include "Core/Config/AppConfig.h"
#include "Core/Conversation/CallController.h"
#include "Core/Conversation/CallViewModel.h"
#include "Core/Conversation/ConversationMuteController.h"
#include "HTTP/Networking.h"
#include "HTTPSession/HTTPSession.h"
#include "Hotkeys/tests/HotkeysTestSupport.h"
#include "MainLoop/QtMainExecutor.h"
#include "SDK/SessionManager.h"
#include "ScreenCapture/ScreenCapturePermissions.h"
#include "ScreenCaptureTestSupport.h"
#include "TypingSupport.h"
#include "MainSession/CallFactory.h"
#include "MainSession/VoiceSessionConfiguration.h"
#include "UI/widgets/ComposerChip.h"
#include "WebSocketTask/QtWebSocketSession.h"
#include "WindowManagement/tests/SurfaceFixture.h"
#include "WindowManagement/widgets/Panels.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/voiceagent/VoiceAgentPeer.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::composer {
namespace {

namespace ck = concurrencykit;
namespace wm = windowmanagement;
using namespace std::chrono_literals;
using namespace testsupport;

// Everything that sends over the process-wide HTTP session finds one, as in the app.
class NetworkingEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { http::setSharedNetworking(platform::HTTPSession::make()); }
    void TearDown() override { http::setSharedNetworking(nullptr); }
};
[[maybe_unused]] const auto* const networking = ::testing::AddGlobalTestEnvironment(new NetworkingEnvironment);

class TypedTurnTest : public ::testing::Test {
protected:
    TypedTurnTest() {
        backend.setVoiceSessionAnswer(
            nlohmann::json{{"wsUrl", agent.url("/ws")}, {"token", "agent-token"}, {"sessionId", "s-1"}}.dump());
        token = backend.issueToken();
        ck::runBlocking(audio->open().value());
        mutes = std::make_shared<core::ConversationMuteController>(*audio);
        mutes->start();
        auto permissions = std::make_shared<screencapture::ScreenCapturePermissions>(
            platform::makeInMemoryUserDefaults(), [] { return true; }, [] { return true; });
        capture = std::make_shared<ScreenCaptureSurface>(sessions, ui::ScreenRecordingAccess{permissions, screenAnalytics, alerts},
                                                         screenAnalytics);
        composer = ComposerSurface::make({.eventMonitors = h.monitors, .clock = h.clock});
    }
    ~TypedTurnTest() override {
        // No conversion or thumbnail may still run on the pool when the process ends.
        EXPECT_TRUE(pumpUntil([&] { return composerSettled(*composer); }));
        if (call.viewModel) {
            auto retiring = ck::spawn(h.main, call.viewModel->retireCallAndAwait(), {.clock = h.clock});
            // The call's own waits run on the test clock: it moves on while nothing else is due.
            EXPECT_TRUE(pumpUntil([&] {
                h.clock->advance(100ms);
                return retiring.isDone();
            }));
        }
        call = {};
        mutes.reset();
        pump(50ms);
        ck::setMainExecutor(platform::QtMainExecutor::make());
    }

    ui::CallFactory factory() {
        core::AppConfig config;
        config.apiURL = backend.baseURL();
        config.buildVersion = "1.4.2";
        core::SystemInfo system;
        return ui::CallFactory{
            .engine = audio,
            .muteController = mutes,
            .characterMusicPreference = std::make_shared<core::CharacterMusicPreference>(h.defaults),
            .themes = std::make_shared<core::ThemeSettings>([] { return std::vector<core::AnimationCharacter>{}; }, h.defaults),
            .sessionManager = renderSessions,
            .configuration =
                [config, system](const core::AnimationCharacter& character, const api::SessionCredentials& credential) {
                    return ui::voiceSessionConfiguration(config, system, std::nullopt, character.id, credential.sessionToken);
                },
            .credential = {token, "user-ada", std::nullopt},
            .appLifecycleMonitor = lifecycle,
            .connectionEnvironment = {http::sharedNetworking(), platform::QtWebSocketSession::shared(),
                                      api::TokenDestinationPolicy{{}, true}, [] { return std::string("Europe/Berlin"); }},
        };
    }

    // The renderer's part, as far as the call waits for it: the engine is up
    // and every character asked for is shown.
    void answerRenderer() {
        namespace rp = renderingprotocol;
        if (!engineAnnounced) {
            engineAnnounced = true;
            h.engine->receive({rp::renderingevent::UnityState{rp::UnityState::ready}});
        }
        for (const auto& command : std::exchange(h.commands, {})) {
            if (const auto* load = std::get_if<rp::renderingcommand::LoadCharacter>(&command.value))
                h.engine->receive({rp::renderingevent::CharacterState{{load->id, rp::CharacterState::ready()}}});
        }
    }
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (true) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            h.main->runUntilIdle();
            answerRenderer();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
        }
    }
    void pump(std::chrono::milliseconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        pumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, time + 1s);
    }

    peers::BackendPeer backend;
    peers::VoiceAgentPeer agent;
    peers::TestDesktop desktop{peers::XvfbServer::shared().display()};
    wm::testing::SurfaceHarness h;
    std::string token;
    std::shared_ptr<audioengine::AudioEngine> audio = audioengine::AudioEngineFactory::makeEngine(audioengine::NullBackend::Options{});
    std::shared_ptr<core::ConversationMuteController> mutes;
    std::shared_ptr<core::AppLifecycleMonitor> lifecycle = core::AppLifecycleMonitor::make();
    std::shared_ptr<sdk::SessionManager> renderSessions = std::make_shared<sdk::SessionManager>(
        h.engine, sdk::SessionManager::Options{h.clock, sdk::Session::Executors{h.main, h.main, h.main, h.clock}});
    std::shared_ptr<ScriptedSessions> sessions = std::make_shared<ScriptedSessions>();
    std::shared_ptr<RecordingScreenAnalytics> screenAnalytics = std::make_shared<RecordingScreenAnalytics>();
    std::shared_ptr<NoAlerts> alerts = std::make_shared<NoAlerts>();
    std::shared_ptr<ScreenCaptureSurface> capture;
    std::shared_ptr<ComposerSurface> composer;
    ui::CallFactory::Call call;
    bool engineAnnounced = false;
};

TEST_F(TypedTurnTest, TypedTurnsAScreenAreaAndTheHeldTalkKeyReachTheAgent) {
    call = factory().makeCall(wm::testing::ivy);
    ASSERT_TRUE(call.controller && call.viewModel);
    h.compose = [this](const core::AnimationCharacter& character) {
        return ui::ConversationComposition{core::MainViewModel::make(character, {}), call.viewModel};
    };
    auto surfaces = wm::WindowCoordinator::builtInSurfaces(
        {.eventMonitors = h.monitors, .resizeHandles = wm::InMemoryResizeHandle::factory(&h.handles)});
    surfaces.push_back(composer);
    surfaces.push_back(capture);
    h.startWith(wm::testing::SurfaceHarness::Session::active, std::move(surfaces));
    ASSERT_TRUE(composer->isBound());

    // The conversation is shown: the call connects to the agent.
    std::vector<core::CallState> states;
    auto reader = ck::spawn(h.main, [](ck::AsyncStream<core::CallState> values, std::vector<core::CallState>* out) -> ck::Task<void> {
        while (auto value = co_await values.next()) out->push_back(*value);
    }(call.controller->states(), &states));
    lifecycle->start();
    call.viewModel->viewDidAppear();
    ASSERT_TRUE(pumpUntil([&] { return std::find(states.begin(), states.end(), core::CallState::connected) != states.end(); }));

    // The side menu's ask row: the composer opens focused; real keys type and send.
    composer->ask();
    ASSERT_TRUE(composer->isPanelShown());
    ASSERT_TRUE(pumpUntil([&] { return composer->panel()->isActiveWindow() && composer->view()->chip()->field()->hasFocus(); }));
    typeText(desktop, "Hello Lumora");
    ASSERT_TRUE(pumpUntil([&] { return composer->view()->chip()->field()->toPlainText() == QStringLiteral("Hello Lumora"); }));
    pressReturn(desktop);
    ASSERT_TRUE(pumpUntil([&] { return !agent.messages("send-text").empty(); }));
    EXPECT_EQ(agent.messages("send-text")[0].at("data").at("content"), "Hello Lumora");
    ASSERT_TRUE(pumpUntil([&] { return !composer->isPanelShown(); }));
    EXPECT_EQ(composer->viewModel()->text(), "");

    // The agent answers; the call hears the character's words.
    std::string heard;
    auto output = ck::spawn(h.main, [](ck::AsyncStream<core::BotOutputEvent> events, std::string* out) -> ck::Task<void> {
        while (auto event = co_await events.next()) {
            if (const auto* delta = std::get_if<core::BotOutputEvent::Delta>(&event->value)) *out += delta->text;
        }
    }(call.viewModel->botOutputUpdates(), &heard));
    pump(50ms);
    agent.sendResponseStart("r-1");
    agent.sendBotOutput("Hello to you");
    ASSERT_TRUE(pumpUntil([&] { return heard.find("Hello to you") != std::string::npos; })) << heard;
    output.cancel();

    // A screen area of 200 by 100 adds one tile; the next typed turn sends its image with the text.
    composer->requestShowArea(analytics::AnalyticsInteractionSource::hotkey);
    ASSERT_TRUE(pumpUntil([&] { return capture->isSelecting(); }));
    sessions->made.back()->onCapturing();
    sessions->made.back()->finish(screenshot(200, 100));
    ASSERT_TRUE(composer->isPanelShown());
    ASSERT_EQ(composer->attachmentsCoordinator()->entries().size(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return composer->panel()->isActiveWindow() && composer->view()->chip()->field()->hasFocus(); }));
    typeText(desktop, "And this");
    ASSERT_TRUE(pumpUntil([&] { return composer->view()->chip()->field()->toPlainText() == QStringLiteral("And this"); }));
    pressReturn(desktop);
    ASSERT_TRUE(pumpUntil([&] { return agent.messages("send-text").size() == 2 && !agent.pictures().empty(); }));
    EXPECT_EQ(agent.messages("send-text")[1].at("data").at("content"), "And this");
    ASSERT_EQ(agent.pictures().size(), 1u);
    const auto picture = agent.pictures()[0];
    EXPECT_FALSE(picture.camera);
    EXPECT_EQ(picture.mimeType, "image/jpeg");
    const QImage sent = QImage::fromData(picture.bytes.data(), int(picture.bytes.size()));
    EXPECT_EQ(sent.size(), QSize(200, 100));
    EXPECT_TRUE(pumpUntil([&] { return !composer->isPanelShown() && composer->attachmentsCoordinator()->entries().empty(); }));

    // The talk key held: the microphone opens for the turn at 16 kHz and closes on release.
    const auto sentCount = [&](const std::string& type) {
        std::size_t count = 0;
        for (const auto& text : agent.socket().texts()) {
            const auto json = nlohmann::json::parse(text, nullptr, false);
            count += json.is_object() && json.value("type", "") == type;
        }
        return count;
    };
    const auto framesBefore = agent.audio().size();
    // The muted microphone was reported once as the call connected.
    const auto stopsBefore = sentCount("ptt.stop");
    h.monitor->press(hotkeys::testing::xkey::controlR);
    h.main->runUntilIdle();
    h.advance(ComposerSurface::holdDuration);
    ASSERT_TRUE(composer->isPanelShown());
    EXPECT_EQ(composer->viewModel()->listeningKind(), ListeningKind::held);
    ASSERT_TRUE(pumpUntil([&] { return sentCount("ptt.start") == 1 && agent.audio().size() > framesBefore + 5; }));
    EXPECT_EQ(call.viewModel->microphone(), core::Microphone::active);
    h.monitor->release(hotkeys::testing::xkey::controlR);
    h.main->runUntilIdle();
    EXPECT_FALSE(composer->isPanelShown());
    ASSERT_TRUE(pumpUntil([&] { return sentCount("ptt.stop") == stopsBefore + 1 && call.viewModel->microphone() == core::Microphone::muted; }));
    for (const auto& frame : agent.audio()) {
        EXPECT_EQ(frame.sampleRate, 16'000u);
        EXPECT_EQ(frame.channels, 1u);
    }
    reader.cancel();
    pump(20ms);
}

}  // namespace
}  // namespace lumora::composer

