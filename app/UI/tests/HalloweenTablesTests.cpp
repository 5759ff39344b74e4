/*
 * Pins down the constant tables behind the Halloween widgets and the arithmetic that ties their
 * columns together. Opacity tracks are compared with literal values and must end on the value they
 * start with, while normalisedOpacities is also fed small inputs directly. Ray offsets are tested
 * mostly by geometry, so a retuned ray still passes as long as its three points agree. The tests
 * share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "UI/Seasonal/HalloweenTables.h"

namespace lumora::ui {
namespace {

TEST(HalloweenTablesTest, OpacityTracksAreNormalisedToTheirPeak) {
    const struct {
        const char* name;
        const OpacityTrack& track;
        std::vector<double> expected;
    } cases[] = {
        {"voice", voiceOpacityTrack(), {0.6977, 1.0, 0.5698, 0.907, 0.6163, 0.6977}},
        {"blurXL", blurXLOpacityTrack(), {1.0, 0.96, 0.72, 0.94, 0.78, 1.0}},
        {"blurL", blurLOpacityTrack(), {0.6557, 1.0, 0.5246, 0.918, 0.5574, 0.6557}},
    };
    for (const auto& c : cases) {
        // Asserted because the loop below indexes the track by expected.size(); a shorter track
        // would be read past its end.
        ASSERT_EQ(c.track.values.size(), c.expected.size()) << c.name;
        ASSERT_EQ(c.track.times.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR(c.track.values[i], c.expected[i], 5e-5) << c.name << i;
        // The loop repeats without a jump.
        EXPECT_EQ(c.track.values.front(), c.track.values.back()) << c.name;
        EXPECT_EQ(c.track.times.front(), 0) << c.name;
        EXPECT_EQ(c.track.times.back(), 16) << c.name;
    }
    EXPECT_EQ(glowBackgroundCycle().values.front(), glowBackgroundCycle().values.back());
    EXPECT_EQ(glowBackgroundCycle().values.at(1), uicomponents::layers::Color::rgb255(59, 34, 19));
}

TEST(HalloweenTablesTest, NormalisingTakesTheFirstStrictlyGreatestAndKeepsEmptyTracks) {
    EXPECT_TRUE(normalisedOpacities({}).empty());
    // The peak 2.0 divides the rest: 0.5 / 2 = 0.25 and 1 / 2 = 0.5, exact in binary, so plain
    // equality holds.
    EXPECT_EQ(normalisedOpacities({0.5F, 2.0F, 1.0F}), (std::vector<float>{0.25F, 1.0F, 0.5F}));
    EXPECT_EQ(normalisedOpacities({0.8F}), std::vector<float>{1.0F});
}

TEST(HalloweenTablesTest, RayOffsetsAreCollinearAndToIsThroughMinusFrom) {
    const auto rays = burstRays();
    ASSERT_EQ(rays.size(), 8u);
    for (std::size_t i = 0; i < rays.size(); ++i) {
        const HalloweenRay& ray = rays[i];
        // Allows one unit in the third decimal; the extra 1e-9 keeps a difference of about 0.001
        // from failing on floating-point error.
        EXPECT_NEAR(ray.to.x, ray.through.x - ray.from.x, 0.001 + 1e-9) << i;
        EXPECT_NEAR(ray.to.y, ray.through.y - ray.from.y, 0.001 + 1e-9) << i;
        // `from` points away from `through`, on the same line.
        const double cross = ray.from.x * ray.through.y - ray.from.y * ray.through.x;
        const double dot = ray.from.x * ray.through.x + ray.from.y * ray.through.y;
        // The cross product over the length is the distance of `from` from the line. With through
        // (3, 4) and from (-6, -8) the cross is -24 + 24 = 0 and the dot is -18 - 32 = -50: same
        // line, opposite side.
        EXPECT_NEAR(cross / std::hypot(ray.through.x, ray.through.y), 0, 0.01) << i;
        EXPECT_LT(dot, 0) << i;
        EXPECT_GE(ray.delay, 0.05) << i;
        EXPECT_LE(ray.delay, 0.225) << i;
        EXPECT_EQ(ray.flipped, i == 1 || i == 7) << i;
    }
    // Rays 4 and 5 share artwork and size, not place, angle or delay.
    EXPECT_EQ(rays[3].image, rays[4].image);
    EXPECT_EQ(rays[3].size, rays[4].size);
    EXPECT_NE(rays[3].center, rays[4].center);
    EXPECT_NE(rays[3].rotation, rays[4].rotation);
    EXPECT_NE(rays[3].delay, rays[4].delay);
}

TEST(HalloweenTablesTest, BatsSlotsAndTheFrameRate) {
    EXPECT_DOUBLE_EQ(largeBat().wing.rate, 1.6 * std::numbers::pi);
    EXPECT_DOUBLE_EQ(smallBat().wing.rate, 1.8 * std::numbers::pi);
    // The rate is an angular one: 1.6 pi over 2 pi gives 0.8 full wing cycles per unit of time.
    EXPECT_NEAR(largeBat().wing.rate / (2 * std::numbers::pi), 0.8, 1e-12);
    EXPECT_EQ(largeBat().image, ImageResources::halloweenBatLarge);
    EXPECT_EQ(smallBat().rotation, -20.79);
    EXPECT_EQ(emitterSlots().size(), 5u);
    EXPECT_NEAR(emitterWeightTotal(), 3.92, 1e-12);
    EXPECT_EQ(emitterSlots()[3].width, 72);
    EXPECT_EQ(bannerFrameRateRange().minimum, 15);
    EXPECT_EQ(bannerFrameRateRange().maximum, 30);
    EXPECT_EQ(bannerFrameRateRange().preferred, 30);
}

}  // namespace
}  // namespace lumora::ui
