/*
 * Draws a label's text over a tinted capsule, with setBadge supplying the colour for both.
 */
#include "RemoteConfigUI/Badge.h"

#include <QPainter>
#include <QPainterPath>

#include "RemoteConfigUI/SystemSymbol.h"

namespace lumora::remoteconfigui {

Badge::Badge(int horizontalInset, int verticalInset, QWidget* parent) : QLabel(parent) {
    QFont font = TextStyle::caption2();
    font.setWeight(QFont::DemiBold);
    setFont(font);
    setContentsMargins(horizontalInset, verticalInset, horizontalInset, verticalInset);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Badge::setBadge(const QString& text, const QColor& color) {
    color_ = color;
    setText(text);
    QPalette palette = this->palette();
    // WindowText is the role QLabel draws plain text in.
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
    update();
}

void Badge::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the smoothed edge inside the widget: a height of 20 gives a
        // capsule of 19 and a radius of 9.5.
        const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = capsule.height() / 2;
        QPainterPath path;
        path.addRoundedRect(capsule, radius, radius);
        painter.fillPath(path, SystemColor::withOpacity(color_, 0.15));
    }
    // Runs after the block has ended the first painter, since a widget allows one active painter
    // at a time.
    QLabel::paintEvent(event);
}

}  // namespace lumora::remoteconfigui
