#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Lumora/ActivityDetector.h"
#include "UserActivity/LinuxUserActivityProbe.h"
#include "WindowSystem/X11Display.h"
#include "tests/peers/dbus/MprisPlayer.h"
#include "tests/peers/dbus/PrivateBus.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::app {
namespace {

// The detector over the Linux probe: a player on a private session bus and a
// browser in front on the private X server.
TEST(ActivityOnTheDesktopTest, MusicPlayingAndAYouTubePageInTheBrowserInFront) {
    peers::PrivateBus bus(peers::PrivateBus::Kind::session);
    if (!bus.skipReason().empty()) GTEST_SKIP() << bus.skipReason();
    // The connection is registered under a name, and the same name is used to drop it at the end.
    auto connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("activity"));
    ASSERT_TRUE(connection.isConnected());
    auto& server = peers::XvfbServer::shared();
    peers::TestDesktop desktop(server.display());
    auto probe = std::make_shared<platform::LinuxUserActivityProbe>(
        std::shared_ptr<windowsystem::X11Display>(windowsystem::X11Display::open(server.display())), connection);

    QTemporaryDir folder;
    const QString browserPath = folder.filePath(QStringLiteral("firefox"));
    // A copy of sleep named firefox gives a process with a browser's name; its argument keeps it
    // alive for 600 seconds.
    std::filesystem::copy_file("/bin/sleep", browserPath.toStdString());
    QProcess browser;
    browser.start(browserPath, {QStringLiteral("600")});
    // Starting is asynchronous, so the process id read next is valid once this has succeeded.
    ASSERT_TRUE(browser.waitForStarted());
    const auto browserPid = static_cast<std::int32_t>(browser.processId());
    const auto window = desktop.createWindow(0, 0, 50, 50, "Cats - YouTube — Mozilla Firefox",
                                             static_cast<std::uint32_t>(browserPid));
    desktop.setStacking({window});
    desktop.setActiveWindow(window);
    {
        // The inner scope ends the detector and then the player while the browser, window and bus
        // connection still exist.
        peers::MprisPlayer music({"org.mpris.MediaPlayer2.rhythmbox", "Playing", "file:///music/song.ogg"});
        ActivityDetector detector(probe, [](const renderingprotocol::ActivityContext&) {});
        detector.startObserving();
        EXPECT_EQ(detector.snapshot(), (renderingprotocol::ActivityContext{music.pid(), browserPid, true, true, false}));
    }
    browser.kill();
    // Reaps the process before browser and then folder, which holds its executable, are destroyed.
    browser.waitForFinished();
    desktop.destroyWindow(window);
    QDBusConnection::disconnectFromBus(QStringLiteral("activity"));
}

}  // namespace
}  // namespace lumora::app
