/*
 * Checks the geometry behind window placement by pairing input rectangles with the expected
 * result, mostly in tables whose rows carry a name to print on failure. The vertical axis points
 * up, so y is a bottom edge and y plus height a top edge. Choosing a screen comes first: clamping
 * a window and moving it beside the character both work within the visible frame of the chosen
 * screen. The covered area, the character's measures and the corner resize take their rectangles
 * directly and need no screen list.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "WindowManagement/WindowPlacement.h"

namespace {

using namespace lumora::windowmanagement;
using lumora::windowsystem::Point;
using lumora::windowsystem::Rect;
using lumora::windowsystem::Size;

// Two monitors side by side, the right one the main screen, each with a 30
// point panel along its top edge.
const std::vector<ScreenFrames> twoScreens{
    {{0, 0, 1920, 1080}, {0, 0, 1920, 1050}},
    {{1920, 0, 2560, 1440}, {1920, 40, 2560, 1370}},
};

TEST(WindowPlacementTests, screenChoiceFollowsOverlapThenMainThenFirst) {
    struct Case {
        const char* name;
        Rect rect;
        std::optional<std::size_t> main;
        std::optional<Rect> expected;
    };
    const auto left = twoScreens[0].visibleFrame;
    const auto right = twoScreens[1].visibleFrame;
    // Spelling out Case in each row gives the braced list one element type, and its backing array
    // lives until the loop ends. In the row across both screens, 120 points of the width lie on
    // the left and 180 on the right, yet the left is expected: list order decides, not the larger
    // share.
    for (const auto& [name, rect, main, expected] : {
             Case{"inside the left screen", {100, 100, 300, 300}, 1, left},
             Case{"inside the right screen", {2000, 100, 300, 300}, 0, right},
             Case{"across both: the first listed", {1800, 100, 300, 300}, 1, left},
             Case{"off every screen: the main one", {-5000, -5000, 10, 10}, 1, right},
             Case{"only touching an edge: the main one", {1000, 1080, 100, 100}, 1, right},
             Case{"empty rectangle: the main one", {100, 100, 0, 0}, 1, right},
             Case{"off every screen without a main one: the first", {-5000, 0, 10, 10}, std::nullopt, left},
             Case{"main index out of range: the first", {-5000, 0, 10, 10}, 7, left},
         }) {
        EXPECT_EQ(screenclamp::visibleFrame(rect, {twoScreens, main}), expected) << name;
    }
    // An empty layout has no first screen to fall back on, so the answer is no frame.
    EXPECT_EQ(screenclamp::visibleFrame({0, 0, 10, 10}, {}), std::nullopt);
}

TEST(WindowPlacementTests, clampKeepsTheOriginInsideTheVisibleFrame) {
    const std::vector<ScreenFrames> one{{{0, 0, 1920, 1080}, {0, 0, 1920, 1050}}};
    struct Case {
        const char* name;
        Point origin;
        Size size;
        Point expected;
    };
    // The far limit is the frame's edge less the window's size: 1920 - 200 = 1720 across, 1050 -
    // 100 = 950 up. For a window 2500 wide that limit would be -580, so the near edge, 0, has to
    // win.
    for (const auto& [name, origin, size, expected] : {
             Case{"inside stays", {100, 200}, {200, 100}, {100, 200}},
             Case{"off the left edge", {-50, 200}, {200, 100}, {0, 200}},
             Case{"off the right edge", {1800, 200}, {200, 100}, {1720, 200}},
             Case{"under the top panel", {100, 1000}, {200, 100}, {100, 950}},
             Case{"below the bottom", {100, -30}, {200, 100}, {100, 0}},
             Case{"wider than the frame: its left edge", {300, 200}, {2500, 100}, {0, 200}},
             Case{"taller than the frame: its bottom edge", {100, 500}, {200, 1200}, {100, 0}},
         }) {
        EXPECT_EQ(screenclamp::clamp(origin, size, {origin.x, origin.y, size.width, size.height}, {one, 0}), expected)
            << name;
    }
}

// On the right screen y may run from 40 to 40 + 1370 - 100 = 1310, which is where 5000 ends up,
// while 100 stays.
TEST(WindowPlacementTests, clampUsesTheScreenOfTheReferenceRectangle) {
    // The origin is on the left screen, the reference on the right one.
    EXPECT_EQ(screenclamp::clamp({100, 100}, {200, 100}, {2100, 100, 200, 100}, {twoScreens, 0}),
              (Point{1920, 100}));
    // A reference on no screen uses the main one.
    EXPECT_EQ(screenclamp::clamp({-900, 5000}, {200, 100}, {-900, 5000, 200, 100}, {twoScreens, 1}),
              (Point{1920, 1310}));
    // No screens: unchanged.
    EXPECT_EQ(screenclamp::clamp({-900, 5000}, {200, 100}, {-900, 5000, 200, 100}, {}), (Point{-900, 5000}));
}

// A window the character would cover goes beside it, on the character's screen.
TEST(WindowPlacementTests, aWindowUnderTheCharacterGoesBesideIt) {
    // The right screen is the main one, but the character stands on the left in all rows except
    // the last, so choosing by main screen would fail here.
    const ScreenLayout layout{twoScreens, 1};
    struct Case {
        const char* name;
        Rect frame, character;
        Rect expected;
    };
    // Beside means flush: 500 + 350 = 850 on the right, or 1400 - 720 = 680 on the left. Where 870
    // points are free on the right and 700 on the left, a window 1000 wide ends at the right edge,
    // 1920 - 1000 = 920, and still overlaps the character, which reaches 1050.
    for (const auto& [name, frame, character, expected] : {
             Case{"not covered: where it was", {100, 100, 700, 600}, {1000, 200, 350, 700}, {100, 100, 700, 600}},
             Case{"room on the right", {600, 200, 720, 600}, {500, 100, 350, 700}, {850, 200, 720, 600}},
             Case{"no room on the right: to the left", {900, 200, 720, 600}, {1400, 100, 350, 700}, {680, 200, 720, 600}},
             Case{"room on neither side: the edge of the wider", {600, 200, 1000, 600}, {700, 100, 350, 700}, {920, 200, 1000, 600}},
             Case{"kept inside the visible frame", {600, 900, 720, 600}, {500, 500, 350, 700}, {850, 450, 720, 600}},
             Case{"onto the character's screen", {1800, 200, 720, 600}, {2000, 100, 350, 700}, {2350, 200, 720, 600}},
         }) {
        EXPECT_EQ(screenclamp::clearOf(frame, character, layout), expected) << name;
    }
}

TEST(WindowPlacementTests, whatTheCharacterCovers) {
    const Rect frame{100, 50, 592, 700};
    EXPECT_EQ(charactergeometry::coveredArea(frame, true, false), frame) << "the card, whole";
    const auto band = charactergeometry::coveredArea(frame, false, false);
    ASSERT_TRUE(band);
    EXPECT_NEAR(band->x, 100 + 592 * 0.37, 1e-9) << "the figure's band only";
    EXPECT_NEAR(band->width, 592 * 0.26, 1e-9);
    EXPECT_EQ(band->height, 700);
    EXPECT_EQ(charactergeometry::coveredArea(frame, false, true), std::nullopt) << "nothing beside a full screen";
}

TEST(WindowPlacementTests, characterMeasures) {
    struct Case {
        Rect frame;
        double headLine;
        double inset;
    };
    // The head line lies 85 percent up the frame: 200 + 0.85 * 700 = 795. The inset has a floor of
    // zero, since half of an empty width less one would be -1.
    for (const auto& [frame, headLine, inset] : {
             Case{{100, 200, 350, 700}, 795, 129.5},  // 0.37 of the width is the smaller
             Case{{0, 0, 2, 100}, 85, 0},             // half the width less one is the smaller
             Case{{0, 0, 0, 0}, 0, 0},
         }) {
        EXPECT_DOUBLE_EQ(charactergeometry::headLineY(frame), headLine);
        EXPECT_DOUBLE_EQ(charactergeometry::sideInset(frame), inset);
    }
}

TEST(WindowPlacementTests, aspectLockedResize) {
    const Rect start{100, 100, 350, 700};  // top edge at 800, right edge at 450
    const Size minimum{150, 300};
    const Point from{450, 100};
    struct Case {
        const char* name;
        ResizeCorner corner;
        Point to;
        Size minimum;
        Rect bounds;
        Rect expected;
    };
    const auto unbounded = unboundedRect();
    // Moving from 450 to 490 gives width 390 and, at ratio 0.5, height 780; with the top held at
    // 800 the bottom drops to 20. Bounds limit the size, not the place: in the 760 high frame the
    // top still stays at 800. A minimum of 100 by 300 forces width 150, because width 100 would be
    // only 200 high.
    for (const auto& c : {
             Case{"bottom right 40 right grows, top left stays", ResizeCorner::bottomRight, {490, 100}, minimum,
                  unbounded, {100, 20, 390, 780}},
             Case{"the same in a 760 high frame", ResizeCorner::bottomRight, {490, 100}, minimum,
                  {0, 0, 1920, 760}, {100, 40, 380, 760}},
             Case{"vertical motion plays no part", ResizeCorner::bottomRight, {490, -400}, minimum, unbounded,
                  {100, 20, 390, 780}},
             Case{"top right keeps the bottom left corner", ResizeCorner::topRight, {490, 100}, minimum, unbounded,
                  {100, 100, 390, 780}},
             Case{"top left: moving left grows, bottom right stays", ResizeCorner::topLeft, {410, 100}, minimum,
                  unbounded, {60, 100, 390, 780}},
             Case{"bottom left: moving left grows, top right stays", ResizeCorner::bottomLeft, {410, 100}, minimum,
                  unbounded, {60, 20, 390, 780}},
             Case{"shrinking stops at the minimum width", ResizeCorner::bottomRight, {0, 100}, minimum, unbounded,
                  {100, 500, 150, 300}},
             Case{"the minimum height wins over the width", ResizeCorner::topRight, {0, 100}, {100, 300}, unbounded,
                  {100, 100, 150, 300}},
             Case{"a narrow frame limits the width", ResizeCorner::topRight, {900, 100}, minimum, {0, 0, 400, 2000},
                  {100, 100, 400, 800}},
         }) {
        EXPECT_EQ(resizedFrame(c.corner, from, c.to, start, 0.5, c.minimum, c.bounds), c.expected) << c.name;
    }
}

TEST(WindowPlacementTests, brokenAspectRatioLeavesTheFrame) {
    const Rect start{100, 100, 350, 700};
    // NaN compares false with everything, so a plain test for zero or less would let it through.
    // With a usable ratio the 40 point move would change the frame at each corner.
    for (const double ratio : {0.0, -1.0, std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()}) {
        for (const auto corner : allResizeCorners()) {
            EXPECT_EQ(resizedFrame(corner, {0, 0}, {40, 0}, start, ratio, {150, 300}, unboundedRect()), start)
                << ratio;
        }
    }
}

}  // namespace
