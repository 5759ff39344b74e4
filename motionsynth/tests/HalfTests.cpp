/*
 * Checks the float to half conversion at its boundary values, then takes the half bit patterns
 * through float and back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "motionsynth/mlmodel/Half.h"

namespace lum::mlmodel {
namespace {

TEST(Half, ConversionTable) {
    struct Case {
        float in;
        uint16_t half;
    };
    // 65520 is midway between 65504, the largest finite half, and 65536, and becomes infinity.
    // 2049 and 2051 are ties too, going to the even neighbours 2048 and 2052.
    const Case cases[] = {
        {1.0f, 0x3c00},      {-2.0f, 0xc000},     {65504.0f, 0x7bff},  {65519.0f, 0x7bff},
        {65520.0f, 0x7c00},  {1e9f, 0x7c00},      {-1e9f, 0xfc00},     {0.0f, 0x0000},
        {-0.0f, 0x8000},     {5.9604645e-8f, 0x0001}, {2.9802322e-8f, 0x0000},  // the tie to even rounds down
        {2049.0f, 0x6800},   {2051.0f, 0x6802},   {6.1035156e-5f, 0x0400},
        {std::numeric_limits<float>::infinity(), 0x7c00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(floatToHalf(c.in), c.half);
    }
    EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(std::numeric_limits<float>::quiet_NaN()))));
    EXPECT_EQ(halfToFloat(floatToHalf(65504.0f)), 65504.0f);
}

TEST(Half, EveryHalfSurvivesTheRoundTrip) {
    for (uint32_t h = 0; h < 0x10000; ++h) {
        const auto half = static_cast<uint16_t>(h);
        const float value = halfToFloat(half);
        // NaNs are skipped, as their payload bits need not survive.
        if (std::isnan(value)) continue;
        ASSERT_EQ(floatToHalf(value), half) << h;
    }
}

}  // namespace
}  // namespace lum::mlmodel
