/*
 * Drives one glow overlay through disabled, running, hidden and resumed stretches on a test ticker
 * clock, then checks its picture and that clicks pass through it. The steps build on each other:
 * frame counts and phases include what earlier steps added, so moving a step changes the numbers
 * after it.
 */
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "UIComponents/testing/TickerTestClock.h"
#include "WarmGlowEffect/widgets/WarmGlowCanvas.h"

namespace lumora::warmgloweffect {
namespace {

using namespace std::chrono_literals;
using uicomponents::testing::advanceTicker;
using uicomponents::testing::tickerTestClock;

TEST(WarmGlowCanvasTest, RunsOnlyWhileOnScreenAndEnabledAndResumesWithItsClock) {
    tickerTestClock();
    QWidget window;
    window.resize(400, 300);
    auto* content = new QPushButton("beneath", &window);
    content->setGeometry(0, 0, 400, 300);
    float level = 2;  // above 1: passed on unchanged, the phase runs 1 + 3 x 2 times as fast
    auto* glow = warmGlowEffect(content, [&] { return level; });
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->geometry(), content->rect());

    window.setEnabled(false);
    window.show();
    QApplication::processEvents();
    advanceTicker(500ms);
    EXPECT_FALSE(glow->isTicking());
    EXPECT_EQ(glow->framesTicked(), 0U);

    window.setEnabled(true);  // no new show
    QApplication::processEvents();
    EXPECT_TRUE(glow->isTicking());
    advanceTicker(160ms);
    // One tick at the resume and one 160 ms later make two frames; only the interval between them
    // moves the phase, by 7 x 0.16 = 1.12.
    EXPECT_EQ(glow->framesTicked(), 2U);
    EXPECT_NEAR(glow->clock().phase(), 7 * 0.16F, 1e-5F);

    // Off screen: paused, the clock held; back with the same canvas: time goes on from the first tick.
    content->hide();
    QApplication::processEvents();
    EXPECT_FALSE(glow->isTicking());
    advanceTicker(3s);
    EXPECT_EQ(glow->framesTicked(), 2U);
    content->show();
    QApplication::processEvents();
    EXPECT_EQ(glow->framesTicked(), 3U);
    // The 3 s spent hidden add just 0.2 s of phase time, 7 x 0.36 = 2.52 in all, while the start
    // and the last tick still lie the full 3.16 s apart.
    EXPECT_NEAR(glow->clock().phase(), 7 * (0.16F + 0.2F), 1e-5F);
    ASSERT_TRUE(glow->clock().start().has_value());
    EXPECT_EQ(*glow->clock().lastTickAt() - *glow->clock().start(), std::chrono::nanoseconds(3160ms));

    // The picture: warm light over the content, strongest low in the middle.
    QImage shot(window.size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::black);
    glow->render(&shot);
    if (const QByteArray dir = qgetenv("GLOW_EFFECTS_OUTPUT"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        shot.save(QString::fromLocal8Bit(dir) + "/warm-glow.png");
    }
    // The point lies at half the width and 0.6 of the height, near the broad light's mean centre
    // at 0.62; the painter clamps the level of 2 to 1.
    const QColor middle = shot.pixelColor(200, 180);
    EXPECT_GT(middle.red(), 80);
    EXPECT_GT(middle.red(), middle.blue() + 40);  // warm
    EXPECT_GT(middle.red(), shot.pixelColor(2, 2).red());

    int clicks = 0;
    QObject::connect(content, &QPushButton::clicked, [&] { ++clicks; });
    // The click goes to the window, so the widget lookup must pass over the glow to reach the
    // button.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(200, 150));
    QApplication::processEvents();
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace lumora::warmgloweffect
