/*
 * Drives a glow laid over a push button with a hand-advanced ticker clock, so fades and phases can
 * be checked without real waiting. Scene builds the button and its glow; the tests then change the
 * button's state, let Qt deliver the events and advance the clock before they look at the glow.
 * That order matters, since a change of state is expected to show only after its events are
 * processed.
 */
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "GlowEffect/widgets/GlowCanvas.h"
#include "UIComponents/testing/TickerTestClock.h"

namespace lumora::gloweffect {
namespace {

using namespace std::chrono_literals;

using uicomponents::testing::advanceTicker;
using uicomponents::testing::tickerTestClock;

// The voice-activity effect's shape.
GlowConfiguration voiceActivity() {
    // The values go by position, so they must keep the order of GlowConfiguration's fields.
    return {GlowConfiguration::defaultStops(), 1.5707963, std::nullopt, 8, 1.5, 7, 0.25, 1, 1, 1.3};
}

// The level callback captures `this`, so a Scene must stay where it was built for as long as its
// glow may ask for the level.
struct Scene {
    std::unique_ptr<QPushButton> content = std::make_unique<QPushButton>("beneath");
    float level = 0.5F;
    GlowCanvas* glow = nullptr;

    explicit Scene(GlowConfiguration configuration = voiceActivity()) {
        tickerTestClock();
        content->resize(320, 200);
        glow = glowEffect(content.get(), [this] { return level; }, std::move(configuration));
    }
    void show() {
        content->show();
        QApplication::processEvents();
    }
};

TEST(GlowCanvasTest, TicksOnlyWhileShownAndEnabledAndFadesWithTheChange) {
    Scene scene;
    EXPECT_FALSE(scene.glow->isTicking());  // not shown yet
    scene.content->setEnabled(false);
    scene.show();
    advanceTicker(100ms);
    EXPECT_FALSE(scene.glow->isActive());
    EXPECT_FALSE(scene.glow->isTicking());
    EXPECT_EQ(scene.glow->framesTicked(), 0U);

    // Enabling starts it without showing again, fading in over 0.2 s.
    scene.content->setEnabled(true);
    QApplication::processEvents();
    EXPECT_TRUE(scene.glow->isActive());
    EXPECT_TRUE(scene.glow->isTicking());
    advanceTicker(100ms);
    EXPECT_GT(scene.glow->framesTicked(), 0U);
    // A linear fade would stand at exactly 0.5 after 100 of its 200 ms; the strict bound asks for
    // a curve that starts faster.
    EXPECT_GT(scene.glow->opacity(), 0.5);
    EXPECT_LT(scene.glow->opacity(), 1.0);
    // Five steps of 34 ms add 170 ms, 270 in all, which is past the end of the fade.
    for (int i = 0; i < 5; ++i) advanceTicker(34ms);
    EXPECT_DOUBLE_EQ(scene.glow->opacity(), 1.0);
    EXPECT_EQ(scene.glow->geometry(), scene.content->rect());

    // Disabling fades it out; the clock stands still meanwhile, then the ticker is let go.
    scene.content->setEnabled(false);
    QApplication::processEvents();
    // Taken before the fade-out, so the later comparisons prove that neither the frame count nor
    // the phase moved during it.
    const auto frames = scene.glow->framesTicked();
    const float phase = scene.glow->clock().phase();
    advanceTicker(100ms);
    EXPECT_GT(scene.glow->opacity(), 0.0);
    EXPECT_LT(scene.glow->opacity(), 0.5);
    for (int i = 0; i < 5; ++i) advanceTicker(34ms);
    EXPECT_EQ(scene.glow->opacity(), 0.0);
    EXPECT_FALSE(scene.glow->isTicking());
    EXPECT_EQ(scene.glow->framesTicked(), frames);
    EXPECT_EQ(scene.glow->clock().phase(), phase);

    // Back on: the phase moves on by at most one capped step at the first frame.
    advanceTicker(2s);
    scene.content->setEnabled(true);
    QApplication::processEvents();
    advanceTicker(1ms);
    // The phase rate at level 0.5 is 0.5 * 3 + 1 = 2.5 per second, and a step is capped at 0.2 s,
    // which allows 0.5. Counting the 2 s pause in full would give about 5. The tiny extra term
    // absorbs float rounding.
    EXPECT_LE(scene.glow->clock().phase() - phase, (0.5F * 3 + 1) * 0.2F + 1e-5F);

    scene.content->hide();
    QApplication::processEvents();
    EXPECT_FALSE(scene.glow->isActive());
}

TEST(GlowCanvasTest, ModifierSplitsTheStopsAndAClickReachesTheViewBeneath) {
    auto empty = voiceActivity();
    empty.stops.clear();
    Scene bare(empty);
    EXPECT_TRUE(bare.glow->colors().empty());
    EXPECT_TRUE(bare.glow->locations().empty());

    Scene scene;
    // Stops the test on a wrong size, because the indexes up to 7 below depend on it.
    ASSERT_EQ(scene.glow->colors().size(), 8U);
    EXPECT_FLOAT_EQ(scene.glow->locations()[7], 0.98F);
    EXPECT_EQ(scene.glow->colors()[0], scene.glow->colors()[3]);
    EXPECT_TRUE(scene.glow->testAttribute(Qt::WA_TransparentForMouseEvents));

    int clicks = 0;
    QObject::connect(scene.content.get(), &QPushButton::clicked, [&] { ++clicks; });
    scene.show();
    ASSERT_NE(scene.content->windowHandle(), nullptr);
    // The click goes to the window, not straight to the button, so Qt itself has to find the
    // target. The point is the centre of the 320 x 200 button, which the glow covers.
    QTest::mouseClick(scene.content->windowHandle(), Qt::LeftButton, {}, QPoint(160, 100));
    QApplication::processEvents();
    EXPECT_EQ(clicks, 1);
}

TEST(GlowCanvasTest, AWaveSpeedOfZeroKeepsThePhaseWhileTimeRuns) {
    auto still = voiceActivity();
    still.waveSpeed = 0;
    Scene scene(still);
    scene.show();
    for (int i = 0; i < 4; ++i) advanceTicker(40ms);
    EXPECT_GT(scene.glow->framesTicked(), 1U);
    EXPECT_EQ(scene.glow->clock().phase(), 0);
    // Shows that the clock did run; without this, a glow that never ticked would also keep its
    // phase at 0.
    EXPECT_NE(scene.glow->clock().lastTickAt(), scene.glow->clock().start());
}

}  // namespace
}  // namespace lumora::gloweffect
