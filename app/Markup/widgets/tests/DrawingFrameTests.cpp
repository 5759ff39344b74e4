/*
 * Checks how fragments of marked text become a timed frame that can be drawn: they are grouped
 * into marks, ordered, timed one after another and painted by layer. The fragments are made by
 * hand from a line number and a left edge, so no text layout or font is involved and the expected
 * order can be worked out on paper. The timing tests rest on kDiary's speed of 200 ms per 100
 * points of stroke, and the pixel test counts what a frame has painted at a given moment.
 */
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "Markup/widgets/DrawingFrame.h"
#include "Markup/widgets/tests/LayoutTesting.h"

namespace lumora::markup {
namespace {

using namespace std::chrono_literals;
using markupstyles::Theme;

// Builds a new but equal presentation on each call, so the tests that compare or match against it
// rely on equality by value.
ThemePresentation presentation() {
    Theme::Definition definition = Theme::builtInDefinition();
    definition.background.emplace("background-paper", Theme::Color{1, 1, 0.5, 1});
    return ThemePresentation(Theme(definition));
}

using testing::kDiary;

// The theme entry a rule's fragments name in these tests.
std::string entryOf(const std::string& rule) {
    if (rule == "Background") return "background-paper";
    if (rule == "Underline") return "mark-underline";
    if (rule == "Selection") return "mark-selection";
    // Other names end up here too. A fragment with the rule "marker" therefore still names an
    // entry that has a colour, and can be left out only because of its rule.
    return "mark-marker";
}

DrawingFragment fragment(std::int64_t line, double x, double width, std::string rule, std::int64_t id,
                         std::uint64_t variation = 7, std::string key = {}) {
    // Must come before the return below, which moves `rule` away.
    if (key.empty()) key = entryOf(rule);
    return DrawingFragment{line, QRectF(x, 20.0 * static_cast<double>(line), width, 18), std::move(rule),
                           {id, std::move(key)}, variation};
}

struct GroupingCase {
    const char* name;
    std::vector<DrawingFragment> fragments;
    // Per mark in drawing order: the x of its fragments.
    std::vector<std::vector<double>> marks;
};

TEST(DrawingFrameTest, GroupsFragmentsIntoMarksAndOrdersThem) {
    // What counts is the distance from the right edge of a mark to the left edge of the next
    // fragment. From 10 to 10.5 and from 10 back to 9.1 they join; from 10 to 11, a full point,
    // they do not. In the last case the third fragment starts at 10, where the first mark ends,
    // but the latest mark of that key covers 50 to 60. So it opens a third mark, which the
    // ordering then puts between the other two.
    const std::vector<GroupingCase> cases{
        {"touching within a point", {fragment(0, 0, 10, "Marker", 1), fragment(0, 10.5, 10, "Marker", 1)}, {{0, 10.5}}},
        {"overlapping by under a point", {fragment(0, 0, 10, "Marker", 1), fragment(0, 9.1, 10, "Marker", 1)}, {{0, 9.1}}},
        {"a gap of one point", {fragment(0, 0, 10, "Marker", 1), fragment(0, 11, 10, "Marker", 1)}, {{0}, {11}}},
        {"another seed", {fragment(0, 0, 10, "Marker", 1, 7), fragment(0, 10, 10, "Marker", 1, 8)}, {{0}, {10}}},
        {"another rule", {fragment(0, 0, 10, "Marker", 1), fragment(0, 10, 10, "Underline", 1)}, {{0}, {10}}},
        {"broken over two lines", {fragment(0, 50, 10, "Marker", 1), fragment(1, 0, 10, "Marker", 1)}, {{50}, {0}}},
        {"lines before left edges", {fragment(1, 0, 10, "Marker", 1), fragment(0, 50, 10, "Marker", 2)}, {{50}, {0}}},
        {"left edges on one line", {fragment(0, 50, 10, "Marker", 1), fragment(0, 5, 10, "Marker", 2)}, {{5}, {50}}},
        {"equal edges by id",
         {fragment(0, 5, 10, "Underline", 9), fragment(0, 5, 10, "Marker", 2)},
         {{5}, {5}}},
        // The first group of the key is no longer continued once a later one exists.
        {"only the latest group continues",
         {fragment(0, 0, 10, "Marker", 1), fragment(0, 50, 10, "Marker", 1), fragment(0, 10, 10, "Marker", 1)},
         {{0}, {10}, {50}}},
    };
    for (const GroupingCase& test : cases) {
        SCOPED_TRACE(test.name);
        const auto groups = DrawingFrame::groups(test.fragments);
        // Stops the test on a wrong count, because the loop uses the same index for test.marks.
        ASSERT_EQ(groups.size(), test.marks.size());
        for (std::size_t index = 0; index < groups.size(); ++index) {
            std::vector<double> xs;
            for (const auto& part : groups[index].fragments) xs.push_back(part.rect.x());
            EXPECT_EQ(xs, test.marks[index]) << "mark " << index;
            // Within each expected mark the fragments run from left to right, so the first one
            // gives the left edge of the bounds.
            EXPECT_EQ(groups[index].bounds.left(), xs.front());
        }
    }
    // Left edges cannot tell these three marks apart, so their keys are read instead. With equal
    // positions the lower id goes first, and the two marks with id 2 keep the order in which they
    // were given.
    const auto byId = DrawingFrame::groups({fragment(0, 5, 10, "Underline", 9), fragment(0, 5, 10, "Marker", 2),
                                            fragment(0, 5, 10, "Selection", 2)});
    ASSERT_EQ(byId.size(), 3U);
    EXPECT_EQ(byId[0].key.rule, "Marker");  // id 2, made first
    EXPECT_EQ(byId[1].key.rule, "Selection");
    EXPECT_EQ(byId[2].key.rule, "Underline");
}

TEST(DrawingFrameTest, BadGeometryNeitherCrashesNorLosesFragments) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<DrawingFragment> fragments;
    // The left edge is NaN for 0, 3, 6 and so on up to 39, which makes 14 of the 40. NaN compares
    // false with everything, so comparing raw edges would not give the strict weak ordering that
    // std::sort requires.
    for (int index = 0; index < 40; ++index) {
        fragments.push_back(fragment(0, index % 3 == 0 ? nan : index * 30.0, 10, "Marker", index));
    }
    // An infinite width must not carry through the stroke's length into the frame's duration.
    fragments.push_back(fragment(0, 0, std::numeric_limits<double>::infinity(), "Underline", 99));
    const DrawingFrame frame(fragments, presentation(), kDiary);
    EXPECT_EQ(frame.fragments().size(), fragments.size());
    EXPECT_TRUE(std::isfinite(frame.duration()));
}

TEST(DrawingFrameTest, TimesMarksOneAfterAnother) {
    // One marker broken over two lines, 150 and 100 points wide, then a
    // background and a mark whose entry has no colour.
    const DrawingFrame frame({fragment(0, 20, 150, "Marker", 1), fragment(1, 0, 100, "Marker", 1),
                              fragment(1, 120, 40, "Background", 2), fragment(1, 200, 40, "Marker", 3, 7, "nothing"),
                              fragment(1, 260, 40, "marker", 4)},
                             presentation(), kDiary);
    // The frame keeps all five fragments even though two give no item: the key "nothing" has no
    // colour, and "marker" in lower case is not a rule name.
    EXPECT_EQ(frame.fragments().size(), 5U);
    ASSERT_EQ(frame.items().size(), 3U);
    const auto& first = frame.items()[0];
    const auto& second = frame.items()[1];
    const auto& background = frame.items()[2];
    // 0.2 s per 100 points of the stroke (a little wider than its run).
    EXPECT_GT(first.drawing.playback.length, 150);
    EXPECT_DOUBLE_EQ(first.start, 0);
    // Exactly 150 points would take 150 * 0.2 / 100 = 0.3 s. The stroke is somewhat longer than
    // that, so its real length is read from the playback.
    EXPECT_DOUBLE_EQ(first.duration, first.drawing.playback.length * 0.2 / 100);
    EXPECT_DOUBLE_EQ(second.start, first.duration);
    EXPECT_DOUBLE_EQ(second.duration, second.drawing.playback.length * 0.2 / 100);
    EXPECT_EQ(first.animation, kDiary);
    EXPECT_EQ(background.drawing.layer, Drawing::Layer::background);
    // The background follows both marker strokes in drawing order but does not wait for them: it
    // is there from 0 and takes no time.
    EXPECT_EQ(background.start, 0);
    EXPECT_EQ(background.duration, 0);
    EXPECT_TRUE(background.animation.isDisabled());
    // Only the two strokes count, as the background adds 0.
    EXPECT_DOUBLE_EQ(frame.duration(), first.duration + second.duration);
    EXPECT_EQ(frame.animation(), kDiary);
    EXPECT_EQ(frame.theme(), presentation());
}

TEST(DrawingFrameTest, UnderlinePausesAndDisabledTiming) {
    const std::vector<DrawingFragment> fragments{fragment(0, 0, 150, "Underline", 1),
                                                 fragment(0, 200, 110, "Underline", 2),
                                                 fragment(1, 0, 80, "Marker", 3)};
    const DrawingFrame drawn(fragments, presentation(), kDiary);
    ASSERT_EQ(drawn.items().size(), 3U);
    const Drawing::Playback underline = drawn.items()[0].drawing.playback;
    ASSERT_EQ(underline.kind, Drawing::Playback::Kind::timed);
    EXPECT_DOUBLE_EQ(underline.pause, 0.05);
    // The pause is part of the item's own duration, so the next mark waits for it as well. A
    // stroke of 150 points would give 0.3 + 0.05 = 0.35 s.
    EXPECT_DOUBLE_EQ(drawn.items()[0].duration, underline.length * 0.2 / 100 + 0.05);

    // Without an animation the strokes take no time but the underlines keep their pauses. The
    // starts are therefore 0, 0.05 and 0.05 + 0.05 = 0.1, and the marker adds nothing to the
    // total.
    const DrawingFrame still(fragments, presentation(), Animation::disabled());
    ASSERT_EQ(still.items().size(), 3U);
    const double starts[] = {0, 0.05, 0.1};
    const double durations[] = {0.05, 0.05, 0};
    for (std::size_t index = 0; index < 3; ++index) {
        EXPECT_DOUBLE_EQ(still.items()[index].start, starts[index]) << index;
        EXPECT_DOUBLE_EQ(still.items()[index].duration, durations[index]) << index;
        // The first two items last 0.05 s and no time has passed, yet they are complete: a
        // disabled animation outweighs the item's duration.
        EXPECT_EQ(DrawingFrame::progress(still.items()[index], false, 0), 1) << index;
    }
    EXPECT_DOUBLE_EQ(still.duration(), 0.1);
}

TEST(DrawingFrameTest, EmptyLayoutAndEmptyFrame) {
    const DrawingFrame frame({}, presentation(), kDiary);
    EXPECT_TRUE(frame.items().empty());
    EXPECT_EQ(frame.duration(), 0);
    const DrawingFrame& empty = DrawingFrame::empty();
    // The same object on each call, so a reference to it can be kept and compared by address.
    EXPECT_EQ(&empty, &DrawingFrame::empty());
    EXPECT_TRUE(empty.fragments().empty() && empty.items().empty());
    EXPECT_TRUE(empty.animation().isDisabled());
    EXPECT_TRUE(empty.theme().styles().empty() && empty.theme().highlights().empty());
    // The empty frame matches default inputs, so a match alone does not show that a frame was ever
    // received.
    EXPECT_TRUE(empty.matches({}, ThemePresentation{}, Animation::disabled()));
}

TEST(DrawingFrameTest, EasedProgress) {
    // Input outside 0...1 is clamped, as -1 and 3 show. The curve is symmetric about the middle:
    // 0.122676 and 0.877324 add up to 1.
    const struct {
        double linear;
        double eased;
    } cases[] = {{-1, 0}, {0, 0}, {0.25, 0.122676}, {0.5, 0.5}, {0.75, 0.877324}, {1, 1}, {3, 1}};
    for (const auto& test : cases) EXPECT_NEAR(DrawingFrame::easedProgress(test.linear), test.eased, 1e-6) << test.linear;

    const DrawingFrame frame({fragment(0, 0, 100, "Marker", 1)}, presentation(), kDiary);
    const DrawingItem& item = frame.items().front();
    // A quarter of the duration is a linear 0.25, so this must give the eased value from the table
    // above.
    EXPECT_NEAR(DrawingFrame::progress(item, false, item.duration / 4), 0.122676, 1e-6);
    EXPECT_EQ(DrawingFrame::progress(item, true, 0), 1);
    // An elapsed time that is NaN counts as not started.
    EXPECT_EQ(DrawingFrame::progress(item, false, std::numeric_limits<double>::quiet_NaN()), 0);
    DrawingItem instant = item;
    // A duration of zero or less means complete at once, even at 0, where a division by it would
    // give no usable progress.
    instant.duration = 0;
    EXPECT_EQ(DrawingFrame::progress(instant, false, 0), 1);
    instant.duration = -1;
    EXPECT_EQ(DrawingFrame::progress(instant, false, 0), 1);
}

TEST(DrawingFrameTest, FragmentsCompareExactlyAndHashNegativeZeroAsZero) {
    DrawingFragment a = fragment(0, 0, 10, "Marker", 1);
    DrawingFragment b = a;
    // 0.0 and -0.0 compare equal, so their hashes must agree too; otherwise equal fragments could
    // land in different buckets of a hash container.
    b.rect.moveLeft(-0.0);
    EXPECT_TRUE(std::signbit(b.rect.x()));
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<DrawingFragment>{}(a), std::hash<DrawingFragment>{}(b));
    b.rect.moveLeft(1e-9);  // QRectF's own == would call these equal
    EXPECT_NE(a, b);
    // The unary plus turns each lambda into a plain function pointer, which gives the list a
    // single element type.
    for (auto change : {+[](DrawingFragment& f) { f.line = 1; }, +[](DrawingFragment& f) { f.rule = "Underline"; },
                        +[](DrawingFragment& f) { f.reference.id = 2; }, +[](DrawingFragment& f) { f.reference.key = "k"; },
                        +[](DrawingFragment& f) { f.variation = 8; }}) {
        DrawingFragment changed = a;
        change(changed);
        EXPECT_NE(a, changed);
        // A hash may collide for unequal values; the check is here to show that each of these
        // fields goes into it.
        EXPECT_NE(std::hash<DrawingFragment>{}(a), std::hash<DrawingFragment>{}(changed));
    }
}

TEST(DrawingFrameTest, MatchesIgnoresItemsAndDuration) {
    const std::vector<DrawingFragment> fragments{fragment(0, 0, 100, "Marker", 1)};
    const DrawingFrame frame(fragments, presentation(), kDiary);
    EXPECT_TRUE(frame.matches(fragments, presentation(), kDiary));
    // A frame without a colour for its mark has other items, yet matches the same inputs.
    const DrawingFrame bare(fragments, ThemePresentation{}, kDiary);
    // The theme is part of what is matched and the items are only its result, so having no items
    // does not stop a frame from matching its own inputs.
    EXPECT_TRUE(bare.items().empty());
    EXPECT_TRUE(bare.matches(fragments, ThemePresentation{}, kDiary));
    EXPECT_FALSE(frame.matches(fragments, ThemePresentation{}, kDiary));
    EXPECT_FALSE(frame.matches(fragments, presentation(), Animation::disabled()));
    // Same delay, other speed: one differing part of the animation is enough.
    EXPECT_FALSE(frame.matches(fragments, presentation(), Animation::easeInOut(400ms, 300ms)));
    EXPECT_FALSE(frame.matches({}, presentation(), kDiary));
    std::vector<DrawingFragment> moved = fragments;
    // Half a point would still join two fragments into one mark, but matching compares positions
    // exactly.
    moved.front().rect.translate(0.5, 0);
    EXPECT_FALSE(frame.matches(moved, presentation(), kDiary));
}

// Counts the pixels with any alpha on a transparent canvas, so even the faintest edge of a stroke
// is included and its colour plays no part.
int inkedPixels(const DrawingFrame& frame, Drawing::Layer layer, bool drawsFully, double elapsed) {
    QImage image(320, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter has to end before the pixels are read.
        QPainter painter(&image);
        frame.draw(layer, painter, drawsFully, elapsed);
    }
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    }
    return count;
}

TEST(DrawingFrameTest, DrawsEachLayerAtItsProgress) {
    const DrawingFrame frame({fragment(0, 10, 140, "Marker", 1), fragment(0, 170, 100, "Background", 2)},
                             presentation(), kDiary);
    // The background is there from the start.
    const double end = frame.duration();
    EXPECT_EQ(inkedPixels(frame, Drawing::Layer::foreground, false, 0), 0);
    // The marker is the only timed item, so half the frame's duration is halfway through its
    // stroke.
    const int half = inkedPixels(frame, Drawing::Layer::foreground, false, end / 2);
    const int full = inkedPixels(frame, Drawing::Layer::foreground, false, end);
    EXPECT_GT(half, 0);
    EXPECT_LT(half, full);
    EXPECT_EQ(inkedPixels(frame, Drawing::Layer::foreground, true, 0), full);
    // 9 seconds is far past the end, as a 140-point stroke takes roughly 0.3 s. The stroke must
    // stay complete and not go beyond that.
    EXPECT_EQ(inkedPixels(frame, Drawing::Layer::foreground, false, 9), full);
    // The count at 0 must equal the count at the end, because the background does not draw in.
    const int background = inkedPixels(frame, Drawing::Layer::background, false, 0);
    EXPECT_GT(background, 0);
    EXPECT_EQ(inkedPixels(frame, Drawing::Layer::background, false, end), background);
}

}  // namespace
}  // namespace lumora::markup
