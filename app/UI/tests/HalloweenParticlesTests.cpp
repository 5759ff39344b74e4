/*
 * Checks the ember emitters and the two bats: their geometry at several banner sizes, when they
 * are rebuilt, how many particles are born and how freezing works. Layout, screen scale and size
 * arrive through separate calls, and the particles are built once all three are known. Most tests
 * get a finished, running object from `configured` and compare its model values or presented tree.
 * Time moves only when a test advances the shared test clock, so minutes of simulation need no
 * waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "UI/Seasonal/HalloweenParticles.h"
#include "UIComponents/testing/TickerTestClock.h"

namespace lumora::ui {
namespace {

namespace layers = uicomponents::layers;
using Layout = HalloweenBannerParticles::Layout;

double particlesNow() { return layers::currentMediaTime(); }
void advanceParticles(double seconds) {
    uicomponents::testing::tickerTestClock()->advance(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
}

// The banner's layouts: (leading padding, (height - slot) / 2) as the bats' origin.
const Layout nudge{38, {16, 16}, 44};
// A 26 point slot in the 44 point banner leaves (44 - 26) / 2 = 9 above it, as a 44 point slot
// leaves 16 in the 76 point one. The first value is the clip's corner radius.
const Layout settings{16, {12, 9}, 26};

// The screen state comes last and supplies the scale, the final thing missing, so the particles
// are built on that call. Reduced motion is off and the banner is on screen, so they run at once.
std::shared_ptr<HalloweenBannerParticles> configured(const Layout& layout, layers::Size size, double scale) {
    uicomponents::testing::tickerTestClock();
    auto particles = HalloweenBannerParticles::make();
    particles->update(layout, false);
    particles->layout({{0, 0}, size});
    particles->setScreenState(true, scale);
    return particles;
}

// Sums births per second over all emitters. With `embersOnly` the cell at index 2 is left out, so
// the order of the cells matters here.
double totalRate(const HalloweenBannerParticles& particles, bool embersOnly = false) {
    double rate = 0;
    for (const auto& emitter : particles.emitters()) {
        const auto& cells = emitter->emitter->cells;
        for (std::size_t c = 0; c < cells.size(); ++c) rate += embersOnly && c == 2 ? 0 : cells[c].birthRate;
    }
    return rate;
}

// At 386 x 76 with a 44 point slot all scale factors are 1, so the plain design numbers show. The
// emitter's y of 79.5 is 3.5 below the banner's bottom edge.
TEST(HalloweenParticlesTest, TheLargeBannerAtItsDesignSize) {
    auto particles = configured(nudge, {386, 76}, 2);
    const auto& first = *particles->emitters()[0]->emitter;
    EXPECT_NEAR(first.position.x, 28, 1e-9);
    EXPECT_NEAR(first.position.y, 79.5, 1e-9);
    EXPECT_NEAR(first.size.width, 82.8, 1e-9);
    EXPECT_NEAR(first.size.height, 5, 1e-9);
    EXPECT_TRUE(first.additive);
    ASSERT_EQ(first.cells.size(), 3u);
    EXPECT_EQ(first.cells[0].xAcceleration, -2);
    EXPECT_EQ(first.cells[1].xAcceleration, 2);
    EXPECT_EQ(first.cells[2].velocity, 45);
    EXPECT_EQ(first.cells[0].contentsScale, 2);
    EXPECT_NEAR(totalRate(*particles), 6.7248, 1e-5);
    // The first two cells carry 95 percent of the births, the third the remaining 5, about 0.34 a
    // second.
    EXPECT_NEAR(totalRate(*particles, true) / totalRate(*particles), 0.95, 1e-6);
    // The embers stay inside the rounded clip: every emitter is in it.
    EXPECT_TRUE(particles->clip()->model.masksToBounds);
    EXPECT_EQ(particles->clip()->model.cornerRadius, 38);
    for (const auto& emitter : particles->emitters()) EXPECT_EQ(emitter->superlayer(), particles->clip().get());
    // The bats lie above the clip, the small one on top.
    const auto& sublayers = particles->layer()->sublayers();
    // The clip is the first of the three sublayers. Later tests read the presented tree with the
    // same indices: 0 for the clip, 1 and 2 for the bats.
    ASSERT_EQ(sublayers.size(), 3u);
    EXPECT_EQ(sublayers[1], particles->bats()[0].mover);
    EXPECT_EQ(sublayers[2], particles->bats()[1].mover);
}

// `kh` is height / 76, `kw` is width / 386 and `a` is slot / 44. In the compact case `kh` is about
// 0.579, so the emitter's y is 44 + 2.03; at double width x goes from 196 to 392 while speeds and
// bats keep their size. The birth rate is the same throughout.
TEST(HalloweenParticlesTest, QuantitiesFollowTheHeightPositionsTheWidth) {
    const struct {
        const char* name;
        Layout layout;
        layers::Size size;
        double kh, kw, a;
    } cases[] = {
        {"compact", settings, {386, 44}, 44.0 / 76, 1, 26.0 / 44},
        {"wider", nudge, {772, 76}, 1, 2, 1},
    };
    for (const auto& c : cases) {
        auto particles = configured(c.layout, c.size, 2);
        const auto& emitter = *particles->emitters()[2]->emitter;
        EXPECT_NEAR(emitter.position.x, 196 * c.kw, 1e-9) << c.name;
        EXPECT_NEAR(emitter.position.y, c.size.height + 3.5 * c.kh, 1e-9) << c.name;
        EXPECT_NEAR(emitter.size.width, 86.4 * c.kw, 1e-9) << c.name;
        EXPECT_NEAR(emitter.size.height, 5 * c.kh, 1e-9) << c.name;
        EXPECT_NEAR(emitter.cells[0].velocity, 17 * c.kh, 1e-9) << c.name;
        EXPECT_NEAR(emitter.cells[0].scale, 9.5 * c.kh / 12, 1e-9) << c.name;
        EXPECT_NEAR(totalRate(*particles), 6.7248, 1e-5) << c.name;
        // The body's centre sits on the slot's point for the bat, whatever its angle.
        for (const auto& bat : particles->bats()) {
            // The bats scale with the slot, not with the banner's height or width.
            const double w = c.a * bat.motion.size.width, h = c.a * bat.motion.size.height;
            EXPECT_NEAR(bat.tilter->model.bounds.size.width, w, 1e-9) << c.name;
            const double t = bat.tilter->model.rotationZ;
            // The body's centre relative to the tilter's anchor, turned by the tilt.
            const double cx = -0.1 * w, cy = 0.05 * h;
            // The tilter turns about its anchor, which is not the body's centre, so the offset is
            // rotated by the tilt before it is added. The mover's position must make up for
            // exactly this offset.
            const layers::Point centre{bat.mover->model.position.x + cx * std::cos(t) - cy * std::sin(t),
                                       bat.mover->model.position.y + cx * std::sin(t) + cy * std::cos(t)};
            EXPECT_NEAR(centre.x, c.layout.batsOrigin.x + c.a * bat.motion.center.x, 1e-9) << c.name;
            EXPECT_NEAR(centre.y, c.layout.batsOrigin.y + c.a * bat.motion.center.y, 1e-9) << c.name;
            EXPECT_EQ(bat.body->animationKeys(), (std::vector<std::string>{"wingX", "wingY"})) << c.name;
        }
    }
}

TEST(HalloweenParticlesTest, ItRebuildsOnlyOnRealChangesAndNotBeforeEverythingIsKnown) {
    uicomponents::testing::tickerTestClock();
    auto particles = HalloweenBannerParticles::make();
    particles->layout({{0, 0}, {386, 76}});
    // A scale of 0 counts as not known yet, so size and layout alone must not build anything.
    particles->setScreenState(true, 0);
    particles->update(nudge, false);
    EXPECT_EQ(particles->rebuilds(), 0);  // no scale yet
    EXPECT_TRUE(particles->emitters()[0]->emitter->cells.empty());
    EXPECT_EQ(particles->bats()[0].body->model.contents, nullptr);
    particles->setScreenState(true, 2);
    EXPECT_EQ(particles->rebuilds(), 1);
    const struct {
        const char* name;
        std::function<void(HalloweenBannerParticles&)> change;
        int rebuilds;
    } steps[] = {
        {"same size", [](auto& p) { p.layout({{0, 0}, {386, 76}}); }, 1},
        {"moved, same size", [](auto& p) { p.layout({{5, 5}, {386, 76}}); }, 1},
        {"same scale", [](auto& p) { p.setScreenState(false, 2); }, 1},
        {"same layout", [](auto& p) { p.update(nudge, true); }, 1},
        {"new scale", [](auto& p) { p.setScreenState(true, 1); }, 2},
        {"new size", [](auto& p) { p.layout({{0, 0}, {300, 76}}); }, 3},
        {"new layout", [](auto& p) { p.update(settings, false); }, 4},
        {"zero size", [](auto& p) { p.layout({{0, 0}, {0, 0}}); }, 4},
        {"size again", [](auto& p) { p.layout({{0, 0}, {300, 44}}); }, 5},
    };
    for (const auto& step : steps) {
        step.change(*particles);
        EXPECT_EQ(particles->rebuilds(), step.rebuilds) << step.name;
    }
}

TEST(HalloweenParticlesTest, TheSimulationRunsAtItsRateAndReduceMotionFreezesIt) {
    auto particles = configured(nudge, {386, 76}, 2);
    const double start = particlesNow();
    advanceParticles(600);
    std::uint64_t born = 0, embers = 0;
    for (const auto& emitter : particles->emitters()) {
        // Births are counted in the emitter's own time, which stops while the layer is frozen, not
        // in media time.
        const double time = emitter->localTime(particlesNow());
        born += layers::particlesBorn(*emitter->emitter, time);
        // A copy cut down to the first two cells, so that the ember count leaves the real emitter
        // untouched.
        auto sparks = *emitter->emitter;
        sparks.cells.resize(2);
        embers += layers::particlesBorn(sparks, time);
    }
    // 6.7248 a second over 600 s is about 4035 births. Rounding to whole births can cost each cell
    // up to one, hence the tolerance of 15.
    EXPECT_NEAR(double(born), 6.7248 * 600, 15);  // each of the 15 cells counts whole births
    EXPECT_NEAR(double(embers) / double(born), 0.95, 0.005);
    // Alive at once: about the rate times the mean lifetime.
    std::size_t alive = 0;
    const auto tree = particles->layer()->presentation(particlesNow());
    for (const auto& emitter : tree.sublayers.at(0).sublayers) alive += emitter.particles.size();
    EXPECT_GT(alive, 8u);
    EXPECT_LT(alive, 40u);

    // Reduce motion: embers and bats hold, then go on from the same frame.
    particles->update(nudge, true);
    // Index 0, 1 is the second emitter in the clip; index 1 is the first bat's mover and its child
    // the tilter. Position and angle are compared separately because they belong to different
    // layers.
    const auto held = particles->layer()->presentation(particlesNow());
    advanceParticles(20);
    const auto still = particles->layer()->presentation(particlesNow());
    // Fatal checks, because `front()` on an empty list is undefined.
    ASSERT_FALSE(held.sublayers.at(0).sublayers.at(1).particles.empty());
    ASSERT_EQ(still.sublayers.at(0).sublayers.at(1).particles.size(), held.sublayers.at(0).sublayers.at(1).particles.size());
    EXPECT_EQ(still.sublayers.at(0).sublayers.at(1).particles.front().position,
              held.sublayers.at(0).sublayers.at(1).particles.front().position);
    EXPECT_EQ(still.sublayers.at(1).state.position, held.sublayers.at(1).state.position);
    EXPECT_EQ(still.sublayers.at(1).sublayers.at(0).state.rotationZ, held.sublayers.at(1).sublayers.at(0).state.rotationZ);
    particles->update(nudge, false);
    const auto resumed = particles->layer()->presentation(particlesNow());
    EXPECT_EQ(resumed.sublayers.at(1).state.position, held.sublayers.at(1).state.position);
    // Media time went on through the 20 s of holding, 620 s in all, so the layer stood still and
    // not the clock.
    EXPECT_GT(particlesNow() - start, 619);
}

// The wave is sin(rate * t + phase). An eased back-and-forth matches a sine only at its middle and
// its extremes, so just those moments are compared.
TEST(HalloweenParticlesTest, TheBatsWavesStartWhereTheSineWouldBe) {
    auto particles = configured(nudge, {386, 76}, 2);
    const auto& bat = particles->bats()[0];
    const HalloweenWave& bob = bat.motion.bob;
    const double rest = bat.mover->model.position.y;
    // At the wave's own zero crossing the eased back-and-forth is at its middle.
    // Media time of the animation's begin (the root runs at speed 1 from its begin time).
    const double start = bat.mover->animation("bob")->timing.beginTime + particles->layer()->beginTime;
    for (int k = 0; k < 3; ++k) {
        // Solves rate * t + phase = k * pi for t. A result before the start is moved on by one
        // full period, where the wave is at the same point.
        const double crossing = (k * std::numbers::pi - bob.phase) / bob.rate;
        const double at = start + (crossing > 0 ? crossing : crossing + 2 * std::numbers::pi / bob.rate);
        // The presentation is asked for a future time directly, so the clock need not move.
        const double y = bat.mover->presentation(at).state.position.y;
        EXPECT_NEAR(y, rest, 1e-6) << k;
    }
    // The sine peaks where its argument is pi / 2; one more period puts that moment after the
    // start.
    const double peak = (std::numbers::pi / 2 - bob.phase) / bob.rate + 2 * std::numbers::pi / bob.rate;
    EXPECT_NEAR(bat.mover->presentation(start + peak).state.position.y, rest + bob.amplitude, 1e-6);
}

}  // namespace
}  // namespace lumora::ui
