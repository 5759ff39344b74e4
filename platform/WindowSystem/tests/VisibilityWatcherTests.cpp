/*
 * Checks that a watcher reports how far a window is covered, using real windows on Xvfb. The test
 * desktop stacks windows over a watched one and removes them, while a helper polls the watcher's
 * descriptor and dispatches its events until the wanted state arrives or time runs out.
 */
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <optional>

#include "WindowSystem/VisibilityWatcher.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::windowsystem {
namespace {

// The last visibility reported for `window` within `bound`, once it equals `wanted`.
bool waitFor(VisibilityWatcher& watcher, WindowId window, WindowVisibility wanted,
             std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::optional<WindowVisibility> last;
    while (std::chrono::steady_clock::now() < deadline) {
        // The wait is cut at 50 ms so that the deadline is checked again even when no event comes.
        pollfd descriptor{watcher.fileDescriptor(), POLLIN, 0};
        ::poll(&descriptor, 1, 50);
        watcher.dispatch([&](WindowId from, WindowVisibility visibility) {
            if (from == window) last = visibility;
        });
        // Compared only after a whole dispatch, so a state that was already replaced within the
        // batch does not count.
        if (last == wanted) return true;
    }
    return false;
}

TEST(VisibilityWatcherTest, ReportsCoveringAndUncovering) {
    const std::string& display = peers::XvfbServer::shared().display();
    peers::TestDesktop desktop(display);
    auto watcher = VisibilityWatcher::open(display);
    ASSERT_NE(watcher, nullptr);
    const WindowId watched = desktop.createWindow(100, 100, 200, 150, "watched");
    ASSERT_TRUE(watcher->watch(watched));
    desktop.sync();

    // This lies wholly inside the watched window but is smaller, so part of it still shows; the
    // next one spans 50 to 450 by 50 to 350 and hides it all.
    const WindowId partly = desktop.createWindow(150, 150, 100, 50, "partly");
    EXPECT_TRUE(waitFor(*watcher, watched, WindowVisibility::partlyObscured));
    const WindowId cover = desktop.createWindow(50, 50, 400, 300, "cover");
    EXPECT_TRUE(waitFor(*watcher, watched, WindowVisibility::fullyObscured));
    desktop.destroyWindow(cover);
    desktop.destroyWindow(partly);
    EXPECT_TRUE(waitFor(*watcher, watched, WindowVisibility::unobscured));

    watcher->unwatch(watched);
    desktop.destroyWindow(watched);
    // A window that is gone cannot be watched; nothing fails.
    EXPECT_FALSE(watcher->watch(watched));
    EXPECT_TRUE(watcher->isConnected());
}

}  // namespace
}  // namespace lumora::windowsystem
