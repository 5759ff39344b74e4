/*
 * Limits what reaches a mark's paint body and geometry: rectangles are filtered and united, a seed
 * becomes a small transform, and progress and duration are bounded on their way to the body. The
 * lasso and underline effects unite first, then derive the transform from that union. No state is
 * kept, so equal seeds and rectangles give equal transforms.
 */
#include "MarkupEffects/Drawing.h"

#include <cmath>

#include <QPainter>

namespace lumora::markupeffects {

namespace drawing {

// Mixes the bits by xorshift and scales the low 16, so both 0 and 1 can occur.
double unit(std::uint64_t x) noexcept {
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    return static_cast<double>(x & 0xffff) / 65535.0;
}

bool drawable(const QRectF& rect) noexcept {
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height()) && rect.width() > 0 && rect.height() > 0;
}

}  // namespace drawing

void Drawing::draw(QPainter& painter, double progress, double duration) const {
    if (!drawBody) return;
    const double clamped = progress > 1 ? 1.0 : (progress > 0 ? progress : 0.0);
    drawBody(painter, clamped, std::isfinite(duration) && duration > 0 ? duration : 0.0);
}

Drawing Drawing::nothing(Layer layer) {
    return Drawing{layer, Playback::immediate(), [](QPainter&, double, double) {}};
}

QTransform DrawingVariation::transform(std::uint64_t seed, const QRectF& rect) const {
    if (seed == 0) return QTransform();
    // Different constants give scale and tilt separate values from one seed.
    const double u1 = drawing::unit(seed ^ 0x9e3779b97f4a7c15ULL);
    const double u2 = drawing::unit(seed ^ 0xd1b54a32d192ed03ULL);
    const double scaleY = scaleYRange.lower + (scaleYRange.upper - scaleYRange.lower) * u1;
    const double width = rect.width() > 1 ? rect.width() : 1.0;
    const double slope = (slopeRange.lower + (slopeRange.upper - slopeRange.lower) * u2) / width;
    const QPointF mid = rect.center();
    // Solved so that the rect's centre maps to itself: with width 100 and a range value of 1,
    // slope is 0.01 and the centre line's ends move half a point, one up and one down.
    const double ty = mid.y() - scaleY * mid.y() - slope * mid.x();
    return QTransform(1, slope, 0, scaleY, 0, ty);
}

std::vector<QRectF> drawableRects(const std::vector<QRectF>& rects) {
    std::vector<QRectF> kept;
    kept.reserve(rects.size());
    for (const QRectF& rect : rects) {
        if (drawing::drawable(rect)) kept.push_back(rect);
    }
    return kept;
}

QRectF unionOfDrawable(const std::vector<QRectF>& rects) {
    QRectF united;
    bool any = false;
    for (const QRectF& rect : rects) {
        if (!drawing::drawable(rect)) continue;
        united = any ? united.united(rect) : rect;
        any = true;
    }
    return united;
}

}  // namespace lumora::markupeffects
