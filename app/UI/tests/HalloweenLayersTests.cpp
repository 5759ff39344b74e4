/*
 * Checks the banner's glow, shadow and burst rays, their rendered artwork and the widget that
 * hosts such a layer, by reading what the layers present at a given moment. Time comes from a test
 * clock moved by hand, so a test sets state, advances the clock and then reads
 * `presentation(mediaNow())`. Model values are read for layout, presented values for animation.
 * The glow and ray layers need `setScreenState` before they run or get artwork, so most tests call
 * it first. Helpers that seek to a time count from a stored start, and their calls must go in
 * rising order.
 */
#include <QPainter>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "FernhollowLogger/testing/CapturingLog.h"
#include "UI/Seasonal/HalloweenImages.h"
#include "UI/Seasonal/HalloweenLayers.h"
#include "UIComponents/testing/TickerTestClock.h"
#include "UIComponents/widgets/LayerPainter.h"

namespace lumora::ui {
namespace {

namespace layers = uicomponents::layers;

double mediaNow() { return layers::currentMediaTime(); }
// The cast drops fractions of a nanosecond, so a requested time can be missed by a hair.
// Comparisons at key times therefore use a tolerance instead of equality.
void advanceSeconds(double seconds) {
    uicomponents::testing::tickerTestClock()->advance(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
}

// Each channel has its own non-fatal check, so one run reports them all, and `what` tells which
// loop or step failed.
void expectColorNear(const layers::Color& actual, const layers::Color& expected, double tolerance, const std::string& what) {
    EXPECT_NEAR(actual.red, expected.red, tolerance) << what;
    EXPECT_NEAR(actual.green, expected.green, tolerance) << what;
    EXPECT_NEAR(actual.blue, expected.blue, tolerance) << what;
}

// Pixel sizes are points times scale, each side rounded up: 32.81 x 39.55 at scale 2 is 65.62 x
// 79.1, which gives 66 x 80.
TEST(HalloweenImagesTest, RenderedSizesRoundUpAndEmptyAsksGiveNothing) {
    // Installed before the first request, because the missing asset is reported only once and that
    // report must be captured.
    auto log = fernhollowlogger::testing::CapturingLog::install();
    const struct {
        const char* name;
        ImageResource resource;
        layers::Size size;
        double scale;
        QSize pixels;  // empty: no image
    } cases[] = {
        {"ray at scale 2", ImageResources::halloweenRay1, {32.81, 39.55}, 2, {66, 80}},
        {"glow sheet at scale 1", ImageResources::halloweenGlowXL, {402, 92}, 1, {402, 92}},
        {"zero width", ImageResources::halloweenRay1, {0, 39.55}, 2, {}},
        {"zero scale", ImageResources::halloweenRay1, {32.81, 39.55}, 0, {}},
        {"negative scale", ImageResources::halloweenRay1, {32.81, 39.55}, -1, {}},
        {"not a number", ImageResources::halloweenRay1, {std::nan(""), 4}, 1, {}},
        {"no such asset", "halloween-ray-5", {10, 10}, 1, {}},
    };
    for (const auto& c : cases) {
        const QImage image = renderImage(c.resource, c.size, c.scale);
        // An empty `pixels` marks the cases that must give a null image. NaN belongs here too: it
        // must not reach the rounding and come out as a size.
        if (c.pixels.isEmpty()) {
            EXPECT_TRUE(image.isNull()) << c.name;
        } else {
            EXPECT_EQ(image.size(), c.pixels) << c.name;
            EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied) << c.name;
        }
    }
    // The missing asset is logged once by name, however often it is asked for.
    renderImage("halloween-ray-5", {10, 10}, 2);
    // Exactly one entry also means that the zero, negative and NaN cases logged no warning here,
    // since they ran under the same capture.
    const auto warnings = log->take("Artwork", fernhollowlogger::LogLevel::warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings.front().find("halloween-ray-5"), std::string::npos);
}

// The first colour is the one at the edge and the second the one at the centre. The 12 is a width
// in points, so scale 2 gives 24 pixels a side.
TEST(HalloweenImagesTest, TheSpriteIsOpaqueAtTheCentreAndClearAtTheCorners) {
    const QImage sprite = radialSprite({1, 0.4, 0}, {1, 1, 0.8}, 12, 2);
    ASSERT_EQ(sprite.size(), QSize(24, 24));
    // With an even side no pixel lies exactly at the centre, so the four around it are checked.
    for (const QPoint middle : {QPoint(11, 11), QPoint(12, 11), QPoint(11, 12), QPoint(12, 12)}) {
        const QColor pixel = sprite.pixelColor(middle);
        EXPECT_GT(pixel.alphaF(), 0.9) << middle.x() << "," << middle.y();
        EXPECT_GT(pixel.blueF(), 0.45);  // near the pale centre, not the orange edge (blue 0)
    }
    // A corner pixel's centre is about 16.3 pixels from the middle (11.5 times the square root of
    // 2), beyond the 12 pixel radius, so it must be fully clear.
    for (const QPoint corner : {QPoint(0, 0), QPoint(23, 0), QPoint(0, 23), QPoint(23, 23)}) {
        EXPECT_EQ(sprite.pixelColor(corner).alpha(), 0);
    }
    EXPECT_TRUE(radialSprite({1, 1, 1}, {1, 1, 1}, 0, 2).isNull());
    EXPECT_TRUE(radialSprite({1, 1, 1}, {1, 1, 1}, 12, 0).isNull());
}

// Every test starts with a fresh glow, laid out at 386 x 76 but not yet updated or put on a
// screen, so it is still frozen.
class HalloweenGlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        uicomponents::testing::tickerTestClock();
        glow = HalloweenBannerGlow::make();
        glow->layout({{0, 0}, {386, 76}});
    }
    // The presented values of the root's background and the three opacities.
    struct Frame {
        layers::Color background;
        double voice, blurXL, blurL;
    };
    // Reads the tree by position: the voice is the root's first sublayer and holds blurXL, then
    // blurL. Reordering those sublayers would swap the values here. The root must have a
    // background colour, as it is dereferenced unchecked.
    Frame frame() const {
        const auto tree = glow->layer()->presentation(mediaNow());
        const auto& voice = tree.sublayers.at(0);
        return {*tree.state.backgroundColor, voice.state.opacity, voice.sublayers.at(0).state.opacity,
                voice.sublayers.at(1).state.opacity};
    }
    void expectFrame(const Frame& actual, const Frame& expected, const std::string& what) {
        expectColorNear(actual.background, expected.background, 1e-6, what);
        EXPECT_NEAR(actual.voice, expected.voice, 1e-6) << what;
        EXPECT_NEAR(actual.blurXL, expected.blurXL, 1e-6) << what;
        EXPECT_NEAR(actual.blurL, expected.blurL, 1e-6) << what;
    }
    std::shared_ptr<HalloweenBannerGlow> glow;
};

// Eight points on each side turn 386 x 76 into 402 x 92 with its origin at -8, -8. The sheets are
// placed in the voice's own coordinates, so theirs starts at 0, 0.
TEST_F(HalloweenGlowTest, LayoutGrowsTheVoiceByEightPointsAndTheSheetsFillIt) {
    EXPECT_EQ(glow->layer()->frame(), (layers::Rect{{0, 0}, {386, 76}}));
    EXPECT_EQ(glow->voice()->frame(), (layers::Rect{{-8, -8}, {402, 92}}));
    EXPECT_EQ(glow->blurXL()->frame(), (layers::Rect{{0, 0}, {402, 92}}));
    EXPECT_EQ(glow->blurL()->frame(), (layers::Rect{{0, 0}, {402, 92}}));
    EXPECT_EQ(glow->voice()->model.compositing, layers::Compositing::plusLighter);
    EXPECT_EQ(glow->blurXL()->model.compositing, layers::Compositing::normal);
    EXPECT_EQ(glow->blurL()->model.compositing, layers::Compositing::plusLighter);
    // Sheets rendered once at scale 1, whatever the screen's scale.
    const auto* sheet = layers::contentsImage(glow->blurXL()->model.contents.get());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->size(), QSize(402, 92));
    // Holding the contents and comparing them after two screen scales shows that the sheet is
    // kept, not rendered again.
    const auto before = glow->blurL()->model.contents;
    glow->setScreenState(true, 2);
    glow->setScreenState(true, 3);
    EXPECT_EQ(glow->blurL()->model.contents, before);
}

// The animations exist from the start but their layer has speed 0, so five seconds change nothing
// until both conditions hold.
TEST_F(HalloweenGlowTest, CreatedFrozenOnItsFirstKeysAndRunsOnlyWhenAllowedAndOnScreen) {
    const Frame first{glowBackgroundCycle().values[0], voiceOpacityTrack().values[0], 1.0, blurLOpacityTrack().values[0]};
    advanceSeconds(5);
    expectFrame(frame(), first, "created frozen");
    const struct {
        bool reduceMotion;
        bool onScreen;
        bool runs;
    } cases[] = {{true, false, false}, {true, true, false}, {false, false, false}, {false, true, true}};
    for (const auto& c : cases) {
        glow->update(c.reduceMotion);
        glow->setScreenState(c.onScreen, 2);
        EXPECT_EQ(glow->layer()->speed != 0, c.runs) << c.reduceMotion << c.onScreen;
        EXPECT_EQ(glow->layer()->isAnimating(mediaNow()), c.runs) << c.reduceMotion << c.onScreen;
        if (!c.runs) {
            advanceSeconds(1);
            expectFrame(frame(), first, "held");
        }
    }
}

TEST_F(HalloweenGlowTest, TheFourLoopsKeepStepAndHitTheirKeysEveryLoop) {
    glow->update(false);
    glow->setScreenState(true, 2);
    const double start = mediaNow();
    // Seeks to an absolute time since the start by advancing only the difference. Rounding does
    // not pile up this way, but a call with an earlier time would ask the clock to go back.
    const auto at = [&](double seconds) {
        advanceSeconds(start + seconds - mediaNow());
        return frame();
    };
    // Each track's own key times give its own values.
    for (const double loopStart : {0.0, 16.0, 160.0}) {
        const std::string loop = "loop at " + std::to_string(loopStart);
        EXPECT_NEAR(at(loopStart + 3.1).blurL, 1.0, 1e-6) << loop;
        expectColorNear(at(loopStart + 3.2).background, layers::Color::rgb255(59, 34, 19), 1e-6, loop);
        EXPECT_NEAR(at(loopStart + 3.2).voice, 1.0, 1e-6) << loop;
        EXPECT_NEAR(at(loopStart + 3.8).blurXL, 0.96, 1e-6) << loop;
        EXPECT_NEAR(at(loopStart + 7.4).blurXL, 0.72, 1e-6) << loop;
        expectColorNear(at(loopStart + 13.2).background, layers::Color::rgb255(34, 23, 19), 1e-6, loop);
    }
    // Half-way between two keys the ease-in-ease-out is at half.
    const layers::Color a = layers::Color::rgb255(21, 18, 25), b = layers::Color::rgb255(59, 34, 19);
    // 1.6 s into loop 20 is the middle of the stretch from the key at 0 s to the one at 3.2 s.
    expectColorNear(at(16 * 20 + 1.6).background, layers::Color{(a.red + b.red) / 2, (a.green + b.green) / 2, (a.blue + b.blue) / 2},
                    1e-6, "between keys");
    // Eased: a quarter of the way in time is less than a quarter of the way.
    EXPECT_LT(at(16 * 21 + 0.8).background.red, a.red + (b.red - a.red) * 0.25);
}

// The two causes of freezing are tried in turn, reduced motion and then a covered window. Neither
// the 37 s nor the 100 s may count as animation time.
TEST_F(HalloweenGlowTest, FreezingHoldsTheFrameAndResumingContinuesFromIt) {
    glow->update(false);
    glow->setScreenState(true, 2);
    // 4.5 s lies between the background keys at 3.2 s and 6.9 s, where the colour is moving, so a
    // failure to hold would show.
    advanceSeconds(4.5);
    glow->update(true);  // reduce motion
    const Frame held = frame();
    advanceSeconds(37);
    expectFrame(frame(), held, "reduce motion");
    glow->update(false);
    // Read without advancing the clock, this catches a jump at the moment of resuming.
    expectFrame(frame(), held, "resumed");
    glow->setScreenState(false, 2);  // the window covered
    advanceSeconds(100);
    expectFrame(frame(), held, "covered");
    glow->setScreenState(true, 2);
    advanceSeconds(1.5);
    // 6 s into the loop, as if nothing had stopped it: between the keys at
    // 3.2 s and 6.9 s, eased.
    const double eased = uicomponents::Curve::easeInOut(1).fraction((6 - 3.2) / (6.9 - 3.2));
    const layers::Color from = layers::Color::rgb255(59, 34, 19), to = layers::Color::rgb255(29, 20, 22);
    expectColorNear(frame().background,
                    layers::Color{from.red + (to.red - from.red) * eased, from.green + (to.green - from.green) * eased,
                          from.blue + (to.blue - from.blue) * eased},
                    1e-6, "continued");
}

// A corner cannot be rounder than half the shorter side: 386 x 76 stops at 38, so 60 becomes 38,
// and 40 x 300 stops at 20. Empty bounds give 0.
TEST(HalloweenShadowTest, TheCornerRadiusIsLimitedToTheSmallerHalfExtent) {
    const struct {
        layers::Size bounds;
        double cornerRadius;
        double expected;
    } cases[] = {
        {{386, 76}, 0, 0},     // square until the banner sets one
        {{386, 76}, 16, 16},
        {{386, 76}, 38, 38},   // a full pill
        {{386, 76}, 60, 38},
        {{40, 300}, 60, 20},
        {{0, 0}, 16, 0},
    };
    for (const auto& c : cases) {
        auto shadow = HalloweenBannerShadow::make();
        shadow->layout({{0, 0}, c.bounds});
        // Layout alone must already create the path, still square, since the path is dereferenced
        // here before any radius is set.
        EXPECT_EQ(shadow->layer()->model.shadow.path->cornerWidth, 0);
        shadow->update(c.cornerRadius);  // redraws at once
        const auto& path = shadow->layer()->model.shadow.path;
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(path->rect, (layers::Rect{{0, 0}, c.bounds}));
        EXPECT_DOUBLE_EQ(path->cornerWidth, c.expected) << c.bounds.width << "x" << c.bounds.height << " r" << c.cornerRadius;
        EXPECT_DOUBLE_EQ(path->cornerHeight, c.expected);
        const auto& settings = shadow->layer()->model.shadow;
        EXPECT_EQ(settings.opacity, 0.66);
        EXPECT_EQ(settings.radius, 12);
        EXPECT_EQ(settings.offset, (layers::Point{0, 10}));
    }
}

TEST(HalloweenShadowTest, TheShadowFallsTenPointsDown) {
    auto shadow = HalloweenBannerShadow::make();
    // The radius is set before the layout here, the reverse of the test above, and the shadow must
    // come out in either order.
    shadow->update(38);
    shadow->layout({{40, 40}, {386, 76}});
    // The layer covers x 40 to 426 and y 40 to 116, leaving 40 pixels free on three sides and 80
    // below for the blur and the offset.
    QImage image(466, 196, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before any pixel is read.
        QPainter painter(&image);
        layers::paintPresentation(painter, shadow->layer()->presentation(mediaNow()), 1);
    }
    // Both probes sit 6 pixels outside the layer at its middle. Moved down by 10, the shadow spans
    // y 50 to 126, so the upper probe at 34 is 16 outside it and the lower one at 122 is 4 inside.
    const int above = qAlpha(image.pixel(233, 40 - 6));
    const int below = qAlpha(image.pixel(233, 40 + 76 + 6));
    EXPECT_GT(below, above + 20);
    // An opacity of 0.66 is about 168 of 255, so 150 asks for nearly the full shadow.
    EXPECT_GT(qAlpha(image.pixel(233, 78)), 150);  // under the middle: dark
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);
}

class HalloweenRaysTest : public ::testing::Test {
protected:
    void SetUp() override { uicomponents::testing::tickerTestClock(); }
    // Presented opacities, so a running burst shows up here although the model values do not
    // change with it.
    static std::vector<double> opacities(const HalloweenRays& rays) {
        std::vector<double> values;
        for (const auto& ray : rays.layer()->presentation(mediaNow()).sublayers) values.push_back(ray.state.opacity);
        return values;
    }
    // Looks for the attached animation, whether it is waiting, running or finished; a finished one
    // counts until it is removed.
    static bool anyBurst(const HalloweenRays& rays) {
        for (const auto& ray : rays.rays()) {
            if (ray.layer->animation("burst") != nullptr) return true;
        }
        return false;
    }
};

// The first count only sets the baseline. Later ones are compared with the latest count, not the
// highest: in 4, 2, 3 the step from 2 to 3 plays.
TEST_F(HalloweenRaysTest, OnlyAGrowingKnownCountPlaysABurst) {
    const struct {
        const char* name;
        std::vector<int> counts;
        bool plays;
    } cases[] = {
        {"first count", {3}, false},
        {"same count", {3, 3}, false},
        {"smaller", {3, 1}, false},
        {"grown by one", {0, 1}, true},
        {"jumped", {1, 5}, true},
        {"after a smaller one", {4, 2, 3}, true},
    };
    for (const auto& c : cases) {
        // Fresh rays for each case, or a burst left from one case would be found in the next.
        auto rays = HalloweenRays::make();
        rays->setScreenState(true, 2);
        for (const int count : c.counts) rays->setBurstCount(count);
        EXPECT_EQ(anyBurst(*rays), c.plays) << c.name;
        EXPECT_EQ(rays->burstCount(), c.counts.back()) << c.name;
    }
}

TEST_F(HalloweenRaysTest, BeforeTheScaleIsKnownNothingIsLaidOut) {
    auto rays = HalloweenRays::make();
    // The origin arrives before the scale and must be remembered: positions stay at zero now, yet
    // include 10, 20 once the scale is known.
    rays->setOrigin({10, 20});
    for (const auto& ray : rays->rays()) {
        EXPECT_EQ(ray.image->model.contents, nullptr);
        EXPECT_EQ(ray.layer->model.position, (layers::Point{}));
    }
    rays->setBurstCount(0);
    rays->setBurstCount(1);
    EXPECT_EQ(opacities(*rays), std::vector<double>(8, 0.0));  // nothing drawn without artwork
    // Only the scale matters here; passing false for visibility must not hold back artwork or
    // layout.
    rays->setScreenState(false, 2);  // visibility is not looked at
    ASSERT_EQ(rays->rays().size(), 8u);
    for (const auto& ray : rays->rays()) {
        const auto* image = layers::contentsImage(ray.image->model.contents.get());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->size(), QSize(int(std::ceil(ray.spec.size.width * 2)), int(std::ceil(ray.spec.size.height * 2))));
        EXPECT_EQ(ray.layer->model.position, (layers::Point{10 + ray.spec.center.x, 20 + ray.spec.center.y}));
        EXPECT_EQ(ray.image->model.position, (layers::Point{ray.spec.size.width / 2, ray.spec.size.height / 2}));
        EXPECT_DOUBLE_EQ(ray.image->model.rotationZ, ray.spec.rotation * std::numbers::pi / 180);
        EXPECT_EQ(ray.image->model.scaleY, ray.spec.flipped ? -1 : 1);
        EXPECT_EQ(ray.image->model.scaleX, 1);
    }
    // The same scale again renders nothing anew; a new one does.
    const auto before = rays->rays()[0].image->model.contents;
    rays->setScreenState(true, 2);
    EXPECT_EQ(rays->rays()[0].image->model.contents, before);
    rays->setScreenState(true, 1);
    // Ray 1 measures 32.81 x 39.55 points, so scale 1 rounds up to 33 x 40.
    EXPECT_EQ(layers::contentsImage(rays->rays()[0].image->model.contents.get())->size(), QSize(33, 40));
}

// Rays start at different delays, so times are written as the ray's delay plus its own key time,
// such as 0.05 + 0.055 for ray 5.
TEST_F(HalloweenRaysTest, ABurstFillsBackwardsThroughItsDelayThenShootsOutAndEnds) {
    auto rays = HalloweenRays::make();
    rays->setScreenState(true, 2);
    rays->setOrigin({5, 5});
    rays->setBurstCount(0);
    rays->setBurstCount(1);
    const double start = mediaNow();
    const auto at = [&](double seconds) {
        advanceSeconds(start + seconds - mediaNow());
        return rays->layer()->presentation(mediaNow());
    };
    // Before each ray's delay: its first keys (opacity 0, scale 0.72, at `from`).
    const auto waiting = at(0.01);
    for (std::size_t i = 0; i < 8; ++i) {
        const HalloweenRay& spec = burstRays()[i];
        const auto& ray = waiting.sublayers[i].state;
        EXPECT_EQ(ray.opacity, 0) << i;
        EXPECT_DOUBLE_EQ(ray.scaleX, 0.72) << i;
        EXPECT_NEAR(ray.position.x, 5 + spec.center.x + spec.from.x, 1e-9) << i;
        EXPECT_NEAR(ray.position.y, 5 + spec.center.y + spec.from.y, 1e-9) << i;
    }
    // Ray 5 (delay 0.05) at its key times.
    const HalloweenRay& five = burstRays()[4];
    EXPECT_NEAR(at(0.05 + 0.055).sublayers[4].state.opacity, 0.9, 1e-6);
    EXPECT_NEAR(at(0.05 + 0.13).sublayers[4].state.scaleX, 1.12, 1e-6);
    // Ray 1 (delay 0.225) has not started then.
    EXPECT_EQ(at(0.2).sublayers[0].state.opacity, 0);
    const auto through = at(0.05 + 0.17).sublayers[4].state.position;
    EXPECT_NEAR(through.x, 5 + five.center.x + five.through.x, 1e-6);
    EXPECT_NEAR(through.y, 5 + five.center.y + five.through.y, 1e-6);
    EXPECT_NEAR(at(0.05 + 0.21).sublayers[4].state.opacity, 0.9, 1e-6);
    EXPECT_NEAR(at(0.05 + 0.26).sublayers[4].state.scaleX, 1.02, 1e-6);
    EXPECT_TRUE(rays->layer()->isAnimating(mediaNow()));
    // The whole burst lasts 0.875 s; then every ray rests invisible and the groups go.
    EXPECT_GT(at(0.225 + 0.3).sublayers[0].state.opacity, 0.2);
    // One millisecond past the end. The groups are cleared by `removeFinishedAnimations`, so that
    // call has to come before looking for them.
    const auto done = at(0.876);
    EXPECT_EQ(opacities(*rays), std::vector<double>(8, 0.0));
    EXPECT_FALSE(rays->layer()->isAnimating(mediaNow()));
    rays->layer()->removeFinishedAnimations(mediaNow());
    EXPECT_FALSE(anyBurst(*rays));
    // Once the burst is over, the presented position is the resting one, origin plus centre, with
    // no offset left from the flight.
    EXPECT_EQ(done.sublayers[3].state.position, (layers::Point{5 + burstRays()[3].center.x, 5 + burstRays()[3].center.y}));
}

TEST_F(HalloweenRaysTest, ABurstDuringABurstRestartsEveryRay) {
    auto rays = HalloweenRays::make();
    rays->setScreenState(true, 2);
    rays->setBurstCount(0);
    rays->setBurstCount(1);
    advanceSeconds(0.3);
    EXPECT_GT(opacities(*rays)[4], 0.5);
    rays->setBurstCount(2);
    // Exactly one key per ray means that the new group replaced the old one and did not run beside
    // it.
    for (const auto& ray : rays->rays()) EXPECT_EQ(ray.layer->animationKeys(), std::vector<std::string>{"burst"});
    advanceSeconds(0.01);
    EXPECT_EQ(opacities(*rays)[4], 0);  // back on the first key, waiting out its delay
    // Together with the 0.01 s above this makes 0.105 s since the restart, the delay of 0.05 plus
    // the key at 0.055.
    advanceSeconds(0.05 + 0.055 - 0.01);
    EXPECT_NEAR(opacities(*rays)[4], 0.9, 1e-6);
}

TEST(HalloweenLayerViewTest, MakeRunsOnceAndRefreshPushesTheOwnersValues) {
    int made = 0;
    double radius = 16;
    // Both callbacks capture locals by reference, so `made` and `radius` are declared before the
    // view and outlive it.
    HalloweenLayerView<HalloweenBannerShadow> view(
        [&] {
            ++made;
            return HalloweenBannerShadow::make();
        },
        [&](HalloweenBannerShadow& shadow) { shadow.update(radius); });
    view.resize(386, 76);
    EXPECT_EQ(made, 1);
    // The owner's radius is already there before the first `refresh()`. Changing the variable
    // later has no effect by itself; `refresh()` must push it.
    EXPECT_EQ(view.typedContent().cornerRadius(), 16);
    EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));
    radius = 38;
    view.refresh();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(view.typedContent().cornerRadius(), 38);
    // Not shown: off screen at scale 2.
    EXPECT_FALSE(view.isOnScreen());
    EXPECT_EQ(view.reportedScale(), 2);
}

}  // namespace
}  // namespace lumora::ui
