/*
 * Checks the Goertzel analyzer and the meter built on it against values computed here from the
 * expected formulas. The helpers supply test tones, the smoothing factor and a tolerance; the
 * tests then cover packet cutting, decay, retuning, refused input and moving. Several expectations
 * are recurrences: the next energy is worked out from the meter's previous energy and its current
 * band values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "WarmGlowEffect/WarmGlowIntensity.h"

namespace lumora::warmgloweffect {
namespace {

// The main window's meter.
constexpr WarmGlowConfiguration mainWindow{0.6F, 0.5F, 0.18F, 16000};

// The tolerance grows with the expected value, and the 1e-9 floor keeps it above zero when that
// value is 0. For 0.5 it is about 5e-7.
void expectNear(float actual, float expected) {
    EXPECT_NEAR(actual, expected, std::abs(expected) * 1e-6F + 1e-9F);
}

std::vector<float> tone(std::size_t count, float frequency, float rate, float amplitude = 0.5F) {
    std::vector<float> samples(count);
    for (std::size_t n = 0; n < count; ++n) {
        samples[n] = amplitude * std::sin(6.2831853F * frequency * static_cast<float>(n) / rate);
    }
    return samples;
}

float energyFactor(float dt, float smoothingTime) { return 1 - std::exp(-dt / std::max(smoothingTime, 0.001F)); }

TEST(GoertzelAnalyzerTest, CoefficientsFollowTheTuningBandByBand) {
    GoertzelAnalyzer analyzer(GoertzelAnalyzer::Tuning::builtIn(), 16000);
    EXPECT_EQ(analyzer.bandCount(), 6);
    EXPECT_EQ(analyzer.subBins(), 4);
    // Six bands of four sub-bins each, stored band after band, so index 5 * 4 + 1 is the second
    // sub-bin of the last band.
    ASSERT_EQ(analyzer.coefficients().size(), 24U);
    expectNear(analyzer.coefficients()[0], 2 * std::cos(80.0F * 6.283185F / 16000.0F));
    expectNear(analyzer.coefficients()[5 * 4 + 1], 2 * std::cos(3333.0F * 6.283185F / 16000.0F));

    GoertzelAnalyzer empty(GoertzelAnalyzer::Tuning{}, 16000);
    const float silence[4] = {};
    EXPECT_EQ(empty.process(silence, 4, 0.008F), 0);
}

// Packets are cut across calls: a run fed in pieces ends where it ends fed at once.
TEST(WarmGlowIntensityTest, PacketsAreCutAcrossCallsAndTheRestWaits) {
    const auto sound = tone(300, 440, 16000);
    struct Case {
        const char* name;
        std::vector<std::size_t> calls;  // lengths fed one after the other
        std::vector<bool> unchanged;     // whether each call leaves the energy as it was
        int pending;
        int packets;
    };
    // 150 samples are one packet of 128 and 22 left over; 300 are two packets, 256 samples, and 44
    // left over. In the first case only the third call fills a packet, so the energy moves there
    // alone.
    const Case cases[] = {
        {"three calls of 50", {50, 50, 50}, {true, true, false}, 22, 1},
        {"300 at once", {300}, {false}, 44, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WarmGlowIntensity meter(mainWindow);
        std::size_t offset = 0;
        for (std::size_t i = 0; i < c.calls.size(); ++i) {
            const float before = meter.energy();
            const float after = meter.process(sound.data() + offset, c.calls[i], 16000);
            offset += c.calls[i];
            EXPECT_EQ(after == before, c.unchanged[i]) << "call " << i;
        }
        EXPECT_EQ(meter.pendingSamples(), c.pending);

        // A second meter fed whole packets gives the reference; the tail is left out because
        // waiting samples do not count yet.
        WarmGlowIntensity byPackets(mainWindow);
        for (int p = 0; p < c.packets; ++p) byPackets.process(sound.data() + p * 128, 128, 16000);
        EXPECT_EQ(byPackets.pendingSamples(), 0);
        expectNear(meter.energy(), byPackets.energy());
    }
}

TEST(WarmGlowIntensityTest, DivisorOfZeroSaturatesAndSilenceDecays) {
    // The expected values below divide by 0.0001 in place of the divisor of 0, so a small band sum
    // already reaches full energy.
    WarmGlowIntensity meter({0, 0.5F, 0.18F, 16000});
    const auto sound = tone(128, 440, 16000);
    const float k = energyFactor(128.0F / 16000.0F, 0.18F);
    expectNear(meter.process(sound.data(), 128, 16000), k);  // the curve value is 1 at once

    // Silence: every band value shrinks by 1 - a, the energy follows the curve down by k.
    const auto bands = meter.analyzer().smoothed();
    // The packet lasts 0.008 s, equal to the band time constant, so a = 1 - exp(-1) = 0.632 and
    // each band keeps about 0.368 of its value.
    const float a = 1 - std::exp((128.0F / 16000.0F) / -0.008F);
    const std::vector<float> silence(128, 0.0F);
    const float before = meter.energy();
    meter.process(silence.data(), 128, 16000);
    float sum = 0;
    for (std::size_t b = 0; b < bands.size(); ++b) {
        expectNear(meter.analyzer().smoothed()[b], bands[b] + a * (0 - bands[b]));
        sum += meter.analyzer().smoothed()[b];
    }
    const float p = std::pow(std::min(sum / 0.0001F, 1.0F), 0.5F);
    expectNear(meter.energy(), before + k * (p - before));

    // The main window's meter decays toward 0 through the square-root curve.
    WarmGlowIntensity decaying(mainWindow);
    for (int i = 0; i < 20; ++i) decaying.process(sound.data(), 128, 16000);
    const float loud = decaying.energy();
    for (int i = 0; i < 50; ++i) {
        const float before = decaying.energy();
        const float now = decaying.process(silence.data(), 128, 16000);
        float bandSum = 0;
        for (const float v : decaying.analyzer().smoothed()) bandSum += v;
        expectNear(now, before + k * (std::pow(std::min(bandSum / 0.6F, 1.0F), 0.5F) - before));
    }
    EXPECT_LT(decaying.energy(), loud * 0.5F);
}

TEST(WarmGlowIntensityTest, A48kHzBufferRetunesFirstAndSmoothsWithItsOwnStep) {
    WarmGlowIntensity meter({0, 0.5F, 0.18F, 16000});
    const auto sound16 = tone(128, 440, 16000);
    meter.process(sound16.data(), 128, 16000);
    const auto bands = meter.analyzer().smoothed();
    const float before = meter.energy();

    const std::vector<float> silence(128, 0.0F);
    meter.process(silence.data(), 128, 48000);
    EXPECT_EQ(meter.analyzer().sampleRate(), 48000);
    const auto expected = GoertzelAnalyzer::makeCoefficients(GoertzelAnalyzer::Tuning::builtIn(), 48000);
    ASSERT_EQ(meter.analyzer().coefficients().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) expectNear(meter.analyzer().coefficients()[i], expected[i]);

    // The same 128 samples now last 2.67 ms, so a = 1 - exp(-1/3) = 0.283 in place of 0.632, and
    // the energy closes only 0.0147 of its gap.
    const float dt = 128.0F / 48000.0F;
    const float a = 1 - std::exp(dt / -0.008F);
    for (std::size_t b = 0; b < bands.size(); ++b) expectNear(meter.analyzer().smoothed()[b], bands[b] * (1 - a) + 0);
    // Band sum still far above the 0.0001 divisor: the curve value is 1.
    expectNear(meter.energy(), before + energyFactor(dt, 0.18F) * (1 - before));
}

TEST(WarmGlowIntensityTest, BadInputChangesNothingAndANonFiniteSampleDoesNotStick) {
    WarmGlowIntensity meter(mainWindow);
    const auto sound = tone(200, 440, 16000);
    meter.process(sound.data(), 200, 16000);
    const float energy = meter.energy();
    const auto bands = meter.analyzer().smoothed();
    // 200 samples leave 72 waiting, so the 100 offered below would complete a packet if a bad rate
    // were let through.
    const int pending = meter.pendingSamples();

    // 1e-60 is above 0 as a double but becomes 0 as a float, so it must be refused too.
    const double rates[] = {0, -16000, std::numeric_limits<double>::quiet_NaN(), 1e-60};
    for (const double rate : rates) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(meter.process(sound.data(), 100, rate), energy);
        EXPECT_EQ(meter.pendingSamples(), pending);
        EXPECT_EQ(meter.analyzer().sampleRate(), 16000);
    }
    EXPECT_EQ(meter.process(sound.data(), 0, 16000), energy);
    EXPECT_EQ(meter.process(nullptr, 10, 16000), energy);

    // A packet holding a NaN or an infinity leaves energy and bands as they were.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        std::vector<float> poisoned(128, 0.1F);
        poisoned[7] = bad;
        WarmGlowIntensity fresh(mainWindow);
        fresh.process(sound.data(), 128, 16000);
        const float held = fresh.energy();
        const auto heldBands = fresh.analyzer().smoothed();
        EXPECT_EQ(fresh.process(poisoned.data(), 128, 16000), held);
        EXPECT_EQ(fresh.analyzer().smoothed(), heldBands);
        // A good packet after the bad one must raise the energy again, which shows that no NaN
        // stayed behind in the analyzer.
        const float next = fresh.process(sound.data(), 128, 16000);
        EXPECT_TRUE(std::isfinite(next));
        EXPECT_GT(next, held);
    }
}

TEST(WarmGlowIntensityTest, AMovedMeterKeepsItsWaitingSamples) {
    WarmGlowIntensity meter(mainWindow);
    const auto sound = tone(100, 440, 16000);
    meter.process(sound.data(), 100, 16000);
    WarmGlowIntensity moved(std::move(meter));
    EXPECT_EQ(moved.pendingSamples(), 100);
    // 100 + 28 = 128, and the energy starts at 0, so a nonzero result means the 100 waiting
    // samples came along.
    EXPECT_NE(moved.process(sound.data(), 28, 16000), 0);  // completes the packet
}

}  // namespace
}  // namespace lumora::warmgloweffect
