/*
 * Drives the noise gate with constant blocks of known level, so each expected decision is one
 * comparison of dB values. Gate::run hands over a block with an optional reference and returns the
 * shaped samples, while isOpen shows the decision. Gate state carries from block to block, so the
 * order of runs within a test matters.
 */
#include "EchoCancellation/NoiseGate.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

using namespace lumora::echocancellation;
using lumora::echocancellationcore::voiceProcessingFormat;

namespace {

// A constant block whose level is `db` dB.
std::vector<float> blockAt(float db, std::size_t n = 160) { return std::vector<float>(n, std::pow(10.0F, db / 20.0F)); }

struct Gate {
    NoiseGate gate;
    explicit Gate(NoiseSuppressionLevel level) : gate(voiceProcessingFormat(), NoiseGate::Tuning::forLevel(level)) {}
    // Runs one block; returns the samples as processed.
    std::vector<float> run(std::vector<float> block, const std::vector<float>& reference = {}) {
        // The by-value block serves as both processed and capture, so the gain lands in this copy
        // and the caller's samples stay intact for comparison.
        gate.process(block, block, reference);
        return block;
    }
};

}  // namespace

TEST(NoiseGate, HysteresisAndRamps) {
    Gate g(NoiseSuppressionLevel::mid);
    const auto loud = blockAt(-50);
    EXPECT_EQ(g.run(loud), loud);  // open, untouched
    EXPECT_TRUE(g.gate.isOpen());
    // -63 lies between the close level of -66 and the open level of -60, so the earlier state
    // holds.
    g.run(blockAt(-63));
    EXPECT_TRUE(g.gate.isOpen());  // close level is -66 dB

    const auto quiet = blockAt(-70);
    const auto ramped = g.run(quiet);
    EXPECT_FALSE(g.gate.isOpen());
    float gain = 1;
    for (std::size_t i = 0; i < quiet.size(); ++i) {
        // Accumulates in float steps rather than computing 1 - i/160, because near zero gain the
        // rounding would otherwise differ too much for the comparison.
        gain += (0.0F - 1.0F) / 160.0F;
        EXPECT_FLOAT_EQ(ramped[i], quiet[i] * gain);
    }
    EXPECT_NEAR(ramped.back(), 0.0F, 1e-6);

    EXPECT_FALSE(g.run(blockAt(-61)) == blockAt(-61));
    EXPECT_FALSE(g.gate.isOpen());
    g.run(blockAt(-60));
    EXPECT_TRUE(g.gate.isOpen());  // opens at the open level
}

TEST(NoiseGate, LowLevelAttenuatesByExactlyATenth) {
    Gate g(NoiseSuppressionLevel::low);
    // This block takes up the ramp from 1 to 0.1, so the next one has constant gain.
    g.run(blockAt(-80));
    const auto below = blockAt(-75);
    const auto out = g.run(below);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], below[i] * 0.1F);
}

TEST(NoiseGate, WarmupMutesWhileTheReferenceIsLoudThenTheReferenceRaisesTheOpenLevel) {
    Gate g(NoiseSuppressionLevel::mid);
    const auto speech = blockAt(-20, 1600);
    // 2 s at 16 kHz: the blocks that begin within the first 32,000 samples are muted.
    for (int i = 0; i < 20; ++i) {
        const auto out = g.run(speech, blockAt(-10, 1600));
        EXPECT_FALSE(g.gate.isOpen()) << i;
        EXPECT_NEAR(out.back(), 0.0F, 1e-5) << i;
    }
    // Twenty blocks of 1,600 samples end the warm-up at 32,000, so from here the level decides.
    g.run(blockAt(-40, 1600), blockAt(-10, 1600));
    EXPECT_FALSE(g.gate.isOpen());  // needs -35 dB with a -10 dB reference
    g.run(blockAt(-34, 1600), blockAt(-10, 1600));
    EXPECT_TRUE(g.gate.isOpen());
}

TEST(NoiseGate, AReferenceAtExactlyTheWarmupThresholdDoesNotMute) {
    Gate g(NoiseSuppressionLevel::mid);
    const auto speech = blockAt(-20);
    EXPECT_EQ(g.run(speech, blockAt(-60)), speech);
    EXPECT_TRUE(g.gate.isOpen());
}

TEST(NoiseGate, EmptyBlocksChangeNothingAndLevelsRetune) {
    Gate g(NoiseSuppressionLevel::mid);
    g.run({}, blockAt(-10));
    g.run(blockAt(-70));
    EXPECT_FALSE(g.gate.isOpen());
    g.gate.setSuppressionLevel(NoiseSuppressionLevel::high);
    // -57 would open the gate at mid, whose level is -60.
    g.run(blockAt(-57));
    EXPECT_FALSE(g.gate.isOpen());  // high opens at -54 dB
    g.run(blockAt(-54));
    EXPECT_TRUE(g.gate.isOpen());
    EXPECT_EQ(g.gate.tuning(), NoiseGate::Tuning::forLevel(NoiseSuppressionLevel::high));
    g.gate.reset();
    EXPECT_TRUE(g.gate.isOpen());
}
