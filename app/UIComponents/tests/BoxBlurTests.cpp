/*
 * Checks the blur by properties of its output instead of stored pictures: the spread of its three
 * boxes, symmetry, preserved alpha, and untouched pixels for a radius that means no blur. The
 * scratch memory is shared between calls, so the test that measures it also releases it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "UIComponents/BoxBlur.h"

namespace lumora::uicomponents {
namespace {

std::uint32_t alphaOf(std::uint32_t pixel) { return pixel >> 24; }

TEST(BoxBlurTest, BoxesAddUpToTheGaussiansVariance) {
    EXPECT_EQ(boxWidths(0), (std::array<int, 3>{1, 1, 1}));
    for (double radius : {1.0, 3.0, 7.5, 20.0}) {
        const auto widths = boxWidths(radius);
        double variance = 0;
        for (int w : widths) {
            EXPECT_EQ(w % 2, 1);
            // A box of odd width w has variance (w x w - 1) / 12, and variances of successive
            // blurs add. Three boxes of width 3 give 3 x 8 / 12 = 2, a radius of about 1.41.
            variance += (static_cast<double>(w) * w - 1) / 12;
        }
        EXPECT_NEAR(std::sqrt(variance), radius, 0.35) << radius;
    }
}

// The scratch a large blur leaves is given back on request, and a blur
// after that gives the same pixels.
TEST(BoxBlurTest, TheScratchOfALargeBlurIsGivenBackAndTheNextBlurIsTheSame) {
    constexpr int width = 640, height = 400;
    std::vector<std::uint32_t> source(static_cast<std::size_t>(width) * height);
    // Opaque pixels with scattered colours, the same on each run.
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = 0xFF000000u | static_cast<std::uint32_t>((i * 2654435761u) & 0xFFFFFFu);
    auto first = source;
    boxBlur(first.data(), width, height, width, 6);
    // Four floats a pixel are 16 bytes: 640 x 400 x 16 = 4,096,000.
    EXPECT_GE(blurScratchBytes(), std::size_t{width} * height * 16) << "a float image as large as the picture";
    releaseBlurScratch();
    EXPECT_EQ(blurScratchBytes(), 0u);
    auto second = source;
    boxBlur(second.data(), width, height, width, 6);
    EXPECT_EQ(second, first);
    releaseBlurScratch();
}

TEST(BoxBlurTest, ADotSpreadsSymmetricallyAndKeepsItsAlpha) {
    constexpr int size = 41;
    std::vector<std::uint32_t> pixels(size * size, 0);
    pixels[20 * size + 20] = 0xFFFFFFFFu;
    boxBlur(pixels.data(), size, size, size, 2);
    double total = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const auto a = alphaOf(pixels[y * size + x]);
            total += a;
            EXPECT_EQ(a, alphaOf(pixels[y * size + (size - 1 - x)]));
            EXPECT_EQ(a, alphaOf(pixels[(size - 1 - y) * size + x]));
            // Swapping x and y must change nothing either, so the horizontal and vertical passes
            // have to spread alike.
            EXPECT_EQ(a, alphaOf(pixels[x * size + y]));
            // Premultiplied: no colour above its alpha.
            EXPECT_LE(pixels[y * size + x] & 0xFF, a);
        }
    }
    EXPECT_NEAR(total, 255, 255 * 0.1);  // each pixel rounds on its own
    EXPECT_GT(alphaOf(pixels[20 * size + 20]), alphaOf(pixels[20 * size + 23]));
    // The corner lies 20 pixels from the dot, beyond the reach of a radius of 2.
    EXPECT_EQ(alphaOf(pixels[0]), 0u);
}

TEST(BoxBlurTest, RadiusZeroOrNonsenseLeavesThePixels) {
    std::vector<std::uint32_t> pixels = {0xFF000000u, 0x80402010u, 0u, 0xFFFFFFFFu};
    const auto before = pixels;
    // NaN fails every ordered comparison, so a plain test for radius <= 0 would let it through.
    for (double radius : {0.0, -3.0, std::nan("")}) {
        boxBlur(pixels.data(), 2, 2, 2, radius);
        EXPECT_EQ(pixels, before);
    }
}

}  // namespace
}  // namespace lumora::uicomponents
