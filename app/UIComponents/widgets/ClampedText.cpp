/*
 * Breaks text into at most maxLines strings with a QTextLayout and paints them one line height
 * apart. Drawing needs the font that was used for clamping: the first baseline comes from that
 * font's ascent, while the step between lines is the stored lineHeight.
 */
#include "UIComponents/widgets/ClampedText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace lumora::uicomponents {

ClampedText clampText(const QString& text, const QFont& font, qreal width, int maxLines) {
    ClampedText result;
    const QFontMetricsF metrics(font);
    result.lineHeight = metrics.height();
    if (text.isEmpty() || maxLines <= 0) return result;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max<qreal>(1, width));
        // With maxLines 3, two stored lines make the third take all text from its start onwards.
        // With maxLines 1 this already holds on the first pass.
        if (result.lines.size() == maxLines - 1) {
            // The last allowed line takes the rest, elided.
            const QString rest = text.mid(line.textStart()).simplified();
            result.lines << metrics.elidedText(rest, Qt::ElideRight, std::max<qreal>(1, width));
            break;
        }
        result.lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return result;
}

void drawClampedText(QPainter& painter, const ClampedText& text, const QFont& font, QPointF topLeft) {
    painter.save();
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    qreal y = topLeft.y() + metrics.ascent();
    for (const QString& line : text.lines) {
        painter.drawText(QPointF(topLeft.x(), y), line);
        y += text.lineHeight;
    }
    painter.restore();
}

}  // namespace lumora::uicomponents
