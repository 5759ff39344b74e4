// The facts the artwork must keep: start points, fixed rows, curve counts,
// grouping and ranges, and a lasso whose ink follows its centre line so the
// reveal wedge uncovers it in drawing order.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "MarkupEffects/Artwork.h"
#include "MarkupEffects/MarkEffects.h"

namespace lumora::markupeffects {
namespace {

using artwork::DesignCurve;
using artwork::DesignOutline;
using artwork::DesignPoint;

// A bounding box that starts inverted, at plus and minus infinity, so the first point added sets
// all four sides.
struct Range {
    // The later members are computed from earlier ones, so their order of declaration matters.
    double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
};

// Control points count as well as end points. A Bézier curve stays within the hull of its points,
// so this box encloses the ink but can be larger than it.
Range rangeOf(const DesignOutline& outline) {
    Range r;
    const auto add = [&r](DesignPoint p) {
        r.minX = std::min(r.minX, p.x);
        r.maxX = std::max(r.maxX, p.x);
        r.minY = std::min(r.minY, p.y);
        r.maxY = std::max(r.maxY, p.y);
    };
    add(outline.start);
    for (const DesignCurve& c : outline.curves) {
        add(c.end);
        add(c.control1);
        add(c.control2);
    }
    return r;
}

// Expected ranges are written with two decimals; -0.2055, for example, becomes -0.21. Dividing the
// rounded integer by 100 gives the same double as the literal, so EXPECT_EQ works on the result.
double round2(double v) { return std::round(v * 100) / 100; }

void expectPoint(DesignPoint p, double x, double y) {
    EXPECT_DOUBLE_EQ(p.x, x);
    EXPECT_DOUBLE_EQ(p.y, y);
}

// Arguments follow the table's order: the end point first, then the two control points.
void expectRow(const DesignCurve& row, DesignPoint end, DesignPoint c1, DesignPoint c2) {
    expectPoint(row.end, end.x, end.y);
    expectPoint(row.control1, c1.x, c1.y);
    expectPoint(row.control2, c2.x, c2.y);
}

// Finds a row by its exact end point, so a changed digit counts as missing. The number of curves,
// one past the last index, means not found.
std::size_t rowEndingAt(const DesignOutline& outline, DesignPoint end) {
    for (std::size_t i = 0; i < outline.curves.size(); ++i) {
        if (outline.curves[i].end.x == end.x && outline.curves[i].end.y == end.y) return i;
    }
    return outline.curves.size();
}

TEST(ArtworkTest, LassoOutlineKeepsItsFixedRows) {
    const DesignOutline lasso = artwork::lassoOutline();
    // Stops the test on a wrong count, because the rows below are read by fixed index up to 90.
    ASSERT_EQ(lasso.curves.size(), 91u);
    expectPoint(lasso.start, 49.4549, 0.5487);
    expectRow(lasso.curves[0], {50.6033, 0.0252}, {49.7129, 0.0607}, {50.1706, -0.0103});
    expectRow(lasso.curves[1], {55.4132, 0.1938}, {52.2010, 0.1583}, {53.8154, -0.2055});
    // The last row ends at the start point, which closes the outline.
    expectRow(lasso.curves[90], {49.4549, 0.5487}, {49.7129, 1.2053}, {49.4466, 0.9923});

    const std::size_t bottom = rowEndingAt(lasso, {39.1529, 33.7513});
    ASSERT_LT(bottom, 91u);
    // Allows rows 25 to 36 by index, around 30.3.
    EXPECT_NEAR(static_cast<double>(bottom), 91 / 3.0, 6);  // about a third of the way
    expectRow(lasso.curves[bottom], {39.1529, 33.7513}, {41.6909, 33.6271}, {40.4261, 33.6803});
    const std::size_t tail = rowEndingAt(lasso, {45.1777, 9.0933});
    // The bound of 90 rules out both the not-found value, 91, and the closing row at index 90.
    ASSERT_LT(tail, 90u);
    expectRow(lasso.curves[tail], {45.1777, 9.0933}, {43.2637, 8.1883}, {44.2373, 8.5876});

    // The ranges reach slightly past the 80 × 34 design box, to 80.29 on the right and -0.21 at
    // the top.
    const Range r = rangeOf(lasso);
    EXPECT_EQ(round2(r.minX), 0);
    EXPECT_EQ(round2(r.maxX), 80.29);
    EXPECT_EQ(round2(r.minY), -0.21);
    EXPECT_EQ(round2(r.maxY), 34.04);
}

// Arc position (0 … 1) of the centre-line point nearest to p, and its distance.
std::pair<double, double> nearestOnCentreLine(DesignPoint p) {
    const auto& segments = SelectionEffect::centreLine();
    double best = std::numeric_limits<double>::infinity(), at = 0;
    constexpr int kSteps = 400;
    for (std::size_t s = 0; s < segments.size(); ++s) {
        const auto& g = segments[s];
        for (int j = 0; j <= kSteps; ++j) {
            const double t = static_cast<double>(j) / kSteps, u = 1 - t;
            const QPointF q = u * u * u * g.start + 3 * t * u * u * g.control1 + 3 * t * t * u * g.control2 +
                              t * t * t * g.end;
            const double d = std::hypot(q.x() - p.x, q.y() - p.y);
            // Strictly less keeps the first of equal candidates. A joint is sampled by both its
            // segments, as t = 1 and then t = 0, and both give the same position.
            if (d < best) {
                best = d;
                // Each segment counts for a fifth of the range whatever its length: t = 0.5 in the
                // third segment gives (2 + 0.5) / 5 = 0.5. That is enough here, since the test
                // compares only the order of positions.
                at = (static_cast<double>(s) + t) / segments.size();
            }
        }
    }
    return {at, best};
}

// The outline runs along the stroke's outer edge to the tail row and returns along the inner edge.
// Positions on the centre line must therefore rise up to the tail and fall after it; ink out of
// that order would be uncovered at the wrong moment by a wedge that follows the centre line.
TEST(ArtworkTest, LassoInkFollowsTheCentreLineInDrawingOrder) {
    const DesignOutline lasso = artwork::lassoOutline();
    const std::size_t tail = rowEndingAt(lasso, {45.1777, 9.0933});
    // Below every possible position, so the first row passes the order check.
    double previous = -1;
    for (std::size_t i = 0; i <= tail; ++i) {  // the outer edge, forwards
        const auto [at, distance] = nearestOnCentreLine(lasso.curves[i].end);
        EXPECT_LT(distance, 2.5) << "row " << i + 1;
        // The tolerance is four sampling steps: 400 steps in each of five segments make one step
        // 0.0005.
        EXPECT_GE(at, previous - 0.002) << "row " << i + 1;
        previous = at;
    }
    // Continues from the tail's position and leaves out the closing row, whose end is back at the
    // outer edge's start.
    for (std::size_t i = tail + 1; i + 1 < lasso.curves.size(); ++i) {  // the inner edge, backwards
        const auto [at, distance] = nearestOnCentreLine(lasso.curves[i].end);
        EXPECT_LT(distance, 2.5) << "row " << i + 1;
        EXPECT_LE(at, previous + 0.002) << "row " << i + 1;
        previous = at;
    }
}

TEST(ArtworkTest, UnderlineOutlinesKeepTheirGroupingAndRanges) {
    // The order of the entries is part of what is tested: UnderlineEffect picks its groups by
    // index, with 1, 2 and 3 as the upper stroke and 0, 4, 5 and 6 as the lower. Swapping entries
    // would reveal pieces with the wrong stroke.
    const struct {
        std::size_t curves;
        DesignPoint start;
        double minX, maxX, minY, maxY;
    } expected[] = {
        {41, {0.4348, 16.3276}, -0.42, 87.51, 7.33, 17.03},   {42, {4.2224, 6.5625}, 4.22, 102.91, -0.03, 10.57},
        {5, {109.004, 2.7284}, 103.91, 109.02, 2.37, 3.80},   {5, {114, 5.2721}, 110.52, 114, 2.29, 5.27},
        {2, {91.2621, 10.8805}, 88.22, 91.26, 9.74, 11.09},   {3, {89.7794, 8.9697}, 88.25, 89.78, 8.36, 9.01},
        {4, {93.9906, 10.2602}, 93.02, 93.99, 9.96, 10.64},
    };
    const auto outlines = artwork::underlineOutlines();
    // The loop indexes the seven expected entries by the outlines' count, so a different count
    // must stop the test here.
    ASSERT_EQ(outlines.size(), 7u);
    std::size_t total = 0;
    Range all;
    for (std::size_t i = 0; i < outlines.size(); ++i) {
        const auto& o = outlines[i];
        const auto& e = expected[i];
        EXPECT_EQ(o.curves.size(), e.curves) << "outline " << i + 1;
        expectPoint(o.start, e.start.x, e.start.y);
        // Each outline has to end where it starts, so its fill has no implied closing edge.
        expectPoint(o.curves.back().end, e.start.x, e.start.y);
        const Range r = rangeOf(o);
        EXPECT_EQ(round2(r.minX), e.minX) << "outline " << i + 1;
        EXPECT_EQ(round2(r.maxX), e.maxX) << "outline " << i + 1;
        EXPECT_EQ(round2(r.minY), e.minY) << "outline " << i + 1;
        EXPECT_EQ(round2(r.maxY), e.maxY) << "outline " << i + 1;
        all.minX = std::min(all.minX, r.minX);
        all.maxX = std::max(all.maxX, r.maxX);
        all.minY = std::min(all.minY, r.minY);
        all.maxY = std::max(all.maxY, r.maxY);
        total += o.curves.size();
    }
    // 41 + 42 + 5 + 5 + 2 + 3 + 4 curves.
    EXPECT_EQ(total, 102u);
    // The overall range is checked unrounded, which catches shifts that two decimals hide. It
    // reaches slightly past the 114 × 17 box that the mapping divides by, so ink can start a
    // little left of the text.
    EXPECT_DOUBLE_EQ(all.minX, -0.4249);
    EXPECT_DOUBLE_EQ(all.maxX, 114);
    EXPECT_DOUBLE_EQ(all.minY, -0.0262);
    EXPECT_DOUBLE_EQ(all.maxY, 17.0349);
    // This row's first control point is what sets the overall left limit of -0.4249.
    expectRow(outlines[0].curves[0], {2.4657, 12.2950}, {-0.4249, 13.4862}, {-0.1383, 12.9154});
    expectRow(outlines[0].curves[1], {5.8919, 11.6994}, {3.5870, 12.0220}, {4.7457, 11.8855});
}

}  // namespace
}  // namespace lumora::markupeffects
