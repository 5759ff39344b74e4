#include "UIComponents/widgets/LayerPainter.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

#include "UIComponents/widgets/ImageBlur.h"

namespace lumora::uicomponents::layers {
namespace layer_painter {

QColor qColor(const Color& color) {
    return QColor::fromRgbF(float(std::clamp(color.red, 0.0, 1.0)), float(std::clamp(color.green, 0.0, 1.0)),
                            float(std::clamp(color.blue, 0.0, 1.0)), float(std::clamp(color.alpha, 0.0, 1.0)));
}

QPainterPath roundedPath(const QRectF& rect, qreal cornerWidth, qreal cornerHeight) {
    QPainterPath path;
    if (cornerWidth <= 0 || cornerHeight <= 0) {
        path.addRect(rect);
    } else {
        path.addRoundedRect(rect, cornerWidth, cornerHeight);
    }
    return path;
}

QRectF qRect(const Rect& rect) { return {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}; }

QPainter::CompositionMode mode(Compositing compositing, QPainter::CompositionMode inherited) {
    switch (compositing) {
        case Compositing::plusLighter: return QPainter::CompositionMode_Plus;
        case Compositing::overlay: return QPainter::CompositionMode_Overlay;
        case Compositing::normal: break;
    }
    return inherited;
}

// The shadow's shape (its path, else the rounded bounds) blurred, cached by
// the rectangle, corners, radius and scale.
void paintShadow(QPainter& painter, const LayerState& state, qreal scale) {
    const Shadow& shadow = state.shadow;
    const RoundedRect shape = shadow.path.value_or(
        RoundedRect{state.bounds, state.cornerRadius, state.cornerRadius});
    if (shape.rect.size.width <= 0 || shape.rect.size.height <= 0) return;
    const QString key = QStringLiteral("layer-shadow;%1,%2;%3,%4").arg(shape.rect.size.width).arg(shape.rect.size.height)
                            .arg(shape.cornerWidth).arg(shape.cornerHeight);
    const QSizeF size(shape.rect.size.width, shape.rect.size.height);
    QImage image = cachedShadow(key, size, shadow.radius, scale, [&](QPainter& shapePainter) {
        shapePainter.fillPath(roundedPath(QRectF(QPointF(0, 0), size), shape.cornerWidth, shape.cornerHeight), Qt::black);
    });
    if (shadow.color.red != 0 || shadow.color.green != 0 || shadow.color.blue != 0) {
        QPainter tint(&image);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(image.rect(), qColor(Color{shadow.color.red, shadow.color.green, shadow.color.blue, 1}));
    }
    const qreal margin = shadowMargin(shadow.radius);
    painter.save();
    painter.setOpacity(painter.opacity() * std::clamp(shadow.opacity * shadow.color.alpha, 0.0, 1.0));
    painter.drawImage(QRectF(shape.rect.origin.x + shadow.offset.x - margin, shape.rect.origin.y + shadow.offset.y - margin,
                             size.width() + 2 * margin, size.height() + 2 * margin),
                      image);
    painter.restore();
}

void paintLayer(QPainter& painter, const Presentation& layer, qreal scale, QPainter::CompositionMode inherited) {
    const LayerState& state = layer.state;
    if (state.opacity <= 0) return;
    const QRectF bounds = qRect(state.bounds);
    painter.save();
    painter.translate(state.position.x, state.position.y);
    if (state.rotationZ != 0) painter.rotate(state.rotationZ * 180 / std::numbers::pi);
    if (state.scaleX != 1 || state.scaleY != 1) painter.scale(state.scaleX, state.scaleY);
    painter.translate(-state.anchorPoint.x * bounds.width() - bounds.x(), -state.anchorPoint.y * bounds.height() - bounds.y());
    painter.setOpacity(painter.opacity() * std::min(state.opacity, 1.0));
    const QPainter::CompositionMode composition = mode(state.compositing, inherited);
    painter.setCompositionMode(composition);

    if (state.shadow.opacity > 0) paintShadow(painter, state, scale);
    const bool rounded = state.cornerRadius > 0;
    if (state.backgroundColor && state.backgroundColor->alpha > 0) {
        if (rounded) {
            painter.fillPath(roundedPath(bounds, state.cornerRadius, state.cornerRadius), qColor(*state.backgroundColor));
        } else {
            painter.fillRect(bounds, qColor(*state.backgroundColor));
        }
    }
    if (state.masksToBounds) {
        if (rounded) {
            painter.setClipPath(roundedPath(bounds, state.cornerRadius, state.cornerRadius), Qt::IntersectClip);
        } else {
            painter.setClipRect(bounds, Qt::IntersectClip);
        }
    }
    if (const QImage* image = contentsImage(state.contents.get()); image != nullptr && !bounds.isEmpty()) {
        painter.drawImage(bounds, *image);
    }
    for (const Presentation& sublayer : layer.sublayers) paintLayer(painter, sublayer, scale, composition);
    painter.restore();
}

}  // namespace layer_painter

std::shared_ptr<const LayerContents> imageContents(QImage image) {
    if (image.isNull()) return nullptr;
    return std::make_shared<const ImageContents>(std::move(image));
}

const QImage* contentsImage(const LayerContents* contents) {
    const auto* image = dynamic_cast<const ImageContents*>(contents);
    return image != nullptr ? &image->image() : nullptr;
}

void paintPresentation(QPainter& painter, const Presentation& tree, qreal scale) {
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    layer_painter::paintLayer(painter, tree, scale, painter.compositionMode());
    painter.restore();
}

}  // namespace lumora::uicomponents::layers
