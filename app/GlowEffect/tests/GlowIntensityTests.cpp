#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "GlowEffect/GlowIntensity.h"

namespace lumora::gloweffect {
namespace {

void expectNear(float actual, float expected) {
    EXPECT_NEAR(actual, expected, std::abs(expected) * 1e-6F + 1e-9F);
}

float logistic(float peak) { return 1 / (1 + std::exp((std::min(peak, 1.0F) - 0.05F) * -15)) * 0.75F + 0.25F; }

TEST(GlowIntensityTest, TheFollowerRisesFastAndFallsSlowly) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        float follower;
    };
    const Case cases[] = {
        {"zeros after silence", {0, 0, 0, 0}, 0},
        {"one sample of 1", {1}, 0.16F},
        {"then a sample of 0", {1, 0}, 0.15952F},
        {"negative samples count by size", {-0.5F}, 0.08F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GlowIntensity glow({0.05F, 0.3F});
        const float energy = glow.process(c.samples.data(), c.samples.size(), 48000);
        expectNear(glow.follower(), c.follower);
        if (c.follower == 0) EXPECT_EQ(energy, 0);
    }
}

TEST(GlowIntensityTest, TheEnvelopeFollowsTheExactStepWithinItsRounding) {
    // Ten seconds of quiet noise with loud bursts, against f + (h - f) c in
    // double precision. A float step rounds by at most about two units in the
    // last place (1.2e-7 of f) and the envelope forgets an old error only by
    // (1 - c) a sample, so errors pile up to at most 1.2e-7 / 0.003 = 4e-5 of
    // f; a wrong share or a wrong choice of share is off by far more.
    GlowIntensity glow({0.05F, 0.3F});
    std::uint32_t seed = 1;
    std::vector<float> buffer(480);
    double exact = 0;
    double worst = 0;
    for (int b = 0; b < 1000; ++b) {
        for (float& x : buffer) {
            seed = seed * 1664525U + 1013904223U;
            const float level = (seed & 0xFFU) < 8 ? 2.0F : 0.05F;
            x = (static_cast<float>(seed >> 8) / 16777216.0F - 0.5F) * level;
        }
        glow.process(buffer.data(), buffer.size(), 48000);
        for (const float x : buffer) {
            const double h = std::fabs(static_cast<double>(x));
            exact += (h - exact) * (exact < h ? 0.16 : 0.003);
        }
        worst = std::max(worst, std::abs(glow.follower() - exact) / exact);
    }
    EXPECT_LT(worst, 4e-5);
}

TEST(GlowIntensityTest, AJustAudiblePeakAimsAtAboutHalfWithTheAttackTime) {
    GlowIntensity glow({0.05F, 0.3F});
    const float sample = 0.0438F;  // the envelope's first step: 0.16 x 0.0438 = 0.007008
    const float energy = glow.process(&sample, 1, 48000);
    const float target = logistic(0.16F * sample);
    EXPECT_NEAR(target, 0.51F, 0.005F);
    const float a = std::exp(-1.0F / 48000.0F / 0.05F);
    expectNear(energy, (1 - a) * target);
}

TEST(GlowIntensityTest, RisingUsesTheAttackAndFallingTheRelease) {
    // Drive the energy to a level, then feed one buffer that aims lower or higher.
    struct Case {
        const char* name;
        float startLevel;  // the constant sample that settles the energy first
        float attack;
        float release;
    };
    const Case cases[] = {
        {"falling toward a lower target uses the release", 0.5F, 0.001F, 5},
        {"rising toward a higher target uses the attack", 0.01F, 5, 0.001F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GlowIntensity glow({0.001F, 0.001F});
        const std::vector<float> settle(4800, c.startLevel);
        for (int i = 0; i < 20; ++i) glow.process(settle.data(), settle.size(), 48000);
        const float before = glow.energy();
        const float f = glow.follower();

        glow.setConfiguration({c.attack, c.release});
        const std::vector<float> buffer(480, 0.05F);
        float follower = f;
        float peak = 0;
        for (const float x : buffer) {
            // The follower's own order of operations (the envelope test above bounds how far FMA may round apart).
            follower = follower < x ? follower * (1 - 0.16F) + x * 0.16F : follower * (1 - 0.003F) + x * 0.003F;
            peak = std::max(peak, follower);
        }
        const float target = peak > 0.007F ? logistic(peak) : 0;
        const bool rising = before < target;
        EXPECT_EQ(rising, c.startLevel < 0.05F);
        const float time = rising ? c.attack : c.release;
        const float factor = std::exp(-480.0F / 48000.0F / time);
        expectNear(glow.process(buffer.data(), buffer.size(), 48000), before + (1 - factor) * (target - before));
    }
}

TEST(GlowIntensityTest, EnergyEasesAndStaysInRangeAndSilenceReleasesIt) {
    GlowIntensity glow({0.02F, 0.2F});
    const std::vector<float> loud(480, 0.9F);
    float last = 0;
    for (int i = 0; i < 100; ++i) {
        const float e = glow.process(loud.data(), loud.size(), 48000);
        EXPECT_GE(e, last);
        EXPECT_LE(e, 1);
        last = e;
    }
    EXPECT_GT(last, 0.9F);
    const std::vector<float> silence(48000, 0.0F);
    for (int i = 0; i < 30; ++i) glow.process(silence.data(), silence.size(), 48000);
    EXPECT_LT(glow.energy(), 0.01F);
}

TEST(GlowIntensityTest, BadInputChangesNothingAndANonFiniteSampleDoesNotStick) {
    GlowIntensity glow({0.05F, 0.3F});
    const std::vector<float> sound(480, 0.2F);
    glow.process(sound.data(), sound.size(), 48000);
    const float energy = glow.energy();
    const float follower = glow.follower();
    for (const double rate : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(glow.process(sound.data(), sound.size(), rate), energy);
    }
    EXPECT_EQ(glow.process(sound.data(), 0, 48000), energy);
    std::vector<float> poisoned(sound);
    poisoned[3] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(glow.process(poisoned.data(), poisoned.size(), 48000), energy);
    EXPECT_EQ(glow.follower(), follower);
    EXPECT_TRUE(std::isfinite(glow.process(sound.data(), sound.size(), 48000)));
}

}  // namespace
}  // namespace lumora::gloweffect
