// The main window's session from sign-in to sign-out, as the application is
// composed: the character window shows the renderer's figure, the composed
// call connects once the side menu's binding tells it its view appeared (the
// voice agent hears "client-ready"), the selected character's agent channel
// opens on the backend's port, and the sign-out closes both and returns to
// the logged-out phase, quietly.

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Core/Main/MainViewModel.h"
#include "Core/Characters/CharacterStore.h"
#include "Core/Conversation/CallViewModel.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "SideMenu/SideMenuSurface.h"
#include "SideMenu/SideMenuViewModel.h"
#include "WindowManagement/WindowCoordinator.h"
#include "MainSession/MainCoordinator.h"
#include "tests/integration/Session/ComposedSession.h"

namespace lumora::testing {
namespace {

using namespace std::chrono_literals;
using fernhollowlogger::LogLevel;

void saveShot(const QImage& image, const char* name) {
    const char* folder = std::getenv("SESSION_OUTPUT");
    if (!folder || image.isNull()) return;
    QDir().mkpath(QString::fromLocal8Bit(folder));
    image.save(QString::fromLocal8Bit(folder) + "/" + name);
}

TEST(MainWindowEndToEnd, TheSignedInWindowShowsTheFigureItsCallAndAgentConnectAndSignOutEndsBoth) {
    fernhollowlogger::testing::ScopedCapturingLog log{LogLevel::info};
    ComposedSession session;
    ASSERT_TRUE(session.launch());
    ASSERT_TRUE(session.signIn());
    const auto main = session.mainCoordinator();
    ASSERT_NE(main, nullptr);

    // The selected character's agent opens on the backend's own port.
    ASSERT_TRUE(ComposedSession::runUntil([&] { return main->characterStore()->selectedCharacter().has_value(); }));
    const auto character = *main->characterStore()->selectedCharacter();
    EXPECT_EQ(character.id, "char-ivy");
    ASSERT_TRUE(ComposedSession::runUntil(
        [&] { return session.backend().openAgentConnections() == 1 && session.agentChannel().keys().size() == 1; }));
    // The agent service restarts: the channel comes back by itself, after its back-off.
    session.backend().closeAgentConnections(1012);
    ASSERT_TRUE(ComposedSession::runUntil(
        [&] { return session.agentChannel().keys().size() == 2 && session.backend().openAgentConnections() == 1; }));

    // The window layer binds the composition to the side menu, whose view
    // model tells the call its view appeared: the call connects.
    const auto composition = session.composition();
    ASSERT_TRUE(composition);
    ASSERT_EQ(composition->mainViewModel->character().id, character.id);
    const auto sideMenu = session.coordinator()->surface<sidemenu::SideMenuSurface>();
    ASSERT_NE(sideMenu, nullptr);
    ASSERT_TRUE(ComposedSession::runUntil([&] { return sideMenu->viewModel()->composition() == composition; }));
    ASSERT_TRUE(ComposedSession::runUntil([&] { return session.voiceAgent().messages("client-ready").size() == 1; }));
    EXPECT_EQ(session.voiceAgent().socket().openConnections(), 1u);
    // Appearing again opens no second connection.
    composition->callViewModel->viewDidAppear();

    // The character window shows the stand-in renderer's figure of the character.
    ASSERT_TRUE(session.isCharacterWindowMapped());
    const QRgb figure = ComposedSession::figureColour(character.assetId);
    QImage shot;
    EXPECT_TRUE(ComposedSession::runUntil([&] {
        shot = session.grabCharacterWindow();
        return ComposedSession::countPixels(shot, figure) > 1000;
    })) << "the figure's colour covers " << ComposedSession::countPixels(shot, figure) << " pixels";
    saveShot(shot, "character-window.png");

    ASSERT_TRUE(session.signOut(ui::MainCoordinator::SignOutReason::settings));
    EXPECT_TRUE(ComposedSession::runUntil([&] {
        return session.voiceAgent().socket().openConnections() == 0 && session.backend().openAgentConnections() == 0;
    })) << "both sockets close";
    EXPECT_NE(session.coordinator()->phase().loginViewModel(), nullptr);
    EXPECT_EQ(session.voiceAgent().messages("client-ready").size(), 1u);
    // Ending the session is no failure of the call.
    EXPECT_EQ(log->take("Call", LogLevel::error), std::vector<std::string>{});
}

}  // namespace
}  // namespace lumora::testing
