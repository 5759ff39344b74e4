#pragma once

// The four hand-drawn mark effects. Each turns the run rectangles of one mark
// into a Drawing; runs that are not finite or have no width or height are
// left out, and a mark with none left paints nothing.
//
// - BackgroundEffect: a soft rounded box behind each run, shown at once.
// - MarkerEffect: one highlighter stroke over the union of the runs,
//   revealed left to right.
// - SelectionEffect: a brush-pen lasso around the span, uncovered by a wedge
//   turning about the span's centre, in the order the pen drew it.
// - UnderlineEffect: a double underline, the upper stroke first, then after
//   a pause the lower one, each revealed left to right at the same speed.

#include <array>
#include <vector>

#include <QPainterPath>
#include <QPointF>

#include "MarkupEffects/Drawing.h"

namespace lumora::markupeffects {

class BackgroundEffect final : public DrawingProcessor {
public:
    // The seed is not used: boxes are not jittered.
    Drawing makeDrawing(const std::vector<QRectF>& rects, const QColor& color, std::uint64_t variation) const override;
};

class MarkerEffect final : public DrawingProcessor {
public:
    Drawing makeDrawing(const std::vector<QRectF>& rects, const QColor& color, std::uint64_t variation) const override;

    // The untransformed stroke over `rect`: a slanted blob with wavy top and
    // bottom edges, a little larger than the rect.
    static QPainterPath path(const QRectF& rect);
};

class SelectionEffect final : public DrawingProcessor {
public:
    // The reveal: samples of the stroke's centre line with the angle the
    // wedge has to sweep to uncover each, so the reveal runs at the pen's
    // speed along the centre line.
    struct Mask {
        struct CubicSegment {
            QPointF start, control1, control2, end;
        };

        std::vector<QPointF> samples;     // 81, in drawing order
        std::vector<double> distances;    // cumulative, the first 0
        std::vector<double> sweepAngles;  // 0 … 2π, never decreasing
        QPointF center;
        double startAngle = 0;
        double radius = 0;
        QRectF inkBounds;

        static Mask make(const QTransform& transform, const QRectF& unionRect, const QRectF& inkBounds);
        // The wedge's angle at progress 0 < p < 1.
        double sweep(double progress) const;
        QPainterPath clipPath(double progress) const;
    };

    // The centre line of the stroke in design coordinates.
    static const std::array<Mask::CubicSegment, 5>& centreLine() noexcept;
    // A design point of the 80 × 34 box around `unionRect`: the margins are
    // 8 points whatever the text's size; the inner box stretches with it.
    static QPointF mapDesignPoint(QPointF design, const QRectF& unionRect) noexcept;
    // The lasso outline around `unionRect`, before the variation.
    static QPainterPath outline(const QRectF& unionRect);

    Drawing makeDrawing(const std::vector<QRectF>& rects, const QColor& color, std::uint64_t variation) const override;
};

class UnderlineEffect final : public DrawingProcessor {
public:
    struct AnimationConfig {
        double strokeDelay = 0.05;  // seconds between the strokes; negative counts as 0
        bool operator==(const AnimationConfig&) const = default;
    };

    AnimationConfig animation;

    // How far each stroke is drawn: 0 nothing, 1 complete, between the
    // revealed share of its width. The strokes share the drawing time by
    // their widths (`ratio` is the first's share) and wait the delay between.
    struct StrokeProgress {
        double first = 0;
        double second = 0;
    };
    static StrokeProgress strokeProgress(double ratio, double strokeDelay, double progress, double duration) noexcept;

    // The design box's depth below text of this height: 0.36 × height,
    // within 8 … 10 points.
    static double depth(double textHeight) noexcept;
    // The seven outlines around `unionRect`, in table order, before the variation.
    static std::vector<QPainterPath> outlines(const QRectF& unionRect);

    Drawing makeDrawing(const std::vector<QRectF>& rects, const QColor& color, std::uint64_t variation) const override;
};

}  // namespace lumora::markupeffects
