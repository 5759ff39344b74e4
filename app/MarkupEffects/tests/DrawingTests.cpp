/*
 * Checks how a seed becomes a small transform of a rectangle, how a drawing hands progress to its
 * paint callback, and which rectangles count as drawable. The transform tests read single matrix
 * entries: m22 scales y, and m12 adds a share of x to y, which is the tilt. The other tests use
 * plain values and a 4 by 4 image, so they need no window or file.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "MarkupEffects/Drawing.h"

namespace lumora::markupeffects {
namespace {

TEST(DrawingVariationTest, SeedZeroIsIdentity) {
    EXPECT_TRUE(DrawingVariation{}.transform(0, QRectF(10, 20, 100, 30)).isIdentity());
}

TEST(DrawingVariationTest, SeededScaleAndTiltAboutTheCentre) {
    const DrawingVariation variation;
    const QRectF rect(10, 20, 100, 30);
    const QTransform a = variation.transform(0x1234, rect);
    const QTransform b = variation.transform(0x9876543210ULL, rect);
    EXPECT_EQ(a, variation.transform(0x1234, rect));
    EXPECT_NE(a.m22(), b.m22());
    EXPECT_NE(a.m12(), b.m12());
    for (const QTransform& t : {a, b}) {
        EXPECT_EQ(t.m11(), 1);
        EXPECT_EQ(t.m21(), 0);
        EXPECT_EQ(t.dx(), 0);
        EXPECT_GE(t.m22(), 0.985);
        EXPECT_LE(t.m22(), 1.015);
        // m12 times the width is how far the right edge moves up or down against the left, at most
        // 1 point here. The 1e-12 allows for rounding when the slope is multiplied back.
        EXPECT_LE(std::abs(t.m12() * rect.width()), 1.0 + 1e-12);
        // The centre stays where it is; x never moves.
        EXPECT_NEAR(t.map(rect.center()).y(), rect.center().y(), 1e-12);
        EXPECT_EQ(t.map(QPointF(3, 4)).x(), 3);
    }
    // Worked by hand from the mixing step for seed 1.
    std::uint64_t x = 1 ^ 0x9e3779b97f4a7c15ULL;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    EXPECT_DOUBLE_EQ(variation.transform(1, rect).m22(), 0.985 + 0.03 * static_cast<double>(x & 0xffff) / 65535);
}

// Widths 0.5 and 1 give the same slope, while width 4 gives a quarter of it. Below width 1 the
// slope therefore stops growing, so a sliver of text is not tilted steeply.
TEST(DrawingVariationTest, NarrowRectsTiltByTheRawSlope) {
    const DrawingVariation variation;
    const QTransform narrow = variation.transform(77, QRectF(0, 0, 0.5, 10));
    const QTransform one = variation.transform(77, QRectF(0, 0, 1, 10));
    const QTransform wide = variation.transform(77, QRectF(0, 0, 4, 10));
    EXPECT_EQ(narrow.m12(), one.m12());
    EXPECT_DOUBLE_EQ(wide.m12() * 4, one.m12());
}

TEST(DrawingTest, ProgressIsClampedAndThePainterKeepsItsState) {
    std::vector<double> seen;
    const Drawing drawing{Drawing::Layer::foreground, Drawing::Playback::timed(10, 0),
                          [&seen](QPainter& painter, double progress, double) {
                              seen.push_back(progress);
                              painter.save();
                              painter.setClipRect(QRectF(0, 0, 1, 1));
                              painter.restore();
                          }};
    QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    for (const double p : {-0.5, 0.0, 0.25, 1.0, 3.0, std::nan("")}) drawing.draw(painter, p, 1);
    // -0.5 and NaN arrive as 0 and 3 arrives as 1. The callback still runs for each of the six
    // inputs, even at progress 0.
    EXPECT_EQ(seen, (std::vector<double>{0, 0, 0.25, 1, 1, 0}));
    EXPECT_FALSE(painter.hasClipping());
    EXPECT_EQ(drawing.playback, Drawing::Playback::timed(10, 0));
}

TEST(DrawingTest, OnlyFinitePositiveRectsCount) {
    const double inf = INFINITY;
    const std::vector<QRectF> rects = {QRectF(0, 0, 10, 5), QRectF(50, 0, 0, 5), QRectF(0, 0, 10, 0),
                                       QRectF(inf, 0, 1, 1), QRectF(0, std::nan(""), 1, 1), QRectF(20, 10, 5, 5)};
    EXPECT_EQ(drawableRects(rects).size(), 2u);
    // The first and last rects count, and the last reaches 20 + 5 = 25 and 10 + 5 = 15. Counting
    // the zero-width rect at x = 50 would stretch the union to 50.
    EXPECT_EQ(unionOfDrawable(rects), QRectF(0, 0, 25, 15));
    EXPECT_TRUE(unionOfDrawable({}).isNull());
}

}  // namespace
}  // namespace lumora::markupeffects
