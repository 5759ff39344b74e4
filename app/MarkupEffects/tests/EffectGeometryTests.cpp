/*
 * Pins the shapes and timings of the mark effects as numbers, without painting a pixel. The
 * marker, selection and underline tests pass a text rectangle to the static geometry functions and
 * compare path points, angles or stroke progress with worked values. Other tests go through
 * makeDrawing and read the playback length and pause, which come from the same geometry. Seed 0 is
 * used where a length must be exact, because it adds no jitter.
 */
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include <QPainterPath>

#include "MarkupEffects/MarkEffects.h"

namespace lumora::markupeffects {
namespace {

void expectElement(const QPainterPath& path, int index, double x, double y) {
    const QPainterPath::Element e = path.elementAt(index);
    EXPECT_NEAR(e.x, x, 1e-9) << "element " << index;
    EXPECT_NEAR(e.y, y, 1e-9) << "element " << index;
}

// Height 20 gives o = 1.6, with 2.4 points added sideways and 2.5 up and down, so the box runs
// from (97.6, 197.5) to (152.4, 222.5). The corners are set in from it: point 0 lies o below the
// top (199.1), point 3 lies 1.5 o below it (199.9), and point 4 is o in from both the right and
// the bottom.
TEST(MarkerGeometryTest, WorkedExample) {
    const QPainterPath path = MarkerEffect::path(QRectF(100, 200, 50, 20));
    ASSERT_GE(path.elementCount(), 8);
    expectElement(path, 0, 97.6, 199.1);
    expectElement(path, 1, 112.944, 197.5);
    expectElement(path, 2, 138.152, 200.7);
    expectElement(path, 3, 152.4, 199.9);
    expectElement(path, 4, 150.8, 220.9);
    expectElement(path, 5, 137.056, 222.5);
    expectElement(path, 6, 111.3, 219.3);
    expectElement(path, 7, 97.6, 220.9);
}

TEST(MarkerGeometryTest, ClampsForSmallAndLargeText) {
    // Height 5: o = 0.8, grown 1 point sideways and 2 up and down.
    const QPainterPath small = MarkerEffect::path(QRectF(0, 0, 10, 5));
    expectElement(small, 0, -1, -2 + 0.8);
    expectElement(small, 3, 11, -2 + 1.2);
    // Height 40: o = 2, grown 3 points each way.
    const QPainterPath large = MarkerEffect::path(QRectF(0, 0, 10, 40));
    expectElement(large, 0, -3, -3 + 2);
    expectElement(large, 4, 13 - 2, 43 - 2);
}

TEST(MarkerGeometryTest, PlaybackLengthIsTheStrokeWidth) {
    const MarkerEffect marker;
    const Drawing unjittered = marker.makeDrawing({QRectF(100, 200, 50, 20)}, Qt::red, 0);
    EXPECT_EQ(unjittered.layer, Drawing::Layer::foreground);
    EXPECT_EQ(unjittered.playback.kind, Drawing::Playback::Kind::timed);
    // 50 points of text plus 2.4 on each side make 54.8. A seeded tilt could change the outline,
    // so seed 0 is passed.
    EXPECT_NEAR(unjittered.playback.length, 54.8, 1e-9);
    EXPECT_EQ(unjittered.playback.pause, 0);
    const Drawing background = BackgroundEffect{}.makeDrawing({QRectF(0, 0, 5, 5)}, Qt::red, 7);
    EXPECT_EQ(background.layer, Drawing::Layer::background);
    EXPECT_EQ(background.playback, Drawing::Playback::immediate());
}

// The design is 80 by 34, and its inner box from (10, 12) to (70, 27) lands on the text rect. The
// bands outside that box map to 8 points each, and each axis is scaled band by band. For (5,
// 30.5), x is halfway through the left band, 92 + 4 = 96, and y halfway through the bottom one, 80
// + 4 = 84.
TEST(SelectionGeometryTest, MarginsAreEightPointsWhateverTheText) {
    const QRectF u(100, 50, 120, 30);
    const struct {
        QPointF design;
        QPointF mapped;
    } cases[] = {
        {{0, 0}, {92, 42}},      {{10, 12}, {100, 50}},  {{40, 19.5}, {160, 65}},
        {{70, 27}, {220, 80}},   {{80, 34}, {228, 88}},  {{5, 30.5}, {96, 84}},
    };
    for (const auto& c : cases) {
        const QPointF got = SelectionEffect::mapDesignPoint(c.design, u);
        EXPECT_NEAR(got.x(), c.mapped.x(), 1e-9) << c.design.x() << "," << c.design.y();
        EXPECT_NEAR(got.y(), c.mapped.y(), 1e-9) << c.design.x() << "," << c.design.y();
    }
    // A one-character span still keeps its margins.
    const QRectF tiny(10, 10, 6, 12);
    // The left edge is 10 - 8 = 2 and, on the next line, the bottom edge is 22 + 8 = 30. Scaling
    // the whole design evenly would shrink these margins with the text.
    EXPECT_NEAR(SelectionEffect::mapDesignPoint({0, 0}, tiny).x(), 2, 1e-9);
    EXPECT_NEAR(SelectionEffect::mapDesignPoint({80, 34}, tiny).y(), 30, 1e-9);
}

TEST(SelectionGeometryTest, MaskSweepsFromHalfwayBetweenEndAndStart) {
    // 30 points tall: the stroke's end stops short of its start.
    const QRectF u(100, 50, 120, 30);
    const SelectionEffect::Mask mask = SelectionEffect::Mask::make(QTransform(), u, QRectF(90, 40, 140, 50));
    ASSERT_EQ(mask.samples.size(), 81u);
    ASSERT_EQ(mask.distances.size(), 81u);
    EXPECT_EQ(mask.distances.front(), 0);
    EXPECT_EQ(mask.sweepAngles.front(), 0);
    EXPECT_EQ(mask.sweepAngles.back(), 2 * std::numbers::pi);
    for (std::size_t i = 1; i < 81; ++i) EXPECT_GE(mask.sweepAngles[i], mask.sweepAngles[i - 1]);
    EXPECT_EQ(mask.center, u.center());
    const auto angle = [&](QPointF design) {
        const QPointF p = SelectionEffect::mapDesignPoint(design, u) - mask.center;
        return std::atan2(p.y(), p.x());
    };
    const double angA = angle({49.4549, 0.5487});
    const double angF = angle({45.885, 10.0161});
    double gap = std::fmod(angA - angF, 2 * std::numbers::pi);
    // fmod keeps the sign of its first argument, so a negative difference is moved into 0 to 2π
    // before it is halved.
    if (gap < 0) gap += 2 * std::numbers::pi;
    EXPECT_NEAR(mask.startAngle, angF + gap / 2, 1e-12);
    // The wedge starts between the stroke's end and its start, just before the start.
    EXPECT_GT(std::remainder(angA - mask.startAngle, 2 * std::numbers::pi), 0);
    // The centre is (160, 65) and the covered rect ends at (230, 90), so its farthest corner is 70
    // across and 25 down. The extra point keeps the wedge's rim beyond that corner.
    EXPECT_NEAR(mask.radius, std::hypot(70, 25) + 1, 1e-9);
    // 12 points tall: the end lies past the start, so the wedge starts half that overlap before the start.
    const QRectF low(100, 50, 120, 12);
    const SelectionEffect::Mask lowMask = SelectionEffect::Mask::make(QTransform(), low, QRectF(90, 40, 140, 30));
    const auto lowAngle = [&](QPointF design) {
        const QPointF p = SelectionEffect::mapDesignPoint(design, low) - lowMask.center;
        return std::atan2(p.y(), p.x());
    };
    const double overlap = lowAngle({45.885, 10.0161}) - lowAngle({49.4549, 0.5487});
    ASSERT_GT(overlap, 0);
    EXPECT_NEAR(lowMask.startAngle, lowAngle({49.4549, 0.5487}) - overlap / 2, 1e-12);

    // On a sample the sweep is that sample's angle; it never decreases.
    const double total = mask.distances.back();
    EXPECT_DOUBLE_EQ(mask.sweep(mask.distances[10] / total), mask.sweepAngles[10]);
    double previous = 0;
    for (int i = 1; i < 100; ++i) {
        const double s = mask.sweep(i / 100.0);
        EXPECT_GE(s, previous);
        previous = s;
    }
    // Coinciding samples use the earlier sample's angle.
    SelectionEffect::Mask flat = mask;
    flat.samples = {QPointF(0, 0), QPointF(1, 0), QPointF(1, 0), QPointF(2, 0)};
    flat.distances = {0, 1, 1, 2};
    flat.sweepAngles = {0, 1, 2, 2 * std::numbers::pi};
    // Half of the total length 2 is distance 1, which samples 1 and 2 share. The answer must be
    // angle 1, not 2, and the zero-length step between them must not be divided by.
    EXPECT_DOUBLE_EQ(flat.sweep(0.5), 1);
    flat.distances = {0, 0, 0, 0};
    // With no length at all the sweep falls back to the plain share of a full turn: 0.25 of 2π is
    // π/2.
    EXPECT_DOUBLE_EQ(flat.sweep(0.25), std::numbers::pi / 2);
    // The wedge: centre, then ceil(sweep / (π/48)) + 1 rim points, at least 3.
    EXPECT_EQ(mask.clipPath(0.0001).elementCount(), 1 + 3 + 1);
}

TEST(SelectionGeometryTest, DurationFollowsTheCentreLine) {
    const SelectionEffect selection;
    const Drawing narrow = selection.makeDrawing({QRectF(0, 0, 60, 15)}, Qt::white, 0);
    const Drawing wide = selection.makeDrawing({QRectF(0, 0, 120, 15)}, Qt::white, 0);
    // The text is twice as wide, but the margins and the height stay the same, so the stroke grows
    // by less than double.
    EXPECT_GT(wide.playback.length, narrow.playback.length * 1.4);
    EXPECT_EQ(narrow.playback.pause, 0);
}

TEST(UnderlineGeometryTest, DepthFollowsTextHeightWithinEightToTen) {
    EXPECT_EQ(UnderlineEffect::depth(10), 8);
    EXPECT_EQ(UnderlineEffect::depth(40), 10);
    EXPECT_NEAR(UnderlineEffect::depth(25), 9, 1e-12);
    const QRectF u(10, 20, 114, 10);
    const std::vector<QPainterPath> outlines = UnderlineEffect::outlines(u);
    ASSERT_EQ(outlines.size(), 7u);
    // Outline 1 starts at design (0.4348, 16.3276): 8 points deep below 10-point text.
    expectElement(outlines[0], 0, 10.4348, 30 + 16.3276 * 8 / 17);
}

TEST(UnderlineGeometryTest, StrokesShareTheTimeByWidthWithThePauseBetween) {
    using SP = UnderlineEffect::StrokeProgress;
    const double ratio = 2.0 / 3;
    const auto at = [&](double elapsed) { return UnderlineEffect::strokeProgress(ratio, 0.05, elapsed, 1); };
    // The pause of 0.05 leaves 0.95 for drawing. The first stroke takes two thirds of it and ends
    // at about 0.63333; the second starts after the pause, at about 0.68333, and ends at 1.
    EXPECT_NEAR(at(0.6333).first, 1, 1e-4);
    EXPECT_GE(at(0.63334).first, 1);
    EXPECT_LE(at(0.6833).second, 0);
    EXPECT_GT(at(0.6834).second, 0);
    EXPECT_NEAR(at(1).second, 1, 1e-12);
    const SP none = at(0);
    EXPECT_EQ(none.first, 0);
    // Progress is not clamped here: a negative value means that the second stroke has not started
    // yet.
    EXPECT_LT(none.second, 0);
    // Shorter than the delay: all pause, the first stroke at once, the second at the end.
    EXPECT_EQ(UnderlineEffect::strokeProgress(ratio, 0.05, 0.5, 0.03).first, 1);
    EXPECT_EQ(UnderlineEffect::strokeProgress(ratio, 0.05, 0.5, 0.03).second, 0);
    EXPECT_EQ(UnderlineEffect::strokeProgress(ratio, 0.05, 1, 0.03).second, 1);
    // A negative delay is none.
    EXPECT_NEAR(UnderlineEffect::strokeProgress(ratio, -1, 2.0 / 3, 1).first, 1, 1e-12);
    EXPECT_NEAR(UnderlineEffect::strokeProgress(ratio, -1, 2.0 / 3, 1).second, 0, 1e-12);

    UnderlineEffect underline;
    underline.animation.strokeDelay = -0.2;
    const Drawing drawing = underline.makeDrawing({QRectF(0, 0, 100, 12)}, Qt::red, 5);
    EXPECT_EQ(drawing.playback.pause, 0);
    // One pass across 100 points of text would not reach 150, so the length has to count both
    // strokes.
    EXPECT_GT(drawing.playback.length, 150);
    EXPECT_EQ(UnderlineEffect{}.makeDrawing({QRectF(0, 0, 100, 12)}, Qt::red, 5).playback.pause, 0.05);
}

}  // namespace
}  // namespace lumora::markupeffects
