/*
 * Drives steeringCommands with hand-picked targets, root positions and facings and checks the
 * commands it returns. The SteeringGates passed in carry state from call to call and are updated
 * in place, so a test that wants a fresh start resets them first. The cases pin the thresholds,
 * the scaling, the limits and the handling of NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "motionsynth/pipeline/Steering.h"

namespace lum::pipeline {
namespace {

constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;

// A facing quaternion turned by `yaw` about the vertical axis.
std::array<float, 4> facingYaw(float yaw) { return {std::cos(yaw / 2), 0.0f, std::sin(yaw / 2), 0.0f}; }

// Root x and z (1 and 2) match the target and the height of 5 plays no part, so both gates stay
// closed and the commands are exact zeros.
TEST(Steering, AtTheTargetNothingMoves) {
    SteeringGates gates;
    const auto commands = steeringCommands(1.0f, 2.0f, 0.3f, {1.0f, 5.0f, 2.0f}, facingYaw(0.3f), gates);
    EXPECT_EQ(commands.rootXz, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(commands.rootYaw, 0.0f);
    EXPECT_EQ(commands.strength, (std::array<float, 2>{0, 0}));
}

TEST(Steering, GatesHaveHysteresis) {
    struct Case {
        const char* what;
        float distance, headingError;  // error in degrees
        SteeringGates before, after;
    };
    const Case cases[] = {
        {"0.65 does not start walking", 0.65f, 0, {false, false}, {false, false}},
        {"0.65 keeps walking", 0.65f, 0, {true, false}, {true, false}},
        {"0.59 stops walking", 0.59f, 0, {true, false}, {false, false}},
        {"0.75 starts walking", 0.75f, 0, {false, false}, {true, false}},
        {"20 degrees does not start turning", 0, 20, {false, false}, {false, false}},
        {"20 degrees keeps turning", 0, 20, {false, true}, {false, true}},
        {"14 degrees stops turning", 0, 14, {false, true}, {false, false}},
        {"30 degrees starts turning", 0, -30, {false, false}, {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SteeringGates gates = c.before;
        // Target straight ahead along +z; the character faces targetYaw - error.
        const auto commands = steeringCommands(0.0f, c.distance, 0.0f, {0, 0, 0}, facingYaw(-c.headingError * kDegree), gates);
        EXPECT_EQ(gates.moving, c.after.moving);
        EXPECT_EQ(gates.turning, c.after.turning);
        EXPECT_EQ(commands.strength[0], c.after.moving ? 1.0f : 0.0f);
        EXPECT_EQ(commands.strength[1], c.after.turning ? 1.0f : 0.0f);
        // The turn takes the sign of target minus facing: with an error of -30 the character faces
        // +30, so rootYaw must be negative.
        if (c.after.turning) EXPECT_EQ(std::signbit(commands.rootYaw), c.headingError < 0);
    }
}

TEST(Steering, CommandsAreScaledAndClamped) {
    SteeringGates gates;
    auto commands = steeringCommands(0.0f, 3.0f, 0.0f, {0, 0, 0}, {1, 0, 0, 0}, gates);
    EXPECT_FLOAT_EQ(commands.rootXz[0], 0.0f);
    EXPECT_FLOAT_EQ(commands.rootXz[1], 1.5f);  // -3 / 2.4 / -0.1544 is about 8.1
    // Closed gates again, so the next command does not depend on the last one.
    gates = {};
    // So close to half a turn, either direction is accepted; just the size is checked.
    commands = steeringCommands(0.0f, 0.0f, std::numbers::pi_v<float> - 0.001f, {0, 0, 0}, {1, 0, 0, 0}, gates);
    EXPECT_FLOAT_EQ(std::fabs(commands.rootYaw), 0.7f);
    gates = {};
    // Each axis is limited by itself: x gives about 0.5 and passes, z gives 0.8 / 2.4 / 0.1544,
    // about 2.16, and is cut to 1.5.
    commands = steeringCommands(0.1f, 0.8f, 0.0f, {0, 0, 0}, {1, 0, 0, 0}, gates);
    EXPECT_NEAR(commands.rootXz[0], 0.1f / 2.4f / 0.0833f, 1e-5);  // toward the target, unclamped
    EXPECT_FLOAT_EQ(commands.rootXz[1], 1.5f);
}

TEST(Steering, UnusableTargetsOpenNoGate) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Both gates start open, so the test shows that NaN closes them and does not merely fail to
    // open them.
    SteeringGates gates{true, true};
    const auto commands = steeringCommands(nan, 1.0f, nan, {0, 0, 0}, {1, 0, 0, 0}, gates);
    EXPECT_FALSE(gates.moving);
    EXPECT_FALSE(gates.turning);
    EXPECT_EQ(commands.rootXz, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(commands.rootYaw, 0.0f);
}

}  // namespace
}  // namespace lum::pipeline
