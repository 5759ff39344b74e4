/*
 * Shows a content widget with the glow on an X display, grabs the window's pixels and checks
 * warmth, brightness spread and smoothness. The one test waits for frames to reach the screen
 * before it grabs, and meanColour averages patches so that no single pixel decides the colour
 * checks.
 */
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "WarmGlowEffect/widgets/WarmGlowCanvas.h"
#include "tests/peers/xserver/XvfbApplication.h"

namespace lumora::warmgloweffect {
namespace {

// QRect's bottom and right are the last row and column inside it, hence the inclusive loops. The
// region must hold at least one pixel, as the sums are divided by count.
QColor meanColour(const QImage& image, const QRect& region) {
    double red = 0;
    double green = 0;
    double blue = 0;
    int count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red();
            green += c.green();
            blue += c.blue();
            ++count;
        }
    }
    return QColor(static_cast<int>(red / count), static_cast<int>(green / count), static_cast<int>(blue / count));
}

// On screen the light is soft and warm, strongest low in the middle and
// fading out toward the corners, with no seams or blocks.
TEST(WarmGlowEffectXvfbTest, AWarmSoftLightLowInTheMiddle) {
    QWidget content;
    content.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(12, 12, 16));
    content.setPalette(palette);
    content.setGeometry(40, 40, 960, 540);
    auto* glow = warmGlowEffect(&content, [] { return 0.6F; });
    content.show();
    ASSERT_TRUE(peers::runEventsUntil([&] {
        return content.windowHandle() != nullptr && content.windowHandle()->isExposed() && glow->framesTicked() > 2;
    }));
    // The condition never holds, so this only keeps events running for 100 ms, giving the last
    // frame time to be shown.
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(100));

    const QImage shot = content.screen()->grabWindow(content.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(960, 540));
    if (const QByteArray dir = qgetenv("GLOW_EFFECTS_OUTPUT"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        shot.save(QString::fromLocal8Bit(dir) + "/warm-glow-screen.png");
    }
    // Columns 430 to 529 and rows 300 to 359 centre on about 480, 330, close to the broad light's
    // mean height of 0.62 x 540 = 335.
    const QColor middle = meanColour(shot, QRect(430, 300, 100, 60));
    const QColor corner = meanColour(shot, QRect(0, 0, 40, 40));
    EXPECT_GT(middle.red(), 120);
    EXPECT_GT(middle.red(), middle.blue() + 60);  // warm
    EXPECT_GT(middle.red(), corner.red() + 60);
    // Soft: neighbouring pixels along a row through the light differ by a step or two, never a seam.
    int largestStep = 0;
    // Row 330 crosses that light; pixels inside one 2 x 2 block are painted alike, so steps are
    // expected between blocks.
    for (int x = 1; x < shot.width(); ++x) {
        largestStep = std::max(largestStep, std::abs(qRed(shot.pixel(x, 330)) - qRed(shot.pixel(x - 1, 330))));
    }
    EXPECT_LE(largestStep, 3);
}

}  // namespace
}  // namespace lumora::warmgloweffect
