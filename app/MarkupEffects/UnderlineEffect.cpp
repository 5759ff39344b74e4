/*
 * Draws the double underline from seven design outlines fitted below the united runs. The outlines
 * are jittered together and split into an upper and a lower group, whose widths decide both the
 * stroke length reported for playback and each group's share of the drawing time. On each frame
 * the body turns overall progress into one fraction per group and passes it to the left-to-right
 * reveal, which deals with fractions outside 0 to 1.
 */
#include <algorithm>

#include "MarkupEffects/Artwork.h"
#include "MarkupEffects/MarkEffects.h"
#include "MarkupEffects/Painting.h"

namespace lumora::markupeffects {

double UnderlineEffect::depth(double textHeight) noexcept { return std::clamp(0.36 * textHeight, 8.0, 10.0); }

std::vector<QPainterPath> UnderlineEffect::outlines(const QRectF& u) {
    const double s = depth(u.height());
    // Fits the 114 × 17 design box under the text: x stretches with the width, y only with the
    // depth. At text height 25 the depth is 9, so design y 17 lands 9 points below the bottom.
    const auto map = [&](artwork::DesignPoint p) {
        return QPointF(u.left() + p.x * u.width() / 114, u.bottom() + p.y * s / 17);
    };
    std::vector<QPainterPath> paths;
    for (const artwork::DesignOutline& design : artwork::underlineOutlines()) {
        QPainterPath path(map(design.start));
        for (const auto& curve : design.curves) path.cubicTo(map(curve.control1), map(curve.control2), map(curve.end));
        paths.push_back(std::move(path));
    }
    return paths;
}

UnderlineEffect::StrokeProgress UnderlineEffect::strokeProgress(double ratio, double strokeDelay, double progress,
                                                               double duration) noexcept {
    const double elapsed = progress * duration;
    // Capped at the duration, so a long delay leaves no drawing time rather than a negative one.
    const double pause = std::min(std::max(strokeDelay, 0.0), duration);
    const double drawingTime = std::max(duration - pause, 0.0);
    const double timeA = ratio * drawingTime;
    const double timeB = drawingTime - timeA;
    const double sinceB = elapsed - timeA - pause;
    // Fractions are left unclamped. With ratio 0.5, delay 0.05 and duration 1.05, each stroke
    // takes 0.5 s: at 0.525 s the first is 1.05, complete, and the second is negative, still
    // hidden; at 0.8 s the second is 0.5. A duration of 0 makes both 1.
    return {timeA > 0 ? elapsed / timeA : 1.0, timeB > 0 ? sinceB / timeB : (sinceB >= 0 ? 1.0 : 0.0)};
}

Drawing UnderlineEffect::makeDrawing(const std::vector<QRectF>& rects, const QColor& color,
                                     std::uint64_t variation) const {
    const QRectF u = unionOfDrawable(rects);
    if (u.isNull()) return Drawing::nothing(Drawing::Layer::foreground);
    const QTransform t = DrawingVariation{}.transform(variation, u);
    std::vector<QPainterPath> paths = outlines(u);
    for (QPainterPath& path : paths) path = windingPath(t.map(path));
    // The upper line and its two flecks, then the lower line and its three.
    std::vector<QPainterPath> first{paths[1], paths[2], paths[3]};
    std::vector<QPainterPath> second{paths[0], paths[4], paths[5], paths[6]};
    const QRectF boundsA = boundsOf(first);
    const QRectF boundsB = boundsOf(second);
    const double total = boundsA.width() + boundsB.width();
    // Widths of 110 and 90 give the first group 0.55 of the drawing time.
    const double ratio = total > 0 ? boundsA.width() / total : 0.0;
    // Playback and the body get the same non-negative delay, so the time added for the pause
    // matches the pause drawn.
    const double delay = std::max(animation.strokeDelay, 0.0);
    return Drawing{
        Drawing::Layer::foreground, Drawing::Playback::timed(total, delay),
        [first = std::move(first), second = std::move(second), boundsA, boundsB, ratio, delay, color](
            QPainter& painter, double progress, double duration) {
            const StrokeProgress drawn = strokeProgress(ratio, delay, progress, duration);
            revealLeftToRight(painter, first, color, boundsA, drawn.first);
            revealLeftToRight(painter, second, color, boundsB, drawn.second);
        }};
}

}  // namespace lumora::markupeffects
