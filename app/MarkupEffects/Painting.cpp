/*
 * Fills paths in one colour and reveals them through a clip. A partial left-to-right reveal builds
 * a rectangle and goes through the clipped fill, which in turn uses the plain fill; a complete
 * reveal goes straight to the plain fill. Both fills restore the painter, so one call's clip does
 * not reach the next.
 */
#include "MarkupEffects/Painting.h"

#include <QPainter>

namespace lumora::markupeffects {

QPainterPath windingPath(QPainterPath path) {
    path.setFillRule(Qt::WindingFill);
    return path;
}

void fillPaths(QPainter& painter, const std::vector<QPainterPath>& paths, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const QPainterPath& path : paths) {
        // Filling fills a lazy cache inside the path; a private copy keeps a
        // drawing's shared paths untouched, so two threads may draw it at once.
        QPainterPath own;
        own.addPath(path);
        // A new path fills odd-even and addPath brings only the elements, so the rule is copied
        // separately.
        own.setFillRule(path.fillRule());
        painter.fillPath(own, color);
    }
    painter.restore();
}

void fillPathsClipped(QPainter& painter, const std::vector<QPainterPath>& paths, const QColor& color,
                      const QPainterPath& clip) {
    painter.save();
    // An existing clip is narrowed rather than replaced, so ink stays inside the caller's area.
    painter.setClipPath(clip, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    fillPaths(painter, paths, color);
    painter.restore();
}

void revealLeftToRight(QPainter& painter, const std::vector<QPainterPath>& paths, const QColor& color,
                       const QRectF& bounds, double u) {
    // Written as a negation so that NaN paints nothing too.
    if (!(u > 0)) return;
    if (u >= 1) {
        fillPaths(painter, paths, color);
        return;
    }
    QPainterPath clip;
    clip.addRect(QRectF(bounds.x(), bounds.y(), u * bounds.width(), bounds.height()));
    fillPathsClipped(painter, paths, color, clip);
}

QRectF boundsOf(const std::vector<QPainterPath>& paths) {
    QRectF bounds;
    bool any = false;
    for (const QPainterPath& path : paths) {
        const QRectF box = path.boundingRect();
        bounds = any ? bounds.united(box) : box;
        any = true;
    }
    return bounds;
}

}  // namespace lumora::markupeffects
