/*
 * Shows a real widget under the Xvfb helper, lays the glow over it with a constant intensity of
 * 0.6, and checks a grabbed picture by region. The event loop must run until the window is
 * exposed, frames have ticked and the fade has finished, since the thresholds hold only for a
 * fully faded-in glow. The centre must keep the content's colour while the bottom and left bands
 * must be lit.
 */
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include "GlowEffect/widgets/GlowCanvas.h"
#include "tests/peers/xserver/XvfbApplication.h"

namespace lumora::gloweffect {
namespace {

double meanBrightness(const QImage& image, const QRect& region) {
    double sum = 0;
    int count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            sum += (c.redF() + c.greenF() + c.blueF()) / 3;
            ++count;
        }
    }
    return count > 0 ? sum / count : 0;
}

TEST(GlowEffectXvfbTest, TheEdgeBandIsLitAndTheCentreClear) {
    QWidget content;
    content.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(12, 12, 16));
    content.setPalette(palette);
    content.setGeometry(60, 60, 640, 400);
    const GlowConfiguration shape{GlowConfiguration::defaultStops(), 1.5707963, std::nullopt, 8, 1.5, 7, 0.25, 1, 1, 1.3};
    auto* glow = glowEffect(&content, [] { return 0.6F; }, shape);
    content.show();
    ASSERT_TRUE(peers::runEventsUntil([&] {
        return content.windowHandle() != nullptr && content.windowHandle()->isExposed() && glow->framesTicked() > 8 &&
               glow->opacity() >= 1.0;
    }));
    // The predicate is never true, so this simply keeps events running for the whole 100 ms before
    // the grab.
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(100));

    const QImage shot = content.screen()->grabWindow(content.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(640, 400));
    if (const QByteArray dir = qgetenv("GLOW_EFFECTS_OUTPUT"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        shot.save(QString::fromLocal8Bit(dir) + "/edge-glow.png");
    }
    const double centre = meanBrightness(shot, QRect(220, 150, 200, 100));
    // Rows 396 to 398 of 400, just inside the bottom edge, where the gradient is near its
    // strongest.
    const double bottom = meanBrightness(shot, QRect(100, 396, 440, 3));
    const double left = meanBrightness(shot, QRect(1, 200, 3, 150));
    // The background (12, 12, 16) averages 13.3 / 255, so the limit leaves about three levels of
    // slack.
    EXPECT_LT(centre, 16.5 / 255);  // the content's own colour
    EXPECT_GT(bottom, 0.25);
    EXPECT_GT(left, 0.15);
}

}  // namespace
}  // namespace lumora::gloweffect
