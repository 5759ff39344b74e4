/*
 * Blurs images through boxBlur and keeps finished shadows in a small cache. cachedShadow paints a
 * shape into a transparent image with a margin on every side, blurs that once and stores it;
 * pathShadow is the same route with a key built from the path's elements. The cache is one
 * unlocked static, so calls must stay on one thread.
 */
#include "UIComponents/widgets/ImageBlur.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "UIComponents/BoxBlur.h"

namespace lumora::uicomponents {

QImage blurred(const QImage& image, qreal radius) {
    // Written as a negation so that NaN is turned away too.
    if (!(radius > 0) || !std::isfinite(radius) || image.isNull()) return image;
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // When the format already matches, the conversion can share the caller's pixels, and the blur
    // writes in place.
    out.detach();
    boxBlur(reinterpret_cast<std::uint32_t*>(out.bits()), out.width(), out.height(), out.bytesPerLine() / 4, radius);
    return out;
}

qreal shadowMargin(qreal radius) { return std::ceil(std::max<qreal>(0, radius) * 3); }

namespace {

QCache<QString, QImage>& shadowCache() {
    // Entries are inserted at the default cost of 1, so the limit means 64 images whatever their
    // size.
    static QCache<QString, QImage> cache(64);
    return cache;
}

}  // namespace

void releaseCachedShadows() { shadowCache().clear(); }

QImage cachedShadow(const QString& shapeKey, QSizeF size, qreal radius, qreal scale,
                    const std::function<void(QPainter&)>& drawShape) {
    auto& cache = shadowCache();
    const QString key = QStringLiteral("%1|%2|%3|%4x%5").arg(shapeKey).arg(radius).arg(scale).arg(size.width()).arg(size.height());
    if (const QImage* found = cache.object(key)) return *found;
    const qreal margin = shadowMargin(radius);
    // For a 20 x 10 shape with radius 4 at scale 2 the margin is 12, which gives (20 + 24) * 2 =
    // 88 by (10 + 24) * 2 = 68 pixels.
    const QSize pixels(qCeil((size.width() + 2 * margin) * scale), qCeil((size.height() + 2 * margin) * scale));
    QImage alpha(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    alpha.fill(Qt::transparent);
    {
        // Scoped so that painting has ended before the image is read for the blur.
        QPainter painter(&alpha);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        painter.translate(margin, margin);
        drawShape(painter);
    }
    // The blur counts in image pixels: radius 4 at scale 2 blurs by 8.
    QImage shadow = blurred(alpha, radius * scale);
    shadow.setDevicePixelRatio(scale);
    // The cache owns its object and may evict it at any insertion, so it gets its own QImage,
    // which shares the pixels with the returned one.
    cache.insert(key, new QImage(shadow));
    return shadow;
}

QImage pathShadow(const QPainterPath& shape, qreal radius, qreal scale) {
    QString key = QStringLiteral("path");
    for (int i = 0; i < shape.elementCount(); ++i) {
        const auto element = shape.elementAt(i);
        key += QStringLiteral(";%1,%2,%3").arg(int(element.type)).arg(element.x).arg(element.y);
    }
    const QRectF bounds = shape.boundingRect();
    return cachedShadow(key, bounds.size(), radius, scale, [&](QPainter& painter) {
        // Shifted to the origin, since the painter is already moved in by the margin.
        painter.fillPath(shape.translated(-bounds.topLeft()), Qt::black);
    });
}

}  // namespace lumora::uicomponents
