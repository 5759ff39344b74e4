/*
 * Pins down the resampler: how a rate pair reduces to a ratio o / n, how many samples a block
 * yields, what carries over between blocks, and how accurate the output is. A converter keeps its
 * last 2 * w input samples as history, so successive process calls on one object depend on each
 * other until reset clears it. The last tests go through the C functions, which report bad
 * arguments by null or 0 where the class throws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "motionsynth/audio/SampleRateConverter.h"
#include "motionsynth/include/MotionSynth.h"

namespace lum::audio {
namespace {

std::vector<float> tone(int rate, double hz, size_t count) {
    std::vector<float> samples(count);
    for (size_t s = 0; s < count; ++s) samples[s] = float(std::sin(2.0 * std::numbers::pi * hz * double(s) / rate));
    return samples;
}

TEST(SampleRateConverter, GeometryOfCommonRatePairs) {
    struct Case {
        int from, to, divisor, o, n, w;
    };
    // The divisor is the greatest common divisor of the rates, and o and n are the rates divided
    // by it. The expected half widths agree with ceil(6 * o / (min(o, n) * 0.99)): for 24000 to
    // 15000 that is 48 / 4.95 = 9.7, so 10, and for 16000 to 24000 it is 12 / 1.98 = 6.06, so 7.
    const Case cases[] = {
        {24000, 15000, 3000, 8, 5, 10},
        {44100, 16000, 100, 441, 160, 17},
        {16000, 24000, 8000, 2, 3, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        SampleRateConverter converter(c.from, c.to, 6, WindowKind::Hann, 0.99);
        EXPECT_EQ(converter.divisor(), c.divisor);
        EXPECT_EQ(converter.reducedInput(), c.o);
        EXPECT_EQ(converter.reducedOutput(), c.n);
        EXPECT_EQ(converter.halfWidth(), c.w);
        EXPECT_EQ(converter.rowLength(), c.o + 2 * c.w);
        EXPECT_EQ(converter.history().size(), size_t(2 * c.w));
    }
}

TEST(SampleRateConverter, BlockLengthsFollowTheFrameGrid) {
    SampleRateConverter converter(24000, 15000);
    EXPECT_EQ(converter.maxOutputLength(24000), 15000);
    EXPECT_EQ(converter.process(std::vector<float>(24000, 0.25f)).size(), 15000u);

    converter.reset();
    const std::vector<float> twelve(12, 0.5f);
    EXPECT_EQ(converter.process(twelve).size(), 5u);
    // Only whole groups of 8 input samples produce output, 5 samples each. Twelve samples hold one
    // group, and the 4 left over are not saved up for the next call: two calls give 5 + 5, where a
    // single block of 24 gives 15.
    EXPECT_EQ(converter.process(twelve).size(), 5u);
    converter.reset();
    EXPECT_EQ(converter.process(std::vector<float>(24, 0.5f)).size(), 15u);

    SampleRateConverter speech(44100, 16000);
    EXPECT_EQ(speech.process(std::vector<float>(441, 0.1f)).size(), 160u);
    // One sample short of the stride of 441, so there is no whole group and no output.
    EXPECT_EQ(speech.process(std::vector<float>(440, 0.1f)).size(), 0u);
}

TEST(SampleRateConverter, ShortBlockShiftsTheHistoryWithoutOutput) {
    SampleRateConverter converter(24000, 15000);
    const std::vector<float> block{1, 2, 3, 4, 5};
    EXPECT_TRUE(converter.process(block).empty());
    const auto history = converter.history();
    ASSERT_EQ(history.size(), 20u);
    EXPECT_EQ(std::vector<float>(history.end() - 5, history.end()), block);
    // The history is 2 * 10 samples long and the block fills its last five places, 15 to 19, so
    // place 14 still holds the initial zero.
    EXPECT_EQ(history[14], 0.0f);
    converter.reset();
    for (float h : converter.history()) EXPECT_EQ(h, 0.0f);
}

TEST(SampleRateConverter, BlocksInMultiplesOfTheInputStrideJoinWithoutSeam) {
    const auto input = tone(24000, 440.0, 2400);
    SampleRateConverter whole(24000, 15000), pieces(24000, 15000);
    const auto once = whole.process(input);
    const std::vector<float> expected(once.begin(), once.end());
    std::vector<float> joined;
    for (size_t at = 0; at < input.size();) {
        // The pieces are 56 or 104 samples long, both multiples of the stride of 8, and so is the
        // remainder that caps the last one, since 2400 = 300 * 8. A piece of another length would
        // lose output at its end and break the equality below.
        const size_t length = std::min<size_t>(input.size() - at, at % 3 == 0 ? 8 * 7 : 8 * 13);
        const auto out = pieces.process({input.data() + at, length});
        joined.insert(joined.end(), out.begin(), out.end());
        at += length;
    }
    EXPECT_EQ(joined, expected);  // bit-equal: the same dot products in the same order
}

TEST(SampleRateConverter, ToneKeepsItsFrequencyAndDcItsLevel) {
    struct Case {
        int from, to;
        WindowKind window;
    };
    for (const auto& c : {Case{24000, 15000, WindowKind::Hann}, Case{44100, 16000, WindowKind::Hann},
                          Case{16000, 48000, WindowKind::Kaiser}}) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        SampleRateConverter converter(c.from, c.to, 6, c.window, 0.99);
        // A tenth of a second, rounded down to a multiple of o so that every input sample belongs
        // to a whole group.
        const auto input = tone(c.from, 1000.0, size_t(c.from) / 10 / converter.reducedInput() * converter.reducedInput());
        const auto out = converter.process(input);
        ASSERT_FALSE(out.empty());
        // Output sample m sits at input time m * o / n - w (the kernel is centred w taps in).
        const double ratio = double(converter.reducedInput()) / converter.reducedOutput();
        double worst = 0;
        // The first quarter is skipped because the earliest outputs still mix in the zeros of the
        // empty history. At 24000 to 15000 the check starts at m = 375, which sits at input time
        // 375 * 1.6 - 10 = 590.
        for (size_t m = out.size() / 4; m < out.size(); ++m) {
            const double at = double(m) * ratio - converter.halfWidth();
            worst = std::max(worst, std::fabs(out[m] - std::sin(2.0 * std::numbers::pi * 1000.0 * at / c.from)));
        }
        EXPECT_LT(worst, 5e-3);

        // Without the reset the tail of the tone would leak into the first outputs of the constant
        // signal.
        converter.reset();
        const auto level = converter.process(std::vector<float>(input.size(), 1.0f));
        // Looks at the last sample, whose kernel lies wholly on the ones; the first outputs still
        // rise from the zeroed history.
        EXPECT_NEAR(level[level.size() - 1], 1.0, 5e-3);
    }
}

TEST(SampleRateConverter, EqualRatesPassTheInputThrough) {
    SampleRateConverter converter(16000, 16000);
    for (const std::vector<float>& block : {std::vector<float>{0.5f}, std::vector<float>{1, -2, 3, 1e-30f, 7}}) {
        const auto out = converter.process(block);
        // Exact equality, even for 1e-30f: equal rates must not run the samples through a filter
        // that rounds them.
        EXPECT_EQ(std::vector<float>(out.begin(), out.end()), block);
    }
}

TEST(SampleRateConverter, BesselI0MatchesReferenceValues) {
    struct Case {
        double x, value;
    };
    for (const auto& c : {Case{0, 1}, Case{1, 1.2660658777520082}, Case{-2, 2.2795853023360673},
                          Case{3.75, 9.118945860844565}, Case{5, 27.23987182360445}, Case{14.769656459379492, 271903.64068145654}}) {
        // The tolerance scales with the value because the function grows from 1 at zero to about
        // 271904 at 14.77. It is even, so -2 must give the same result as 2.
        EXPECT_NEAR(besselI0(c.x), c.value, c.value * 5e-7) << c.x;
    }
}

TEST(SampleRateConverter, RefusesArgumentsTheKernelCannotUse) {
    struct Case {
        int from, to, width;
        double rolloff;
    };
    // A NaN rolloff makes every ordered comparison false, so a plain test for rolloff <= 0 would
    // let it pass. 44100 and 44099 have no common divisor, so the ratio stays at full size and one
    // row per output phase would mean 44099 rows of more than 44100 taps.
    for (const auto& c : {Case{0, 16000, 6, 0.99}, Case{16000, -1, 6, 0.99}, Case{24000, 15000, 0, 0.99},
                          Case{24000, 15000, 6, 0.0}, Case{24000, 15000, 6, std::nan("")},
                          Case{44100, 44099, 6, 0.99}}) {
        EXPECT_THROW(SampleRateConverter(c.from, c.to, c.width, WindowKind::Hann, c.rolloff), std::invalid_argument)
            << c.from << " " << c.to << " " << c.width << " " << c.rolloff;
        // The C function must turn the same refusals into a null handle, as no exception may reach
        // its caller.
        EXPECT_EQ(ASR_Create(c.from, c.to, c.width, 0, c.rolloff, 0), nullptr);
    }
}

TEST(SampleRateConverterExports, HandleAndArgumentChecks) {
    LumSampleRateConverter* converter = ASR_Create(24000, 15000, 6, 0, 0.99, 0);
    ASSERT_NE(converter, nullptr);
    std::vector<float> input(24, 0.5f), output(64, -1.0f);
    EXPECT_EQ(ASR_GetMaxOutputLength(converter, 24000), 15000);
    EXPECT_EQ(ASR_GetMaxOutputLength(converter, -5), 0);
    EXPECT_EQ(ASR_GetMaxOutputLength(nullptr, 24000), 0);
    EXPECT_EQ(ASR_Process(nullptr, input.data(), 24, output.data(), 64), 0);
    EXPECT_EQ(ASR_Process(converter, input.data(), 24, nullptr, 64), 0);
    EXPECT_EQ(ASR_Process(converter, input.data(), 24, output.data(), 0), 0);
    EXPECT_EQ(ASR_Process(converter, nullptr, 24, output.data(), 64), 0);
    EXPECT_EQ(ASR_Process(converter, input.data(), -3, output.data(), 64), 0);
    // None of the refused calls above may write to the output buffer.
    EXPECT_EQ(output[0], -1.0f);
    // Capacity short of the block: the surplus is lost, the history moved on.
    EXPECT_EQ(ASR_Process(converter, input.data(), 24, output.data(), 4), 4);
    EXPECT_EQ(output[4], -1.0f);
    // Gives the full 15 samples of this block, not the 11 that did not fit before.
    EXPECT_EQ(ASR_Process(converter, input.data(), 24, output.data(), 64), 15);
    ASR_Reset(converter);
    ASR_Reset(nullptr);
    ASR_Destroy(converter);
    ASR_Destroy(nullptr);
    LumSampleRateConverter* kaiser = ASR_Create(44100, 16000, 6, 1, 0.95, 14.77);
    ASSERT_NE(kaiser, nullptr);
    ASR_Destroy(kaiser);
}

}  // namespace
}  // namespace lum::audio
