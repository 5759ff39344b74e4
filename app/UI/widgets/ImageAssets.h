#pragma once

// The UI module's images (our own artwork, Qt resources under :/UI/images/),
// by the names of UI/Strings.h's imageAssetNames().

#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace lumora::ui {

bool imageAssetOpens(const QString& name);
// The drawing's own size in points; empty for a missing image.
QSizeF imageAssetSize(const QString& name);
// Draws the image, or nothing at all where it is missing (logged once).
void drawImageAssetIfPresent(QPainter& painter, const QString& name, const QRectF& rect);
// A missing image draws an empty box (and is logged once).
void drawImageAsset(QPainter& painter, const QString& name, const QRectF& rect);
QImage imageAsset(const QString& name, QSizeF size, qreal scale = 1);

}  // namespace lumora::ui
