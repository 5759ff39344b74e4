/*
 * Checks the size hints a window gets from its resizing rules, and which edges a press near its
 * frame takes hold of. The first test builds hints from rows of settings, compares flags and
 * values, and sends each result through its property words and back. The second runs points
 * through the edge lookup, including corners, points outside and a very narrow window.
 */
#include <gtest/gtest.h>

#include "WindowSystem/SizeHints.h"

namespace {

using namespace lumora::windowsystem;

TEST(SizeHintsTests, eachWindowGetsTheBoundsOfItsResizing) {
    namespace f = sizehintflag;
    // These flags are expected in every row; a row adds minimum, maximum or aspect only where that
    // bound applies.
    constexpr std::uint32_t always = f::userPosition | f::userSize | f::increments | f::gravity;
    const Rect geometry{10, 20, 350, 700};
    struct Case {
        const char* what;
        bool resizable;
        bool fillsScreen;
        std::optional<Size> aspect;
        std::optional<Size> minimum;
        std::uint32_t flags;
        std::int32_t minWidth, minHeight, maxWidth, maxHeight, aspectWidth, aspectHeight;
    };
    // The fixed row passes an aspect and a minimum that must both be ignored: minimum and maximum
    // become the geometry's 350 by 700. A window meant to fill its screen gets no bounds even
    // though it is not resizable.
    for (const auto& c : {
             Case{"scene", true, false, Size{350, 700}, Size{150, 300}, always | f::minimum | f::aspect, 150, 300, 0, 0, 350, 700},
             Case{"transparent's fractional minimum rounds up", true, false, Size{592, 700}, Size{253.714, 300},
                  always | f::minimum | f::aspect, 254, 300, 0, 0, 592, 700},
             Case{"no limits", true, false, std::nullopt, std::nullopt, always, 0, 0, 0, 0, 0, 0},
             Case{"not resizable: its size, fixed", false, false, Size{350, 700}, Size{150, 300},
                  always | f::minimum | f::maximum, 350, 700, 350, 700, 0, 0},
             Case{"not resizable, to fill its screen", false, true, std::nullopt, std::nullopt, always, 0, 0, 0, 0, 0, 0},
         }) {
        const SizeHints hints = sizeHintsFor(c.resizable, c.fillsScreen, c.aspect, c.minimum, geometry);
        EXPECT_EQ(hints.flags, c.flags) << c.what;
        // Bounds whose flag is not set must be zero, so stale numbers never reach the property.
        EXPECT_EQ((std::array{hints.minWidth, hints.minHeight, hints.maxWidth, hints.maxHeight, hints.aspectWidth,
                              hints.aspectHeight}),
                  (std::array{c.minWidth, c.minHeight, c.maxWidth, c.maxHeight, c.aspectWidth, c.aspectHeight}))
            << c.what;
        EXPECT_EQ((std::array{hints.x, hints.y, hints.width, hints.height, hints.widthIncrement, hints.heightIncrement}),
                  (std::array{10, 20, 350, 700, 1, 1}))
            << c.what;
        // The property's words read back as written.
        const auto words = hints.words();
        EXPECT_EQ(SizeHints::fromWords(words.data(), words.size()), hints) << c.what;
    }
    // Fourteen words are too few, and a null pointer must be refused even when the count given is
    // 18.
    const std::uint32_t tooShort[14] = {};
    EXPECT_EQ(SizeHints::fromWords(tooShort, 14), std::nullopt);
    EXPECT_EQ(SizeHints::fromWords(nullptr, 18), std::nullopt);
}

TEST(SizeHintsTests, pressesNearTheFrameResizeByItsEdgesAndCorners) {
    // Each edge is one bit, so a corner is the sum of two, such as top and left giving 3.
    constexpr std::uint32_t top = 1, left = 2, right = 4, bottom = 8;
    const Size window{200, 300};
    struct Case {
        Point point;
        std::uint32_t edges;
    };
    for (const auto& [point, edges] : {
             Case{{100, 150}, 0},                  // inside
             Case{{2, 150}, left},                 // the left side
             Case{{197, 150}, right},              // the right side, last pixels
             Case{{100, 1}, top},                  //
             Case{{100, 298}, bottom},             //
             Case{{2, 20}, top | left},            // on the side, within the corner's reach
             Case{{180, 297}, bottom | right},     // on the bottom, near the right
             Case{{30, 2}, top},                   // beyond the reach: the side alone
             Case{{-1, 150}, 0}, Case{{200, 150}, 0},  // outside the window
         }) {
        // The side band is 6 pixels deep and a corner reaches 24 along the side. The point (180,
        // 297) is 3 from the bottom and 20 from the right, so it takes both; (30, 2) is more than
        // 24 from the left, so it takes the top alone.
        EXPECT_EQ(resizeEdgesAt(point, window, 6, 24), edges) << point.x << ", " << point.y;
    }
    // A window narrower than two bands: the nearer side.
    EXPECT_EQ(resizeEdgesAt({2, 50}, {8, 100}, 6, 6), left);
    // Two 6-pixel bands overlap in a width of 8, so without a nearest-side rule one press could
    // match left and right together.
    EXPECT_EQ(resizeEdgesAt({6, 50}, {8, 100}, 6, 6), right);
}

}  // namespace
