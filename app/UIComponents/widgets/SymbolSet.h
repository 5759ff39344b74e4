#pragma once

// The kit's symbols drawn: our own SVGs (Qt resources under
// :/UIComponents/symbols/), tinted, in a square of the symbol's point size.
// A name without a drawing shows an empty box and is logged once.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace lumora::uicomponents {

// Whether `name` has a drawing that opens.
bool symbolOpens(const QString& name);

void drawSymbol(QPainter& painter, const QString& name, const QRectF& square, const QColor& tint);
// The symbol at `pointSize` device-independent pixels, at `scale` pixels per one.
QImage symbolImage(const QString& name, qreal pointSize, const QColor& tint, qreal scale = 1);
QIcon symbolIcon(const QString& name, const QColor& tint, qreal pointSize = 16);

}  // namespace lumora::uicomponents
