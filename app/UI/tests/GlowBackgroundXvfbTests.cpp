/*
 * Checks on an Xvfb display that an animated backdrop ticks while part of its window can be seen,
 * stops once another window covers it whole, and resumes when the cover goes. Two glows stand side
 * by side, so that stopping one can be told from stopping both.
 */
#include <QApplication>
#include <QWindow>

#include <gtest/gtest.h>

#include "UI/widgets/GlowBackgrounds.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::ui {
namespace {

std::unique_ptr<AnimatedGlowBackground> showGlow(QPoint at) {
    auto glow = std::make_unique<AnimatedGlowBackground>(false);
    glow->setGeometry(QRect(at, QSize(300, 200)));
    glow->show();
    // Exposure comes from the X server through the event loop, so the wait has to run events
    // before a test can rely on the window being up.
    EXPECT_TRUE(peers::runEventsUntil([&] { return glow->windowHandle() != nullptr && glow->windowHandle()->isExposed(); }));
    return glow;
}

TEST(GlowBackgroundXvfbTest, CoveringTheWindowStopsTheTicksAndUncoveringResumesThem) {
    peers::TestDesktop desktop(peers::XvfbServer::shared().display());
    auto glow = showGlow(QPoint(100, 100));
    auto other = showGlow(QPoint(700, 100));
    ASSERT_TRUE(peers::runEventsUntil([&] { return glow->isTicking() && glow->framesDrawn() > 3; }));

    // Partly covered: still drawing.
    const auto partly = desktop.createWindow(150, 150, 80, 60, "partly");
    desktop.sync();
    const auto frames = glow->framesDrawn();
    ASSERT_TRUE(peers::runEventsUntil([&] { return glow->framesDrawn() > frames + 3; }));
    EXPECT_TRUE(glow->isTicking());

    // The cover spans x 50 to 550 and y 50 to 450, around the first glow's 100 to 400 by 100 to
    // 300 but short of the second at x 700.
    const auto cover = desktop.createWindow(50, 50, 500, 400, "cover");
    ASSERT_TRUE(peers::runEventsUntil([&] { return !glow->isTicking(); }));
    EXPECT_FALSE(glow->windowIsVisible());
    // Only the covered window's backdrop stopped.
    EXPECT_TRUE(other->isTicking());
    const auto held = glow->framesDrawn();
    // The condition is never true, so events run for the full 200 ms and a stray tick would show
    // in the count.
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(glow->framesDrawn(), held);

    desktop.destroyWindow(cover);
    desktop.destroyWindow(partly);
    ASSERT_TRUE(peers::runEventsUntil([&] { return glow->isTicking() && glow->framesDrawn() > held; }));
    EXPECT_TRUE(glow->windowIsVisible());
}

}  // namespace
}  // namespace lumora::ui
