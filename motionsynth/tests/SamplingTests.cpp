/*
 * Covers the small numeric steps around the sampler: the time schedule and Euler update, the style
 * vector, the codebook lookup and the starting noise. Inputs are mostly chosen so that the
 * expected values can be worked out by hand. In the noise test the order of calls matters, because
 * the table cursor and the generator state carry over from one call to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "motionsynth/pipeline/Sampling.h"

namespace lum::pipeline {
namespace {

TEST(Sampling, TimeSchedule) {
    EXPECT_EQ(denoiseSteps(0), 4);
    EXPECT_EQ(denoiseSteps(-3), 4);
    EXPECT_EQ(denoiseSteps(1), 1);
    // Times run evenly from 0.001 to 1, so step 1 of 4 is 0.001 + 0.999 / 4 = 0.25075.
    const float expected[] = {0.001f, 0.25075f, 0.5005f, 0.75025f, 1.0f};
    for (int k = 0; k <= 4; ++k) EXPECT_FLOAT_EQ(denoiseTime(k, 4), expected[k]) << k;
    EXPECT_EQ(denoiseTime(0, 1), 0.001f);
    EXPECT_FLOAT_EQ(denoiseTime(1, 1) - denoiseTime(0, 1), 0.999f);

    std::vector<float> x{1.0f, -2.0f, 0.5f};
    eulerUpdate(x, std::vector<float>{2.0f, 4.0f, -1.0f}, 0.25f);
    // Each entry becomes x + v * dt, such as 1 + 2 * 0.25 = 1.5; these values are exact in binary,
    // so plain equality holds.
    EXPECT_EQ(x, (std::vector<float>{1.5f, -1.0f, 0.25f}));
}

TEST(Sampling, StyleMixes) {
    struct Case {
        const char* what;
        int32_t defaultStyle;
        std::vector<StyleWeight> mix;
        std::vector<std::pair<size_t, float>> slots;  // every other slot is 0
    };
    std::vector<StyleWeight> ten;
    for (int32_t s = 0; s < 10; ++s) ten.push_back({s * 3, float(s + 1)});
    std::vector<std::pair<size_t, float>> topEight;
    // Weights 1 and 2 drop out, and the rest are divided by the sum of those kept, 3 + 4 + ... +
    // 10 = 52, not by the full 55.
    for (int32_t s = 2; s < 10; ++s) topEight.push_back({size_t(s * 3), float(s + 1) / 52.0f});
    const Case cases[] = {
        {"repeats summed", 0, {{5, 0.2f}, {7, 0.6f}, {5, 0.2f}}, {{5, 0.4f}, {7, 0.6f}}},
        {"eight heaviest kept", 0, ten, topEight},
        {"out of range falls back", 3, {{100, 1.0f}}, {{3, 1.0f}}},
        {"negative index and weight skipped", 2, {{-1, 1.0f}, {4, -1.0f}, {6, 0.0f}}, {{2, 1.0f}}},
        {"empty mix", 82, {}, {{82, 1.0f}}},
        {"default without a slot", 83, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled with 9 so that a slot the function fails to overwrite shows up.
        std::vector<float> out(83, 9.0f);
        buildStyleVector(c.defaultStyle, c.mix, out);
        std::vector<float> expected(83, 0.0f);
        for (auto [slot, weight] : c.slots) expected[slot] = weight;
        for (size_t s = 0; s < 83; ++s) EXPECT_FLOAT_EQ(out[s], expected[s]) << s;
    }
}

TEST(Sampling, CodebookRows) {
    std::vector<float> codebooks(2 * 1025 * 256);
    for (size_t v = 0; v < codebooks.size(); ++v) codebooks[v] = float(v / 256);  // each row holds its number
    const TensorI indices{{1023, -1, 1024, 0, -7}, {1, 5}};
    TensorF out;
    struct Case {
        int book;
        std::vector<float> rows;
    };
    // An index selects row index + 1 within its book, so -1 means row 0 and 1023 the last row,
    // 1024. Indices outside that range, here 1024 and -7, also land on row 0. Book 1 starts 1025
    // rows later, so index 0 gives 1026.
    for (const auto& c : {Case{0, {1024, 0, 0, 1, 0}}, Case{1, {2049, 1025, 1025, 1026, 1025}}}) {
        lookupTokenEmbeddings(codebooks, indices, c.book, out);
        ASSERT_EQ(out.shape, (std::vector<int64_t>{1, 5, 256}));
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(out.data[i * 256], c.rows[i]) << c.book << " " << i;
            EXPECT_EQ(out.data[i * 256 + 255], c.rows[i]);
        }
    }
}

TEST(Sampling, NoiseFromTablesThenTheGenerator) {
    std::vector<float> table(576);
    std::iota(table.begin(), table.end(), 0.0f);
    std::mt19937 generator(7), reference(7);
    uint64_t cursor = 0;
    std::vector<float> noise(288);
    startingNoise(true, table, cursor, generator, noise);
    EXPECT_EQ(noise[0], 0.0f);
    startingNoise(true, table, cursor, generator, noise);
    EXPECT_EQ(noise[0], 288.0f);
    EXPECT_EQ(cursor, 576u);
    // Two blocks of 288 have used up the 576 table values, so this one comes from the generator.
    // It matches the reference only if the table reads drew nothing from the generator.
    startingNoise(true, table, cursor, generator, noise);
    NormalDraw draw;
    for (float value : noise) ASSERT_EQ(value, draw.next(reference));
    EXPECT_EQ(cursor, 576u);

    // The draws are standard normal.
    std::mt19937 many(11);
    NormalDraw normal;
    double sum = 0, squares = 0;
    for (int d = 0; d < 20000; ++d) {
        const double value = normal.next(many);
        sum += value;
        squares += value * value;
    }
    // With 20000 draws the standard error is about 0.007 for the mean and 0.01 for the mean
    // square, so both limits leave more than four of them.
    EXPECT_NEAR(sum / 20000, 0.0, 0.03);
    EXPECT_NEAR(squares / 20000, 1.0, 0.05);

    // Equal generator states give bit-equal noise.
    std::mt19937 a(99), b(99);
    std::vector<float> first(624), second(624);
    uint64_t none = 0;
    startingNoise(false, table, none, a, first);
    startingNoise(false, table, none, b, second);
    EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace lum::pipeline
