/*
 * Checks reads and input-region changes on an X desktop against a real Xvfb. A test desktop
 * creates windows and sets properties as one client, and the display under test reads them over
 * its own connection. The tests cover coordinate flipping, monitors and their ids, window manager
 * properties, malformed or vanished targets, the process behind a window, and the class of the
 * window under a point.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "WindowSystem/ScreenGeometry.h"
#include "WindowSystem/X11Display.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::windowsystem {
namespace {

// Flipping moves the origin between top and bottom and needs the rectangle's height: 800 - 20 - 50
// = 730.
static_assert(flipped(Rect{10, 20, 100, 50}, 800) == Rect{10, 730, 100, 50});
// Flipping twice must give the start back, even off the desktop: 800 - 900 - 40 = -140, then 800 +
// 140 - 40 = 900.
static_assert(flipped(flipped(Rect{-5, 900, 30, 40}, 800), 800) == Rect{-5, 900, 30, 40});
// A lone coordinate has no height to subtract.
static_assert(flippedY(0, 800) == 800);

class X11DisplayTest : public ::testing::Test {
protected:
    peers::XvfbServer& server = peers::XvfbServer::shared();
    peers::TestDesktop desktop{server.display()};
    std::unique_ptr<X11Display> display = X11Display::open(server.display());
};

TEST_F(X11DisplayTest, MonitorsAndTheDisplayIDRule) {
    const auto monitors = display->monitors();
    ASSERT_EQ(monitors.size(), 1u);  // Xvfb's one output
    EXPECT_FALSE(monitors.front().name.empty());
    EXPECT_EQ(monitors.front().width, 1280u);
    EXPECT_EQ(monitors.front().height, 800u);
    EXPECT_EQ(displayIDForScreen(monitors, monitors.front().name), monitors.front().nameAtom);
    // Without a monitor of that name: the primary's id, else the first's; none without monitors.
    const std::vector<X11Monitor> two = {{11, "left", 0, 0, 800, 600, false}, {22, "right", 800, 0, 800, 600, true}};
    EXPECT_EQ(displayIDForScreen(two, "left"), 11u);
    // The primary monitor wins although it is second in the list, so the fallback is not simply
    // the first entry.
    EXPECT_EQ(displayIDForScreen(two, "elsewhere"), 22u);
    EXPECT_EQ(displayIDForScreen({{11, "left", 0, 0, 800, 600, false}}, "elsewhere"), 11u);
    EXPECT_EQ(displayIDForScreen({}, "left"), 0u);
    EXPECT_FALSE(display->hasCompositor());  // nothing composites on Xvfb
}

TEST_F(X11DisplayTest, ReadsTheDesktopItIsConnectedTo) {
    ASSERT_TRUE(display);
    EXPECT_TRUE(display->isConnected());
    EXPECT_EQ(display->desktopHeight(), static_cast<std::uint32_t>(server.height()));
    EXPECT_EQ(display->root(), desktop.root());
    EXPECT_FALSE(X11Display::open(":987654")) << "no such display";
}

TEST_F(X11DisplayTest, ReadsTheWindowManagersPropertiesAndTitles) {
    // The last argument is the pid the window declares; the plain window below gets neither title
    // nor pid, so both must read as none.
    const auto browser = desktop.createWindow(0, 0, 50, 50, "Breaking — Example News", 4242);
    const auto plain = desktop.createWindow(60, 0, 50, 50);
    desktop.setActiveWindow(browser);
    desktop.setStacking({plain, browser});

    EXPECT_EQ(display->activeWindow(), browser);
    EXPECT_EQ(display->declaredPid(browser), 4242);
    EXPECT_EQ(display->declaredPid(plain), std::nullopt);
    EXPECT_EQ(display->title(browser), "Breaking — Example News");
    EXPECT_EQ(display->title(plain), std::nullopt);
    EXPECT_EQ(display->clientListStacking(), (std::vector<WindowId>{plain, browser}));
    EXPECT_TRUE(display->isNormalWindow(browser)) << "no window type is a normal window";

    desktop.setActiveWindow(std::nullopt);
    EXPECT_EQ(display->activeWindow(), std::nullopt);
    desktop.destroyWindow(browser);
    desktop.destroyWindow(plain);
}

TEST_F(X11DisplayTest, PropertiesOfTheWrongShapeOrOfVanishedWindowsReadAsUnknown) {
    const auto window = desktop.createWindow(0, 0, 20, 20);
    // A pid as a string, a pid of 8-bit format, a title of another type.
    desktop.setProperty(window, "_NET_WM_PID", "STRING", 8, {'1', '2'});
    EXPECT_EQ(display->declaredPid(window), std::nullopt);
    // The type is right this time but the format is 8 bits, so a single byte must not pass for a
    // 32-bit number.
    desktop.setProperty(window, "_NET_WM_PID", "CARDINAL", 8, {7});
    EXPECT_EQ(display->declaredPid(window), std::nullopt);
    desktop.setProperty(window, "_NET_WM_NAME", "CARDINAL", 32, {1, 0, 0, 0});
    // The only title property has the wrong type and there is no WM_NAME yet, so nothing is left
    // to fall back on.
    EXPECT_EQ(display->title(window), std::nullopt);
    // The malformed _NET_WM_NAME is still in place: an unreadable name must lead on to the older
    // one just as a missing name does.
    desktop.setProperty(window, "WM_NAME", "STRING", 8, {'o', 'l', 'd'});
    EXPECT_EQ(display->title(window), "old") << "the ICCCM name stands in";
    desktop.setProperty(window, "_NET_WM_WINDOW_TYPE", "ATOM", 32, {1, 0, 0, 0});
    // A type property that exists but does not name the normal type must not get the default meant
    // for windows without one.
    EXPECT_FALSE(display->isNormalWindow(window));
    desktop.setProperty(desktop.root(), "_NET_ACTIVE_WINDOW", "STRING", 8, {'x'});
    EXPECT_EQ(display->activeWindow(), std::nullopt);
    // The format fits a window list but the type does not, so the value 1 must not be taken for a
    // window id.
    desktop.setProperty(desktop.root(), "_NET_CLIENT_LIST_STACKING", "CARDINAL", 32, {1, 0, 0, 0});
    EXPECT_TRUE(display->clientListStacking().empty());

    desktop.destroyWindow(window);
    EXPECT_FALSE(display->exists(window));
    EXPECT_EQ(display->title(window), std::nullopt);
    EXPECT_EQ(display->declaredPid(window), std::nullopt);
    EXPECT_EQ(display->owningClientPid(window), std::nullopt);
    // A live window without a type counts as normal, but a vanished one does not, so a failed
    // request must be told apart from a missing property.
    EXPECT_FALSE(display->isNormalWindow(window));
    EXPECT_FALSE(display->clearInputRegion(window));
    EXPECT_FALSE(display->setInputRegion(window, {{0, 0, 4, 4}}));
    EXPECT_TRUE(display->isConnected()) << "errors end no connection";
}

TEST_F(X11DisplayTest, TheOwningClientIsTheServersAnswerNotTheWindowsClaim) {
    const auto window = desktop.createWindow(0, 0, 20, 20, "claims another pid", 1);
    // The test desktop is a client inside this very process, so the server's answer is our own
    // pid, while the window claims 1.
    EXPECT_EQ(display->owningClientPid(window), static_cast<std::int32_t>(::getpid()))
        << "the test's own desktop client made it";
    EXPECT_EQ(display->declaredPid(window), 1);
    EXPECT_TRUE(display->clearInputRegion(window));
    // The second rectangle has no width; the server still accepts the list.
    EXPECT_TRUE(display->setInputRegion(window, {{0, 0, 4, 4}, {10, 2, 0, 3}}));
    desktop.destroyWindow(window);
}

TEST_F(X11DisplayTest, TheClassOfTheTopmostWindowUnderAPointTellsAnInputMethodsWindow) {
    // WM_CLASS is two strings, each ended by a zero byte, so "fcitx5" and "Fcitx5" make 14 bytes.
    const auto classOf = [](const std::string& instance, const std::string& klass) {
        std::vector<std::uint8_t> bytes(instance.begin(), instance.end());
        bytes.push_back(0);
        bytes.insert(bytes.end(), klass.begin(), klass.end());
        bytes.push_back(0);
        return bytes;
    };
    // Covers x 1400 to 1699 and y 900 to 979, beyond the 1280 by 800 monitor, so the lookup has to
    // go by window geometry and not by visible pixels.
    const auto candidates = desktop.createWindow(1400, 900, 300, 80, std::string("candidates"));
    desktop.setProperty(candidates, "WM_CLASS", "STRING", 8, classOf("fcitx5", "Fcitx5"));
    // The reads below use another connection, so the window and its class must have reached the
    // server first.
    desktop.sync();
    EXPECT_EQ(display->windowClassAt(1450, 920), (std::vector<std::string>{"fcitx5", "Fcitx5"}));
    EXPECT_TRUE(isInputMethodWindowClass(display->windowClassAt(1450, 920)));
    EXPECT_TRUE(display->windowClassAt(1450, 990).empty()) << "just below it";

    // A window stacked above it takes the point.
    const auto above = desktop.createWindow(1420, 880, 100, 60, std::string("above"));
    desktop.setProperty(above, "WM_CLASS", "STRING", 8, classOf("editor", "Editor"));
    desktop.sync();
    EXPECT_FALSE(isInputMethodWindowClass(display->windowClassAt(1450, 920)));
    EXPECT_TRUE(isInputMethodWindowClass(display->windowClassAt(1600, 920)));
    desktop.destroyWindow(above);
    desktop.destroyWindow(candidates);
    desktop.sync();
    EXPECT_TRUE(display->windowClassAt(1600, 920).empty());

    struct Row {
        std::vector<std::string> windowClass;
        bool inputMethod;
    };
    // The instance name decides: "fcitx5" alone is enough, while "fcitx5-config" is refused
    // although its class name is "Fcitx5". An empty class, as read where no window is, must count
    // as no input method.
    const Row rows[] = {
        {{"ibus-ui-gtk3", "Ibus-ui-gtk3"}, true},
        {{"ibus-extension-gtk3", "Ibus-extension-gtk3"}, true},
        {{"fcitx", "Fcitx"}, true},
        {{"fcitx5"}, true},
        {{"fcitx5-config", "Fcitx5"}, false},
        {{"firefox", "Firefox"}, false},
        {{}, false},
    };
    for (const auto& row : rows) EXPECT_EQ(isInputMethodWindowClass(row.windowClass), row.inputMethod) << ::testing::PrintToString(row.windowClass);
}

}  // namespace
}  // namespace lumora::windowsystem
