// The person's desktop as its parts show it, and the click helper, which
// clicks a real Qt window's button only where nothing covers it.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Core/Config/AppConfigOverrideStore.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/peers/app/LumoraProcess.h"
#include "tests/peers/desktop/Desktop.h"
#include "tests/peers/dbus/StatusNotifierWatcher.h"
#include "tests/peers/desktop/Person.h"
#include "tests/peers/pipewire/PipeWirePeer.h"
#include "tests/peers/xserver/TestDesktop.h"

namespace lumora::peers {
namespace {

using namespace std::chrono_literals;

class DesktopPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "DesktopPeerTests";
        static char* argv[] = {name, nullptr};
        application_ = new QCoreApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete application_;
        application_ = nullptr;
    }

    static inline QCoreApplication* application_ = nullptr;
};

// `command` run with the desktop's home and XDG folders; its exit status.
int runOnTheDesktop(Desktop& desktop, const std::string& command) {
    const auto environment = desktop.environment();
    const auto value = [&](const char* name) { return environment.at(name).value_or(""); };
    std::string prefix = "env";
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_STATE_HOME", "DISPLAY"}) {
        prefix += std::string(" ") + name + "='" + value(name) + "'";
    }
    return std::system((prefix + " " + command).c_str());
}

std::string queryDefault(Desktop& desktop, const std::string& mime) {
    if (runOnTheDesktop(desktop, "xdg-mime query default " + mime + " > '" + (desktop.scratch() / "mime").string() + "'") != 0) {
        return {};
    }
    auto answer = readTextFile(desktop.scratch() / "mime");
    while (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
}

TEST_F(DesktopPeer, ShowsItsWallpaperAndPanelTakesTheBrowserForWebPagesAndSwitchesCompositing) {
    Desktop desktop;
    // The wallpaper above the panel, and the panel along the bottom with its tray.
    EXPECT_EQ(desktop.pixel(20, 20), Desktop::wallpaper);
    ASSERT_NE(desktop.panel(), 0u);
    EXPECT_NE(desktop.x().selectionOwner("_NET_SYSTEM_TRAY_S0"), 0u) << "an XEmbed tray";
    EXPECT_NE(desktop.pixel(20, desktop.height() - 8), Desktop::wallpaper) << "the panel is drawn";
    EXPECT_FALSE(desktop.compositing());
    EXPECT_FALSE(desktop.screenshot("desktop").empty());

    EXPECT_EQ(queryDefault(desktop, "x-scheme-handler/https"), "lumora-browser-peer.desktop");
    EXPECT_EQ(queryDefault(desktop, "x-scheme-handler/http"), "lumora-browser-peer.desktop");
    EXPECT_EQ(queryDefault(desktop, "x-scheme-handler/lumora"), "lumora.desktop");
    // A web page opened through the desktop reaches the browser, which keeps it in its history.
    EXPECT_TRUE(desktop.pagesOpened().empty());
    runOnTheDesktop(desktop, "xdg-open 'https://lumora.example/terms?from=test' > /dev/null 2>&1");
    EXPECT_EQ(desktop.pagesOpened(), std::vector<std::string>{"https://lumora.example/terms?from=test"});

    // The compositing manager paints the same wallpaper behind every window.
    desktop.setCompositing(true);
    EXPECT_TRUE(desktop.compositing());
    EXPECT_TRUE(waitUntil([&] { return desktop.pixel(20, 20) == Desktop::wallpaper; }, 10s)) << *desktop.pixel(20, 20);
    desktop.screenshot("composited");
    desktop.setCompositing(false);
    EXPECT_FALSE(desktop.compositing());

    // What the microphone will say, read by espeak-ng.
    const auto speech = desktop.speech("Hello, how are you today?");
    EXPECT_GT(testing::PipeWirePeer::levelsOf(speech.string()).loudSamples, 1000u);
    EXPECT_EQ(desktop.speech("Hello, how are you today?"), speech) << "made once";
}

// Qt's tray icon registers with a watcher that says a host is there,
// instead of docking in an XEmbed tray.
TEST_F(DesktopPeer, TheStatusNotifierTrayIsTheWatcherOnTheBusAndTheAppsTrayIconRegistersThere) {
    Desktop::Options options;
    options.tray = Desktop::Tray::statusNotifier;
    Desktop desktop(options);
    ASSERT_NE(desktop.statusNotifierWatcher(), nullptr);
    EXPECT_EQ(desktop.statusNotifierWatcher()->ask(QStringLiteral("items")), QStringLiteral("items 0"));
    EXPECT_EQ(desktop.panel(), 0u);
    EXPECT_EQ(desktop.x().selectionOwner("_NET_SYSTEM_TRAY_S0"), 0u) << "no XEmbed tray";

    // lumora, its backend nowhere (it only starts, signed out).
    auto defaults = platform::makeFileUserDefaults("lumora", desktop.home() / "config" / "lumora");
    core::saveOverrides({{"API_URL", "http://127.0.0.1:9/"}}, *defaults);
    LumoraProcess app(desktop.scratch(), {}, desktop.environment());
    EXPECT_TRUE(waitUntil([&] {
        return desktop.statusNotifierWatcher()->ask(QStringLiteral("items")) == QStringLiteral("items 1") || !app.running();
    }, 60s)) << app.standardError();
    EXPECT_TRUE(app.running()) << app.standardError();
}

// With and without the compositing manager.
class ClickHelper : public DesktopPeer, public ::testing::WithParamInterface<bool> {};

TEST_P(ClickHelper, RefusesACoveredButtonAndClicksItWhereItShows) {
    Desktop::Options options;
    options.compositing = GetParam();
    Desktop desktop(options);
    LumoraProcess window(desktop.scratch(), {}, desktop.environment(), std::nullopt, ACCESSIBLE_WINDOW_PEER);
    Person person(desktop, window.pid());
    const auto button = person.waitFor("push button", "Press me");
    ASSERT_TRUE(button) << person.describe() << window.standardError();
    const auto pressed = [&] { return window.standardOutput().find("pressed") != std::string::npos; };

    // Another client's window over the button: the click is refused and names it.
    auto& x = desktop.x();
    const auto cover = x.createWindow(button->x - 10, button->y - 10, button->width + 20, button->height + 20, "Cover");
    x.fillWindow(cover, 0xc03030);
    const auto refused = person.click(*button);
    ASSERT_FALSE(refused);
    EXPECT_NE(std::string(refused.message()).find("hidden by " + person.name(cover)), std::string::npos)
        << refused.message();
    EXPECT_FALSE(person.whollyVisible(*button));

    // A window that lets the pointer through still hides the button: a
    // person does not click what they cannot see.
    x.setInputShape(cover, {});
    EXPECT_FALSE(person.click(*button));
    EXPECT_FALSE(person.whollyVisible(*button));
    EXPECT_FALSE(waitUntil(pressed, 1s)) << "no click reached the button";

    // Uncovered.
    x.destroyWindow(cover);
    EXPECT_TRUE(person.whollyVisible(*button));
    EXPECT_TRUE(person.click("push button", "Press me"));
    EXPECT_TRUE(waitUntil(pressed, 10s)) << window.standardOutput();
}

INSTANTIATE_TEST_SUITE_P(Compositing, ClickHelper, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "composited" : "plain"; });

}  // namespace
}  // namespace lumora::peers
