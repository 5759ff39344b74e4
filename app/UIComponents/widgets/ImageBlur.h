#pragma once

// The kit's one blur (nothing blurs live): three box passes that approximate
// a Gaussian of `radius` on a premultiplied image. Shadows are a shape's alpha
// blurred once and cached by shape, radius and scale.

#include <QImage>
#include <QString>

#include <functional>

class QPainterPath;

namespace lumora::uicomponents {

// `image` blurred, as Format_ARGB32_Premultiplied (the image itself at
// radius 0). `radius` is in the image's pixels.
QImage blurred(const QImage& image, qreal radius);

// A shadow: the alpha that `drawShape` paints (in black, into a transparent
// image it is handed, of `size` device-independent pixels at `scale`) blurred
// by `radius` device-independent pixels, with room for the blur on every
// side. The margin is `shadowMargin(radius)`. Cached under `shapeKey`, radius
// and scale; main thread only.
QImage cachedShadow(const QString& shapeKey, QSizeF size, qreal radius, qreal scale,
                    const std::function<void(QPainter&)>& drawShape);
qreal shadowMargin(qreal radius);
// Drops every cached shadow, for when a window closes: the shadows of its
// widgets are not drawn again, and those of the windows still shown are
// blurred again the next time they paint.
void releaseCachedShadows();
// The same for a path, keyed by its elements.
QImage pathShadow(const QPainterPath& shape, qreal radius, qreal scale);

}  // namespace lumora::uicomponents
