/*
 * Checks the diary widgets built on that logic: the motion's transform and player, the hero
 * artwork, the entry point's mood view, the stats row and its streak flame. Geometry is tested by
 * mapping single points through the widgets' transforms and comparing them with coordinates worked
 * out by hand. Animations run on the ticker's test clock, so each test calls tickerTestClock
 * before it builds animated widgets and then moves time with advanceTicker. Reduce Motion is set
 * as an environment value on a parent window and must reach the child widgets.
 */
#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>

#include <unicode/locid.h>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "DiaryViews/widgets/DiaryHeroViews.h"
#include "DiaryViews/widgets/DiaryStatsViews.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UIComponents/testing/TickerTestClock.h"
#include "UIComponents/widgets/Environment.h"

namespace lumora::ui {
namespace {

using namespace std::chrono_literals;
using characterdiary::DiaryEmotion;
using uicomponents::testing::advanceTicker;
using uicomponents::testing::tickerTestClock;

// The mapped points pass through sines and cosines, so they are compared with a small tolerance.
void expectPoint(QPointF actual, QPointF expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-6);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-6);
}

// An id without a tilt row of its own, so the tests can count on the default tilt: 15° about (120,
// 175).
core::CharacterArt art(std::string assetId = "someone-new") { return core::CharacterArt{std::move(assetId), std::nullopt}; }

TEST(DiaryHeroMotionModifierTest, ScalesAndTurnsAboutTheCentreThenOffsetsUnturned) {
    const QRectF frame(0, 0, 20, 10);
    const DiaryHeroMotionTransform m{.opacity = 1, .scaleX = 2, .scaleY = 1, .rotation = 90, .translationX = 5, .translationY = 0};
    const QTransform t = DiaryHeroMotionModifier::transform(m, frame);
    // The centre (10, 5) moves by the plain offset to (15, 5). If the offset were turned by the
    // 90° as well, it would end at (10, 10).
    expectPoint(t.map(frame.center()), QPointF(15, 5));
    // The right edge's middle: 10 right of the centre, doubled, turned clockwise to below.
    expectPoint(t.map(QPointF(20, 5)), QPointF(15, 25));
    EXPECT_TRUE(DiaryHeroMotionModifier::transform(DiaryHeroMotionTransform{}, frame).isIdentity());
    EXPECT_EQ(DiaryHeroMotionModifier{}.values(), DiaryHeroMotionTransform{});
}

TEST(DiaryHeroMotionPlayerTest, RunsOnceLinearlyAndJumpsToTheEndUnderReduceMotion) {
    tickerTestClock();
    const DiaryHeroMotionTimeline* timeline = DiaryHeroMotionTimeline::timeline(DiaryEmotion::love);
    ASSERT_NE(timeline, nullptr);
    QWidget window;
    window.resize(100, 100);
    // The window owns the player, which starts when the window is shown, not when it is built.
    auto* player = new DiaryHeroMotionPlayer(timeline, {}, &window);
    EXPECT_EQ(player->time(), 0);
    window.show();
    EXPECT_TRUE(player->isRunning());
    advanceTicker(500ms);
    EXPECT_NEAR(player->time(), 0.5, 1e-9);
    // Far beyond the end, to show that the time is clamped to the duration instead of running on.
    advanceTicker(std::chrono::seconds(10));
    EXPECT_DOUBLE_EQ(player->time(), timeline->duration);
    EXPECT_FALSE(player->isRunning());
    window.hide();
    window.show();
    EXPECT_DOUBLE_EQ(player->time(), timeline->duration);  // no replay
    EXPECT_FALSE(player->isRunning());

    QWidget reduced;
    // Set before showing, so the player never starts and stands at its end at once.
    uicomponents::setEnvironmentValue<uicomponents::ReduceMotionKey>(&reduced, true);
    auto* still = new DiaryHeroMotionPlayer(timeline, {}, &reduced);
    reduced.show();
    EXPECT_DOUBLE_EQ(still->time(), timeline->duration);
    EXPECT_FALSE(still->isRunning());

    QWidget later;
    auto* moving = new DiaryHeroMotionPlayer(timeline, {}, &later);
    later.show();
    advanceTicker(200ms);
    // Turned on in mid-run: after the next tick the player is at its end, and turning the setting
    // off again neither rewinds nor resumes it.
    uicomponents::setEnvironmentValue<uicomponents::ReduceMotionKey>(&later, true);
    advanceTicker(20ms);
    EXPECT_DOUBLE_EQ(moving->time(), timeline->duration);
    uicomponents::setEnvironmentValue<uicomponents::ReduceMotionKey>(&later, false);
    advanceTicker(20ms);
    EXPECT_DOUBLE_EQ(moving->time(), timeline->duration);

    // Declared before the window, so it is destroyed after the player that points to it. Its end
    // is at 0, so showing the player finishes it without a tick.
    DiaryHeroMotionTimeline empty;
    QWidget zero;
    auto* instant = new DiaryHeroMotionPlayer(&empty, {}, &zero);
    zero.show();
    EXPECT_EQ(instant->time(), 0);
    EXPECT_FALSE(instant->isRunning());
}

TEST(DiaryHeroArtworkTest, ScalesTheCanvasFromTheTopLeftAndSwingsIntoTheDefaultTilt) {
    tickerTestClock();
    DiaryHeroArtwork artwork(art(), std::nullopt, DiaryPortraitPose::tilted, 360);
    EXPECT_EQ(artwork.sizeHint(), QSize(360, 360));
    // The canvas is 240 units wide and drawn here at 360, a factor of 1.5 from the top-left
    // corner.
    expectPoint(artwork.canvasTransform().map(QPointF(240, 240)), QPointF(360, 360));
    expectPoint(artwork.canvasTransform().map(QPointF(0, 0)), QPointF(0, 0));
    EXPECT_EQ(artwork.player(), nullptr);  // no emotion, the portrait alone

    // Before its swing: upright about the anchor, shifted by the pre-offset.
    expectPoint(artwork.portraitTransform().map(QPointF(120, 175)), QPointF(120 - 30.35, 175 - 9.98));
    // A point 10 to the right of the anchor is still exactly 10 to the right, so there is neither
    // turn nor scale yet.
    expectPoint(artwork.portraitTransform().map(QPointF(130, 175)), QPointF(130 - 30.35, 175 - 9.98));
    artwork.show();
    EXPECT_TRUE(artwork.isSwinging());
    advanceTicker(400ms);
    EXPECT_FALSE(artwork.isSwinging());
    // Settled: 15° clockwise about (120, 175), scale 1, no offset.
    expectPoint(artwork.portraitTransform().map(QPointF(120, 175)), QPointF(120, 175));
    const double angle = 15 * M_PI / 180;
    // With the cosine and sine of 15° this is about (129.66, 177.59): right and slightly down,
    // which is clockwise on a screen whose y grows downwards.
    expectPoint(artwork.portraitTransform().map(QPointF(130, 175)), QPointF(120 + 10 * std::cos(angle), 175 + 10 * std::sin(angle)));

    // A new emotion plays its motion from the start; the portrait stays put.
    artwork.setEmotion(DiaryEmotion::wow);
    ASSERT_NE(artwork.player(), nullptr);
    EXPECT_EQ(artwork.player()->time(), 0);
    EXPECT_TRUE(artwork.player()->isRunning());
    EXPECT_FALSE(artwork.isSwinging());
    // Lets the wow motion get well under way, so a time of 0 after the next change proves a fresh
    // start.
    advanceTicker(std::chrono::seconds(5));
    artwork.setEmotion(DiaryEmotion::rage);
    EXPECT_EQ(artwork.player()->time(), 0);
    artwork.setEmotion(std::nullopt);
    EXPECT_EQ(artwork.player(), nullptr);
}

TEST(DiaryHeroArtworkTest, EffectsMoveByTheirLayerOnlyWhenTilted) {
    tickerTestClock();
    DiaryHeroArtwork artwork(art(), DiaryEmotion::cry, DiaryPortraitPose::tilted, 240);
    const DiaryHeroEffect& tear = DiaryHeroEffect::effects(DiaryEmotion::cry)[0];
    const DiaryHeroMotionTimeline& timeline = *DiaryHeroMotionTimeline::timeline(DiaryEmotion::cry);
    const DiaryHeroMotionTransform start = timeline.layer("tear")->transform(0);
    // A layer's opacity can leave 0 to 1 when its easing overshoots, so the artwork clamps it
    // before painting.
    EXPECT_NEAR(artwork.effectOpacity(tear, 0), std::clamp(start.opacity, 0.0, 1.0), 1e-12);
    // The centre goes to the tilted centre, moved by the layer's offset turned by the placement's angle.
    const QTransform turn = QTransform().rotate(15);
    // The layer's offset is turned by 15° before it is added, so the tear moves along the tilted
    // face.
    expectPoint(artwork.effectTransform(tear, 0).map(QPointF(0, 0)),
                QPointF(156.19, 162.06) + turn.map(QPointF(start.translationX, start.translationY)));

    // An upright pose ignores the layer: the same time now gives the plain placement and full
    // opacity.
    artwork.setPose(DiaryPortraitPose::upright);
    expectPoint(artwork.effectTransform(tear, 0).map(QPointF(0, 0)), QPointF(143.19, 157.06));
    EXPECT_EQ(artwork.effectOpacity(tear, 0), 1);
    EXPECT_TRUE(artwork.portraitTransform().isIdentity());  // no tilt, no swing
    // Mirrored, then turned by 15°, then by the placement's 15°: the image's right edge points down-left.
    const QPointF right = artwork.effectTransform(tear, 0).map(QPointF(10, 0)) - QPointF(143.19, 157.06);
    // The mirror sits between the turns and reverses the first: (10, 0) becomes (9.66, 2.59), then
    // (−9.66, 2.59), and the second turn brings it to (−10, 0). Changing the order of the three
    // steps would change the result.
    const QPointF expected = QTransform().rotate(15).map(QTransform().scale(-1, 1).map(QTransform().rotate(15).map(QPointF(10, 0))));
    expectPoint(right, expected);

    DiaryHeroArtwork heart(art(), DiaryEmotion::love, DiaryPortraitPose::upright, 240);
    // The heart has no upright placement of its own and falls back to its base centre.
    expectPoint(heart.effectTransform(DiaryHeroEffect::effects(DiaryEmotion::love)[0], 0).map(QPointF(0, 0)), QPointF(185, 66.5));
}

TEST(DiaryHeroArtworkTest, ReduceMotionShowsTheEndStateAtOnce) {
    tickerTestClock();
    QWidget window;
    uicomponents::setEnvironmentValue<uicomponents::ReduceMotionKey>(&window, true);
    auto* artwork = new DiaryHeroArtwork(art(), DiaryEmotion::shy, DiaryPortraitPose::tilted, 240, &window);
    // Already settled before the window is shown, so the tilt does not wait for a first frame.
    expectPoint(artwork->portraitTransform().map(QPointF(130, 175)),
                QPointF(120 + 10 * std::cos(15 * M_PI / 180), 175 + 10 * std::sin(15 * M_PI / 180)));
    window.show();
    EXPECT_FALSE(artwork->isSwinging());
    ASSERT_NE(artwork->player(), nullptr);
    EXPECT_DOUBLE_EQ(artwork->player()->time(), DiaryHeroMotionTimeline::timeline(DiaryEmotion::shy)->duration);
}

TEST(DiaryEntryPointMoodViewTest, PointsTurnScaleFromTheCornerAndOffset) {
    tickerTestClock();
    DiaryEntryPointMoodView love(DiaryEmotion::love);
    EXPECT_EQ(love.layoutSize(), QSizeF(30, 33));
    // The layout size is the bare point; the hint adds the overhang, room for painting outside it.
    EXPECT_EQ(love.sizeHint(), QSize(30, 33).grownBy(DiaryEntryPointMoodView::kOverhang));
    const DiaryEntryPointEffect& large = DiaryEntryPointEffect::points(DiaryEmotion::love)[0];
    // Upside down: the top-left corner goes to the bottom-right, ×0.48, then (−4, −11).
    expectPoint(DiaryEntryPointMoodView::pointTransform(large, {}).map(QPointF(0, 0)), QPointF(30 * 0.48 - 4, 33 * 0.48 - 11));
    // The layer's offset is scaled with the point.
    const DiaryHeroMotionTransform moved{.translationY = 10};
    // The 10 is added after the half turn, so it still points down, but before scaling, so it
    // counts as 4.8: y becomes 9.64.
    expectPoint(DiaryEntryPointMoodView::pointTransform(large, moved).map(QPointF(0, 0)),
                QPointF(30 * 0.48 - 4, (33 + 10) * 0.48 - 11));
    EXPECT_EQ(DiaryEntryPointMoodView(DiaryEmotion::cry).layoutSize(), QSizeF(24, 46));

    QWidget reduced;
    uicomponents::setEnvironmentValue<uicomponents::ReduceMotionKey>(&reduced, true);
    auto* shy = new DiaryEntryPointMoodView(DiaryEmotion::shy, &reduced);
    reduced.show();
    EXPECT_DOUBLE_EQ(shy->player()->time(), DiaryHeroMotionTimeline::timeline(DiaryEmotion::shy)->duration);
    const QImage image = testsupport::grab(shy);
    // Only asks that something was painted, not what it looks like.
    EXPECT_FALSE(testsupport::bounds(image).isEmpty());
}

struct StatsFixture {
    std::shared_ptr<concurrencykit::TestClock> clock = std::make_shared<concurrencykit::TestClock>();
    // Sets ICU's default locale for the whole process, so the expected commas do not depend on the
    // machine. It is not put back afterwards.
    StatsFixture() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
};

TEST(DiaryStatsViewTest, TheFlameShowsOnlyWithAStreakAndFiguresAreGrouped) {
    tickerTestClock();
    StatsFixture f;
    DiaryStatsView none({1234567, std::nullopt}, {nullptr, f.clock});
    EXPECT_EQ(none.flame(), nullptr);
    EXPECT_EQ(none.daysText(), QStringLiteral("1,234,567"));
    // Given more width than the hint asks for, the label must still follow the figure without
    // overlap.
    none.resize(none.sizeHint().width() + 100, none.sizeHint().height());
    EXPECT_GT(none.labelRect().left(), none.daysRect().right());

    // A streak of 0 still has a flame; only a missing streak removes it.
    DiaryStatsView zero({0, 0}, {nullptr, f.clock});
    ASSERT_NE(zero.flame(), nullptr);
    EXPECT_EQ(zero.daysText(), QStringLiteral("0"));
    EXPECT_EQ(zero.flame()->countText(), QStringLiteral("0"));
    zero.resize(420, zero.sizeHint().height());
    zero.show();
    QApplication::processEvents();
    // The flame sits after the days group, its overhang over the row's room.
    EXPECT_GE(zero.flame()->geometry().left() + DiaryStreakFlameView::kOverhang.left(), qRound(zero.labelRect().right()) + 23);
    EXPECT_TRUE(zero.flame()->isTicking());  // the first value celebrates
    zero.setStats({3, std::nullopt});
    EXPECT_EQ(zero.flame(), nullptr);
}

TEST(DiaryStreakFlameViewTest, TicksOnlyWhileARunIsPresent) {
    tickerTestClock();
    StatsFixture f;
    QWidget window;
    uicomponents::setEnvironmentValue<uicomponents::ReduceMotionKey>(&window, true);
    auto* flame = new DiaryStreakFlameView(7, {nullptr, f.clock}, &window);
    window.show();
    QApplication::processEvents();
    // Reduce Motion prevents the first celebration, so there is no run and nothing to tick for.
    EXPECT_FALSE(flame->model().run());
    EXPECT_FALSE(flame->isTicking());
    flame->setStreak(8);
    // The new count is there at once, without advancing either clock.
    EXPECT_EQ(flame->countText(), QStringLiteral("8"));
    EXPECT_FALSE(flame->isTicking());
}

}  // namespace
}  // namespace lumora::ui
