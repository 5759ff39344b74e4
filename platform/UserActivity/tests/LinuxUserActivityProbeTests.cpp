/*
 * Runs the probe against real processes, a session bus and an X server instead of mocks. The
 * fixture brings up the bus, then connects the display and the probe to it; each test starts
 * players or named executables, arranges windows through the desktop helper and compares what the
 * probe reports. Processes and players are kept in the fixture, so TearDown can stop them even
 * when a test ends early.
 */
#include <QCoreApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "UserActivity/LinuxUserActivityProbe.h"
#include "WindowSystem/X11Display.h"
#include "tests/peers/dbus/MprisPlayer.h"
#include "tests/peers/dbus/SessionBusTest.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::platform {
namespace {

// The probe on a private session bus with real MPRIS players, and on a
// private X server where the test plays the window manager.
class LinuxProbeTest : public peers::SessionBusTest {
protected:
    LinuxProbeTest() : SessionBusTest(QStringLiteral("probe")) {}

    void SetUp() override {
        SessionBusTest::SetUp();
        // When the base class skips or fails, only its own SetUp is left; without this check the
        // lines below would go on to use a connection that may not be there.
        if (IsSkipped() || HasFatalFailure()) return;
        display = std::shared_ptr<windowsystem::X11Display>(windowsystem::X11Display::open(server.display()));
        probe = std::make_unique<LinuxUserActivityProbe>(display, *connection);
    }

    // GoogleTest calls this after a skipped or failed SetUp too, so it has to cope with empty
    // lists and a null probe. Players and probe go before the base class takes the bus down.
    void TearDown() override {
        for (auto& process : processes) {
            process->kill();
            process->waitForFinished();
        }
        players.clear();
        probe.reset();
        SessionBusTest::TearDown();
    }

    peers::MprisPlayer& startPlayer(const QStringList& arguments, const QString& program = peers::MprisPlayer::peerPath()) {
        // The vector holds pointers, so the returned reference stays valid when later players make
        // it grow.
        return *players.emplace_back(std::make_unique<peers::MprisPlayer>(arguments, program));
    }

    // A process whose executable is named `name` (a copy of sleep).
    QProcess& startExecutableNamed(const QString& name) {
        const QString path = folder.filePath(name);
        std::filesystem::copy_file("/bin/sleep", path.toStdString(), std::filesystem::copy_options::overwrite_existing);
        // Stored before it is started, so TearDown reaches it whatever happens next.
        auto& process = *processes.emplace_back(std::make_unique<QProcess>());
        process.start(path, {QStringLiteral("600")});
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(process.waitForStarted());
        return process;
    }

    static std::int32_t pidOf(const QProcess& process) { return static_cast<std::int32_t>(process.processId()); }
    static std::int32_t pidOf(const peers::MprisPlayer& player) { return player.pid(); }

    // Declared before desktop, whose initializer reads server.display(); members are initialised
    // in the order of their declaration.
    peers::XvfbServer& server = peers::XvfbServer::shared();
    peers::TestDesktop desktop{server.display()};
    // Declared before the processes, so it is destroyed after them and the copied executables
    // outlive the processes that run them.
    QTemporaryDir folder;
    std::shared_ptr<windowsystem::X11Display> display;
    std::unique_ptr<LinuxUserActivityProbe> probe;
    std::vector<std::unique_ptr<QProcess>> processes;
    std::vector<std::unique_ptr<peers::MprisPlayer>> players;
};

TEST_F(LinuxProbeTest, PlayersByTheirRolesWithTheirProcessesAndPlayback) {
    auto& spotify = startPlayer({"org.mpris.MediaPlayer2.spotify", "Paused", "", "/com/spotify/episode/4rOoJ6Egrf8K2IrywzwOMk"});
    auto& music = startPlayer({"org.mpris.MediaPlayer2.rhythmbox", "Playing", "file:///music/song.ogg"});
    // Spotify was started first but comes second, since "rhythmbox" sorts before "spotify". Its
    // episode is found by the track id alone, as its URL is empty.
    EXPECT_EQ(probe->mediaPlayers(), (std::vector<MediaPlayer>{{PlayerRole::music, pidOf(music), true, false},
                                                               {PlayerRole::spotify, pidOf(spotify), false, true}}));
}

TEST_F(LinuxProbeTest, ABrowsersPlayerIsNotMusicAndPropertiesOfTheWrongTypeReadAsStopped) {
    // A player served by a process named like a browser is one of its tabs.
    const QString peerCopy = folder.filePath(QStringLiteral("firefox"));
    std::filesystem::copy_file(peers::MprisPlayer::peerPath().toStdString(), peerCopy.toStdString());
    // The player is dropped for the name of its executable, the copy called "firefox"; the
    // "firefox" in the service name plays no part.
    startPlayer({"org.mpris.MediaPlayer2.firefox.instance_1", "Playing"}, peerCopy);
    auto& odd = startPlayer({"org.mpris.MediaPlayer2.odd", "wrong-types"});
    EXPECT_EQ(probe->mediaPlayers(), (std::vector<MediaPlayer>{{PlayerRole::music, pidOf(odd), false, false}}));
}

TEST_F(LinuxProbeTest, TheFrontApplicationItsTitleAndWhetherItStillRuns) {
    auto& browser = startExecutableNamed(QStringLiteral("firefox"));
    const auto pid = pidOf(browser);
    const auto back = desktop.createWindow(0, 0, 40, 40, "Inbox", static_cast<std::uint32_t>(pid));
    const auto top = desktop.createWindow(0, 0, 40, 40, "Cats - YouTube — Firefox", static_cast<std::uint32_t>(pid));
    // The pid fits into 32 signed bits but lies far above the highest pid Linux hands out
    // (4194304), so no process can have it.
    const auto other = desktop.createWindow(0, 0, 40, 40, "Terminal", 2147483000u);
    // Listed from bottom to top. The topmost window belongs to another pid, so the probe has to
    // pass over it to find the title.
    desktop.setStacking({back, top, other});
    desktop.setActiveWindow(top);

    EXPECT_EQ(probe->frontmostApplication(), (FrontApplication{pid, std::string("firefox")}));
    EXPECT_EQ(probe->frontWindowTitle(pid), "Cats - YouTube — Firefox") << "its topmost window";
    EXPECT_TRUE(probe->isRunning(pid, "firefox"));
    EXPECT_FALSE(probe->isRunning(pid, "chrome"));

    // The active window is left as it was, which shows that the title follows the stacking order
    // and not the focus.
    desktop.setStacking({top, back, other});
    EXPECT_EQ(probe->frontWindowTitle(pid), "Inbox");
    // The stacking list is not set again, so the probe has to get past the destroyed window by
    // itself.
    desktop.destroyWindow(back);
    EXPECT_EQ(probe->frontWindowTitle(pid), "Cats - YouTube — Firefox") << "a vanished window is passed over";

    desktop.setActiveWindow(std::nullopt);
    EXPECT_EQ(probe->frontmostApplication(), std::nullopt);
    desktop.setActiveWindow(other);
    // The application itself must be present here, unlike in the case above without an active
    // window; only its name is unknown.
    EXPECT_EQ(probe->frontmostApplication()->bundleIdentifier, std::nullopt) << "no such process";

    browser.kill();
    // Waiting also reaps the child; until then a killed process keeps its pid as a zombie.
    browser.waitForFinished();
    EXPECT_FALSE(probe->isRunning(pid, "firefox"));
    desktop.destroyWindow(top);
    desktop.destroyWindow(other);
}

}  // namespace
}  // namespace lumora::platform

int main(int argc, char** argv) {
    // Qt's process and bus classes need an application object, so it is created before the first
    // test and outlives the last.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
