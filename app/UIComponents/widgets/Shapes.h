#pragma once

// Shapes and hit shapes. A kit view draws its shape and takes presses only
// inside it: a press outside reaches what lies below (the parent); siblings
// that overlap use a mask region instead. "Continuous" corners are plain
// rounded rectangles.

#include <QAbstractButton>
#include <QPainterPath>

class QWidget;

namespace lumora::uicomponents {

QPainterPath roundedRectangle(const QRectF& rect, qreal radius);
QPainterPath capsule(const QRectF& rect);
QPainterPath circle(const QRectF& rect);

// Masks `widget` to `shape` (its own coordinates), so presses outside go to
// whatever lies below, a sibling included. The mask also clips painting.
void maskToShape(QWidget* widget, const QPainterPath& shape);

// A button that counts presses only inside its hit shape.
class ShapedButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    // The hit shape in the button's coordinates; the whole rectangle by default.
    virtual QPainterPath hitShape() const;

protected:
    bool hitButton(const QPoint& position) const override;
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace lumora::uicomponents
