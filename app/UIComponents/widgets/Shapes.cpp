/*
 * Builds the kit's outlines as painter paths and applies them as widget masks or as the area where
 * a button accepts presses.
 */
#include "UIComponents/widgets/Shapes.h"

#include <QMouseEvent>
#include <QRegion>
#include <QWidget>

namespace lumora::uicomponents {

QPainterPath roundedRectangle(const QRectF& rect, qreal radius) {
    QPainterPath path;
    // Limits the radius to half the shorter side: a 40 x 10 rectangle asked for 8 gets 5.
    const qreal r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath capsule(const QRectF& rect) { return roundedRectangle(rect, std::min(rect.width(), rect.height()) / 2); }

QPainterPath circle(const QRectF& rect) {
    QPainterPath path;
    path.addEllipse(rect);
    return path;
}

void maskToShape(QWidget* widget, const QPainterPath& shape) {
    // The polygon is rounded to whole pixels, so the mask's edge is not antialiased.
    widget->setMask(QRegion(shape.toFillPolygon().toPolygon(), Qt::WindingFill));
}

QPainterPath ShapedButton::hitShape() const {
    QPainterPath path;
    path.addRect(QRectF(rect()));
    return path;
}

// Tests the pixel's centre rather than its corner: a press at (0, 0) is checked at (0.5, 0.5).
bool ShapedButton::hitButton(const QPoint& position) const { return hitShape().contains(QPointF(position) + QPointF(0.5, 0.5)); }

void ShapedButton::mousePressEvent(QMouseEvent* event) {
    if (!hitButton(event->position().toPoint())) {
        event->ignore();  // outside the shape: for what lies below
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

}  // namespace lumora::uicomponents
