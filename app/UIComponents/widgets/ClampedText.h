#pragma once

// Text wrapped to a width and clamped to at most n lines, the last one cut
// with an ellipsis when the text goes on.

#include <QFont>
#include <QString>
#include <QStringList>

class QPainter;

namespace lumora::uicomponents {

struct ClampedText {
    QStringList lines;
    qreal lineHeight = 0;
    qreal height() const { return lineHeight * static_cast<qreal>(lines.size()); }
};

ClampedText clampText(const QString& text, const QFont& font, qreal width, int maxLines);
// Draws the lines from `topLeft` down, leading-aligned.
void drawClampedText(QPainter& painter, const ClampedText& text, const QFont& font, QPointF topLeft);

}  // namespace lumora::uicomponents
