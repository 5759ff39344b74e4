/*
 * Checks easing curves as functions from elapsed seconds to a fraction of the way, and the
 * animated value that uses them to move between targets. Times are passed in, so nothing waits on
 * a real clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "UIComponents/Animation.h"

namespace lumora::uicomponents {
namespace {

using namespace std::chrono_literals;

TEST(AnimationTest, CurvesStartAtZeroAndRestAtOne) {
    for (const Curve& curve : {Curve::linear(0.3), Curve::easeIn(0.3), Curve::easeOut(0.3), Curve::easeInOut(0.3),
                               Curve::cubicBezier(0.2, 1.4, 0.6, 1, 0.5), Curve::spring(0.45, 0.7), Curve::spring(0.3, 1),
                               Curve::spring(0.3, 1.5)}) {
        EXPECT_EQ(curve.fraction(0), 0);
        EXPECT_EQ(curve.fraction(curve.duration()), 1);
        // Just before the end a curve must be within 1% of its target, or the last frame would
        // visibly jump.
        EXPECT_NEAR(curve.fraction(curve.duration() * 0.999), 1, 0.01);
    }
    // The argument is in seconds, not a share of the duration: 0.5 s of 2 s is 0.25.
    EXPECT_NEAR(Curve::linear(2).fraction(0.5), 0.25, 1e-6);
    EXPECT_NEAR(Curve::easeInOut(1).fraction(0.5), 0.5, 1e-6);
    EXPECT_LT(Curve::easeIn(1).fraction(0.25), 0.25);
    EXPECT_GT(Curve::easeOut(1).fraction(0.25), 0.25);
}

TEST(AnimationTest, AnUnderdampedSpringOvershootsAndSettles) {
    const Curve spring = Curve::spring(0.45, 0.7);
    double peak = 0;
    for (double t = 0; t < spring.duration(); t += 0.001) peak = std::max(peak, spring.fraction(t));
    EXPECT_GT(peak, 1.0);
    EXPECT_LT(peak, 1.1);
    EXPECT_GT(spring.duration(), 0.3);
    EXPECT_LT(spring.duration(), 1.5);
    // With a damping of 1 the spring approaches its target without passing it.
    const Curve critical = Curve::spring(0.45, 1);
    for (double t = 0; t < critical.duration(); t += 0.01) EXPECT_LE(critical.fraction(t), 1.0);
}

TEST(AnimationTest, ANewTargetCarriesOnFromTheCurrentValue) {
    const Instant start{};
    AnimatedValue angle(90);
    EXPECT_FALSE(angle.isAnimating(start));
    angle.animateTo(270, Curve::linear(1), start);
    EXPECT_DOUBLE_EQ(angle.value(start + 500ms), 180);
    // Retargeted half-way, at 180: the new curve runs its full second from there and reaches 450
    // at 1500 ms.
    angle.animateTo(450, Curve::linear(1), start + 500ms);
    EXPECT_DOUBLE_EQ(angle.value(start + 500ms), 180);
    EXPECT_DOUBLE_EQ(angle.value(start + 1500ms), 450);
    EXPECT_FALSE(angle.isAnimating(start + 1500ms));
    EXPECT_DOUBLE_EQ(angle.target(), 450);
}

}  // namespace
}  // namespace lumora::uicomponents
