/*
 * Paints the label's text itself, shortened to the current width on each paint, so a resize needs
 * no change to the stored text.
 */
#include "RemoteConfigUI/ElidedLabel.h"

#include <QPainter>

namespace lumora::remoteconfigui {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Three ellipsis widths: if the ellipsis is 10 pixels wide, a layout may shrink the label to 30,
// however long its text is.
QSize ElidedLabel::minimumSizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) * 3, QLabel::minimumSizeHint().height());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, shown);
}

}  // namespace lumora::remoteconfigui
