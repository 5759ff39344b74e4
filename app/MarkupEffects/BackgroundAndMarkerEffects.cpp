/*
 * Turns the rectangles of marked text into drawings that hold their finished paths. The background
 * effect fills one rounded box per drawable rectangle at once, while the marker effect joins the
 * rectangles into one stroke that is revealed from left to right. Both return an empty drawing
 * when no rectangle is drawable.
 */
#include <algorithm>

#include "MarkupEffects/MarkEffects.h"

#include "MarkupEffects/Painting.h"

namespace lumora::markupeffects {

Drawing BackgroundEffect::makeDrawing(const std::vector<QRectF>& rects, const QColor& color, std::uint64_t) const {
    std::vector<QPainterPath> boxes;
    for (const QRectF& rect : drawableRects(rects)) {
        QPainterPath box;
        // Continuous corners are drawn as ordinary rounded ones.
        box.addRoundedRect(rect.adjusted(-4, -2, 4, 2), 3, 3);
        boxes.push_back(windingPath(std::move(box)));
    }
    if (boxes.empty()) return Drawing::nothing(Drawing::Layer::background);
    return Drawing{Drawing::Layer::background, Drawing::Playback::immediate(),
                   [boxes = std::move(boxes), color](QPainter& painter, double, double) {
                       fillPaths(painter, boxes, color);
                   }};
}

QPainterPath MarkerEffect::path(const QRectF& u) {
    const double h = u.height();
    // The sizes grow with the text's height within limits. A height of 20 gives o = 1.6, dx = 2.4
    // and dy = 2.5; at a height of 10, dy would be 1.25 and is raised to 2.
    const double o = std::clamp(h * 0.08, 0.8, 2.0);
    const double dx = std::clamp(h * 0.12, 1.0, 3.0);
    const double dy = std::clamp(h * 0.125, 2.0, 3.0);
    const QRectF r = u.adjusted(-dx, -dy, dx, dy);
    const double w = r.width();
    QPainterPath path;
    path.moveTo(r.left(), r.top() + o);
    path.cubicTo(r.left() + 0.28 * w, r.top(), r.left() + 0.74 * w, r.top() + 2 * o, r.right(), r.top() + 1.5 * o);
    path.lineTo(r.right() - o, r.bottom() - o);
    path.cubicTo(r.left() + 0.72 * w, r.bottom(), r.left() + 0.25 * w, r.bottom() - 2 * o, r.left(), r.bottom() - o);
    path.closeSubpath();
    return path;
}

Drawing MarkerEffect::makeDrawing(const std::vector<QRectF>& rects, const QColor& color,
                                  std::uint64_t variation) const {
    const QRectF u = unionOfDrawable(rects);
    if (u.isNull()) return Drawing::nothing(Drawing::Layer::foreground);
    std::vector<QPainterPath> stroke{windingPath(DrawingVariation{}.transform(variation, u).map(path(u)))};
    // Taken after the variation is applied and before stroke is moved away; its width also sets
    // the timing.
    const QRectF bounds = stroke.front().boundingRect();
    return Drawing{Drawing::Layer::foreground, Drawing::Playback::timed(bounds.width(), 0),
                   [stroke = std::move(stroke), bounds, color](QPainter& painter, double progress, double) {
                       revealLeftToRight(painter, stroke, color, bounds, progress);
                   }};
}

}  // namespace lumora::markupeffects
