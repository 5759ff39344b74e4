// The messenger window over a real session's router, on the private X
// server: the app coordinator composes the session against the backend peer
// (roster, messenger links), and the main view model's messenger action
// opens the connection window the window layer makes over the session's
// router; closing the window takes the route off again.

#include <QApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "Analytics/testing/Recorders.h"
#include "AudioEngine/AudioEngine.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Main/MainViewModel.h"
#include "Core/App/Router.h"
#include "Core/Backend/APIClient.h"
#include "Core/Characters/CharacterStore.h"
#include "Core/Conversation/CallViewModel.h"
#include "Core/Messenger/TelegramConnectionViewModel.h"
#include "HTTPSession/HTTPSession.h"
#include "SDK/tests/ScriptedRenderingEngine.h"
#include "MainSession/AppCoordinator.h"
#include "UI/Telegram/TelegramViews.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UserDefaults/UserDefaults.h"
#include "WindowManagement/tests/CoordinatorFixture.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/integration/MainWindow/MainWindowSession.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::ui {
namespace {

namespace ck = concurrencykit;
using namespace std::chrono_literals;

using testing::MainWindowSessionTest;

TEST_F(MainWindowSessionTest, TheMessengerActionOpensTheWindowOverTheSessionsRouterAndClosingItPopsTheRoute) {
    // The roster comes from the peer; Rook has no bot linked yet.
    ASSERT_TRUE(compose());
    app->characterStore()->setSelectedCharacter(std::string("char-rook"));
    const auto composition = compose();
    ASSERT_TRUE(composition);
    ASSERT_EQ(composition->mainViewModel->character().id, "char-rook");
    const auto& telegram = composition->mainViewModel->telegramConnectionViewModel();
    ASSERT_NE(telegram, nullptr);

    const auto& router = coordinator->router();
    TelegramConnectionWindow window(router, telegram);
    EXPECT_EQ(window.window(), nullptr);

    telegram->handleTap();
    EXPECT_EQ(router->path(), (core::Router<core::AppRoute>::Path{core::AppRoute::telegramConnection}));
    ASSERT_NE(window.window(), nullptr);
    ASSERT_TRUE(peers::runEventsUntil(
        [&] { return window.window()->windowHandle() && window.window()->windowHandle()->isExposed(); }));
    ASSERT_TRUE(peers::runEventsUntil(
        [&] { return telegram->displayState() == core::TelegramConnectionDisplayState::connect; }));
    peers::runEventsUntil([] { return false; }, 200ms);
    const QImage shot = testsupport::grabWindow(*window.window());
    testsupport::saveShotIn("MAINWINDOW_OUTPUT", shot, "telegram-window.png");
    // The connection screen fills the window: dark glow above, the white capsule of its button below.
    EXPECT_LT(shot.pixelColor(20, 20).lightness(), 60);
    auto* button = window.screen()->content()->connectButton();
    const QPoint capsule = button->mapTo(window.window(), QPoint(30, button->height() / 2));
    EXPECT_GT(shot.pixelColor(capsule).lightness(), 220);
    EXPECT_TRUE(window.screen()->content()->titleLabel()->text().contains("Rook"));

    // The user closes the window: the route leaves the session's path.
    window.window()->close();
    EXPECT_EQ(window.window(), nullptr);
    EXPECT_TRUE(router->path().empty());
}

// The listening glow hears the processed microphone of the real engine: its
// tap is on from the first session, and the session's voice activity rises
// once the call's microphone is open.
TEST_F(MainWindowSessionTest, TheGlowTapHearsTheOpenMicrophoneThroughTheEngine) {
    EXPECT_TRUE(app->hasGlowTap());
    const auto composition = compose();
    ASSERT_TRUE(composition);
    EXPECT_EQ(coordinator->voiceActivity(), 0.0F);
    // The engine processes the microphone as a connected call's audio has it
    // do, and the session's microphone, muted at first, is opened.
    auto voice = audio->acquire(
        {audioenginecore::Intent::playback, audioenginecore::Intent::voiceProcessing});
    composition->callViewModel->toggleMute();
    EXPECT_TRUE(peers::runEventsUntil([&] { return coordinator->voiceActivity() > 0.05F; }));
    EXPECT_EQ(coordinator->voiceActivity(), app->glowMeter()->level());
    composition->callViewModel->toggleMute();
    voice();
}

}  // namespace
}  // namespace lumora::ui
