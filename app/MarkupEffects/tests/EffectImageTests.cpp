// The effects drawn into images, checked by regions. LUMORA_MARKS_PNG names
// a file to save a sheet of all four marks to, for looking at them.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "MarkupEffects/MarkEffects.h"
#include "MarkupEffects/Painting.h"

namespace lumora::markupeffects {
namespace {

const QColor kInk(255, 20, 147);
constexpr std::uint64_t kSeed = 0x5eed1234abcdULL;

QImage blank(int width = 320, int height = 160) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before isEmpty or an image
    // comparison means anything.
    image.fill(Qt::transparent);
    return image;
}

QImage render(const Drawing& drawing, double progress, double duration = 1) {
    QImage image = blank();
    QPainter painter(&image);
    drawing.draw(painter, progress, duration);
    return image;
}

// Paints reference images with the same ink and canvas size as render, so that whole images can be
// compared with ==.
QImage fill(const std::vector<QPainterPath>& paths) {
    QImage image = blank();
    QPainter painter(&image);
    fillPaths(painter, paths, kInk);
    return image;
}

bool isEmpty(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) return false;
        }
    }
    return true;
}

// Bounds of the painted pixels (null when none).
QRect paintedBounds(const QImage& image) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Uniting a null rect with a pixel gives that pixel, so the first painted one needs no
            // special case.
            if (qAlpha(image.pixel(x, y)) != 0) bounds = bounds.united(QRect(x, y, 1, 1));
        }
    }
    return bounds;
}

// Two runs that meet at x = 150, as when one line is split by styling. Their union is (60, 60,
// 160, 18), the rect the expected outlines are built from.
const std::vector<QRectF> kRuns = {QRectF(60, 60, 90, 18), QRectF(150, 60, 70, 18)};

struct Effects {
    BackgroundEffect background;
    MarkerEffect marker;
    SelectionEffect selection;
    UnderlineEffect underline;
    // SheetOfMarks picks the effect and its colour by the same index, so this order must match its
    // colour list. The pointers lead into this object and are valid only while it lives.
    std::vector<const DrawingProcessor*> all() const { return {&background, &marker, &selection, &underline}; }
};

class EffectImageTest : public ::testing::Test {
protected:
    Effects effects;
};

TEST_F(EffectImageTest, ProgressZeroLeavesTimedMarksEmpty) {
    EXPECT_TRUE(isEmpty(render(effects.marker.makeDrawing(kRuns, kInk, kSeed), 0)));
    EXPECT_TRUE(isEmpty(render(effects.selection.makeDrawing(kRuns, kInk, kSeed), 0)));
    EXPECT_TRUE(isEmpty(render(effects.underline.makeDrawing(kRuns, kInk, kSeed), 0)));
    EXPECT_FALSE(isEmpty(render(effects.marker.makeDrawing(kRuns, kInk, kSeed), 0.01)));
}

TEST_F(EffectImageTest, MarkerAtHalfCoversExactlyTheLeftHalf) {
    const Drawing marker = effects.marker.makeDrawing(kRuns, kInk, kSeed);
    const QRectF u = unionOfDrawable(kRuns);
    // Follows the drawing's own steps: the tilt comes from the union of the runs, is applied to
    // the outline, and only then is the path made winding. The exact image comparison below
    // depends on using the same seed and rect.
    const QPainterPath path = windingPath(DrawingVariation{}.transform(kSeed, u).map(MarkerEffect::path(u)));
    const QRectF b = path.boundingRect();
    const QImage half = render(marker, 0.5);
    const QImage whole = render(marker, 1);
    EXPECT_EQ(whole, fill({path}));
    // Pixels wholly inside the left half match the full fill; the right half stays empty.
    const double cut = b.left() + b.width() / 2;
    for (int y = 0; y < half.height(); ++y) {
        for (int x = 0; x < half.width(); ++x) {
            // Only pixels that lie wholly on one side are judged. With a cut at 140.3, pixel 139
            // must match the full fill and pixel 141 must be empty, while pixel 140 straddles the
            // cut and is left out.
            if (x >= std::ceil(b.left()) && x + 1 <= cut && y >= std::ceil(b.top()) && y + 1 <= b.bottom()) {
                // ASSERT ends the test at the first wrong pixel, which avoids thousands of failure
                // messages.
                ASSERT_EQ(half.pixel(x, y), whole.pixel(x, y)) << x << "," << y;
            } else if (x >= cut) {
                ASSERT_EQ(qAlpha(half.pixel(x, y)), 0) << x << "," << y;
            }
        }
    }
}

// Equality with a plain fill shows that no clip is left at progress 1, since a clip edge could
// trim or soften the border pixels.
TEST_F(EffectImageTest, ProgressOneIsTheUnclippedFill) {
    const QRectF u = unionOfDrawable(kRuns);
    const QTransform t = DrawingVariation{}.transform(kSeed, u);
    EXPECT_EQ(render(effects.selection.makeDrawing(kRuns, kInk, kSeed), 1),
              fill({windingPath(t.map(SelectionEffect::outline(u)))}));
    std::vector<QPainterPath> lines = UnderlineEffect::outlines(u);
    for (QPainterPath& line : lines) line = windingPath(t.map(line));
    // Fill order: the upper stroke's outlines, then the lower's.
    EXPECT_EQ(render(effects.underline.makeDrawing(kRuns, kInk, kSeed), 1),
              fill({lines[1], lines[2], lines[3], lines[0], lines[4], lines[5], lines[6]}));
}

TEST_F(EffectImageTest, BackgroundBoxesAreTheSameAtEveryProgress) {
    const Drawing boxes = effects.background.makeDrawing(kRuns, kInk, kSeed);
    const QImage atZero = render(boxes, 0);
    // The runs span 60 to 220 across and 60 to 78 down. Adding 4 points sideways and 2 up and down
    // gives 56 to 224 and 58 to 80, so the seed does not tilt the boxes.
    EXPECT_EQ(paintedBounds(atZero), QRect(56, 58, 168, 22));
    EXPECT_EQ(render(boxes, 0.5), atZero);
    EXPECT_EQ(render(boxes, 1), atZero);
}

TEST_F(EffectImageTest, LassoUncoversItsStartFirst) {
    // Text under about 18 points puts the stroke's end just past its start;
    // taller text leaves a gap between them. Both start at the stroke's start.
    for (const double height : {12.0, 18.0, 30.0}) {
        const std::vector<QRectF> runs = {QRectF(60, 60, 160, height)};
        // Seed 0 keeps the drawing untilted, so points from mapDesignPoint can be compared with
        // the pixels directly.
        const Drawing lasso = effects.selection.makeDrawing(runs, kInk, 0);
        // The tail, which ends under the start, is uncovered with it.
        const QPointF tail = SelectionEffect::mapDesignPoint({42, 9}, runs[0]);
        const QRect early = paintedBounds(render(lasso, 0.08));
        // A null QRect has bottom -1, which would pass the next check although nothing was
        // painted.
        ASSERT_FALSE(early.isNull()) << height;
        EXPECT_LT(early.bottom(), runs[0].center().y()) << height;  // still along the top
        EXPECT_GE(early.left(), tail.x()) << height;                // from the start towards the right
    }
}

// Each effect must still return a drawing that can be played when no usable rect is given.
// Progress 1 matters most here, because nothing is clipped away at that point.
TEST_F(EffectImageTest, UnusableRectsPaintNothing) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<QRectF>> cases = {
        {}, {QRectF(10, 10, 0, 12)}, {QRectF(10, 10, 30, 0)}, {QRectF(inf, 10, 30, 12)},
        {QRectF(10, std::nan(""), 30, 12)}, {QRectF(10, 10, -5, 12)},
    };
    for (const auto& rects : cases) {
        for (const DrawingProcessor* effect : effects.all()) {
            const Drawing drawing = effect->makeDrawing(rects, kInk, kSeed);
            for (const double p : {0.0, 0.5, 1.0}) EXPECT_TRUE(isEmpty(render(drawing, p)));
        }
    }
}

TEST_F(EffectImageTest, SheetOfMarks) {
    const char* file = std::getenv("LUMORA_MARKS_PNG");
    if (!file) GTEST_SKIP() << "set LUMORA_MARKS_PNG to save the sheet";
    constexpr double kScale = 3;
    // The sheet is laid out in points and scaled by 3, giving 1860 by 900 pixels. The last
    // column's text ends at 430 + 120 = 550, which leaves room for the marks around it.
    QImage sheet(int(620 * kScale), int(300 * kScale), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(40, 36, 48));
    QPainter painter(&sheet);
    painter.scale(kScale, kScale);
    const double progresses[] = {0.35, 0.7, 1};
    const QColor colours[] = {QColor(80, 140, 255, 110), QColor(255, 20, 147, 85), Qt::white, QColor(255, 20, 147)};
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QRectF text(30 + column * 200, 25 + row * 70, 120, 16);
            // Stand-in text between the two layers.
            const Drawing drawing = effects.all()[row]->makeDrawing({text}, colours[row], kSeed + column);
            if (drawing.layer == Drawing::Layer::background) drawing.draw(painter, progresses[column], 1);
            painter.fillRect(text.adjusted(0, 4, 0, -4), QColor(120, 120, 130));
            if (drawing.layer == Drawing::Layer::foreground) drawing.draw(painter, progresses[column], 1);
        }
    }
    // Painting has to be finished before the image is read for saving.
    painter.end();
    ASSERT_TRUE(sheet.save(QString::fromLocal8Bit(file)));
}

}  // namespace
}  // namespace lumora::markupeffects
