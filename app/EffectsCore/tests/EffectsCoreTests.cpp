/*
 * Checks the frame clock's step arithmetic with made-up instants, and the painter registry's rules
 * for names, signatures and duplicates. No test waits for real time, since tick takes the instant
 * as an argument.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "EffectsCore/FrameClock.h"
#include "EffectsCore/PainterRegistry.h"

namespace lumora::effectscore {
namespace {

using namespace std::chrono_literals;
using Instant = FrameClock::Instant;

void expectNear(float actual, float expected) {
    // The tolerance grows with the expected value; the constant term leaves some room when 0 is
    // expected.
    EXPECT_NEAR(actual, expected, std::abs(expected) * 1e-6F + 1e-7F);
}

struct TickCase {
    const char* name;
    std::chrono::milliseconds gap;  // from the first tick to the second
    float intensity;
    float speed;
    float phaseAdded;
};

TEST(FrameClockTest, SecondTickAddsTheCappedStepScaledByIntensityAndSpeed) {
    // The phase added is the gap, held to 0..0.2 s, times the speed (at least 0) and intensity * 3
    // + 1: the last case gives 0.1 * 7 = 0.7.
    const TickCase cases[] = {
        {"one-second gap capped at 0.2", 1000ms, 0.5F, 1, 0.2F * 2.5F},
        {"0.1 s at full intensity", 100ms, 1, 1, 0.4F},
        {"0.1 s at speed 2", 100ms, 1, 2, 0.8F},
        {"negative speed keeps the phase", 100ms, 1, -3, 0},
        {"an earlier instant adds nothing", -50ms, 1, 1, 0},
        {"intensity above 1 is not clamped", 100ms, 2, 1, 0.7F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameClock clock;
        // Starting at 10 s keeps the second instant of the -50 ms case after the clock's epoch.
        const Instant first = Instant{} + 10s;
        const auto start = clock.tick(first, c.intensity, c.speed);
        EXPECT_EQ(start.time, 0);  // the first tick starts the clock, phase unchanged
        EXPECT_EQ(start.phase, 0);
        const auto next = clock.tick(first + c.gap, c.intensity, c.speed);
        expectNear(next.phase, c.phaseAdded);
        // The time is the raw gap, neither capped nor held at zero: 1 s in the first case, -0.05 s
        // in the one that goes back.
        expectNear(next.time, std::chrono::duration<float>(c.gap).count());
    }
}

TEST(FrameClockTest, TimeKeepsCountingFromTheFirstTickAcrossGaps) {
    FrameClock clock;
    const Instant t0 = Instant{} + 1s;
    clock.tick(t0, 0, 1);
    clock.tick(t0 + 100ms, 0, 1);
    const auto later = clock.tick(t0 + 5100ms, 0, 1);  // a 5 s pause
    expectNear(later.time, 5.1F);
    // The first gap counts whole and the 5 s pause as 0.2; intensity 0 leaves a factor of 1.
    expectNear(later.phase, 0.1F + 0.2F);
}

void paintA(int& out) { out = 1; }
void paintB(int& out) { out = 2; }
void otherSignature(double& out) { out = 3; }

TEST(PainterRegistryTest, FindsByNameAndSignatureAndKeepsTheFirstRegistration) {
    // The registry lasts as long as the process and has no removal, so other tests in this binary
    // need other names.
    EXPECT_TRUE(registerPainter("testPainter", &paintA));
    EXPECT_FALSE(registerPainter("testPainter", &paintB));
    auto* found = findPainter<void(int&)>("testPainter");
    ASSERT_NE(found, nullptr);
    int value = 0;
    found(value);
    // The value 1 shows that paintA stayed; paintB would have written 2.
    EXPECT_EQ(value, 1);

    EXPECT_EQ(findPainter<void(double&)>("testPainter"), nullptr);  // wrong signature
    EXPECT_EQ(findPainter<void(int&)>("unknown"), nullptr);
    // The signature is spelled out because nullptr gives the template nothing to deduce it from.
    EXPECT_FALSE(registerPainter<void(double&)>("nullPainter", nullptr));
    EXPECT_TRUE(registerPainter("otherPainter", &otherSignature));
}

}  // namespace
}  // namespace lumora::effectscore
