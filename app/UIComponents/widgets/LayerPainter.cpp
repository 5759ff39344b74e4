#include "UIComponents/widgets/LayerPainter.h"

#include <QPainter>
#include <QHash>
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

// The shadow of the layer's path, else of its contents' alpha, else of its
// rounded bounds: filled in the shadow's colour and blurred once, cached by
// shape, colour, radius and scale.
void paintShadow(QPainter& painter, const LayerState& state, qreal scale) {
    const Shadow& shadow = state.shadow;
    const QColor color = qColor(Color{shadow.color.red, shadow.color.green, shadow.color.blue, 1});
    const QImage* contents = shadow.path ? nullptr : contentsImage(state.contents.get());
    const RoundedRect shape = shadow.path.value_or(RoundedRect{state.bounds, state.cornerRadius, state.cornerRadius});
    if (shape.rect.size.width <= 0 || shape.rect.size.height <= 0) return;
    const QSizeF size(shape.rect.size.width, shape.rect.size.height);
    QString key = contents != nullptr
                      ? QStringLiteral("layer-shadow;image %1").arg(contents->cacheKey())
                      : QStringLiteral("layer-shadow;%1,%2").arg(shape.cornerWidth).arg(shape.cornerHeight);
    key += QLatin1Char(';') + color.name();
    const QImage image = cachedShadow(key, size, shadow.radius, scale, [&](QPainter& shapePainter) {
        const QRectF area(QPointF(0, 0), size);
        if (contents != nullptr) {
            shapePainter.drawImage(area, *contents);
            shapePainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            shapePainter.fillRect(area, color);
        } else {
            shapePainter.fillPath(roundedPath(area, shape.cornerWidth, shape.cornerHeight), color);
        }
    });
    const qreal margin = shadowMargin(shadow.radius);
    painter.save();
    painter.setOpacity(painter.opacity() * std::clamp(shadow.opacity * shadow.color.alpha, 0.0, 1.0));
    painter.drawImage(QRectF(shape.rect.origin.x + shadow.offset.x - margin, shape.rect.origin.y + shadow.offset.y - margin,
                             size.width() + 2 * margin, size.height() + 2 * margin),
                      image);
    painter.restore();
}

// A particle's sprite in its colour (the sprite's alpha filled with it),
// cached with the colour rounded to 5 bits a component.
const QImage& tintedSprite(const QImage& sprite, const Color& color) {
    static QHash<QString, QImage> cache;
    const auto level = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 31)); };
    const int r = level(color.red), g = level(color.green), b = level(color.blue);
    const QString key = QStringLiteral("%1;%2,%3,%4").arg(sprite.cacheKey()).arg(r).arg(g).arg(b);
    if (auto found = cache.constFind(key); found != cache.constEnd()) return *found;
    if (cache.size() > 2048) cache.clear();
    QImage tinted = sprite.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter tint(&tinted);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(tinted.rect(), QColor::fromRgbF(float(r / 31.0), float(g / 31.0), float(b / 31.0)));
    }
    return *cache.insert(key, tinted);
}

void paintParticles(QPainter& painter, const Presentation& layer) {
    if (layer.particles.empty()) return;
    painter.save();
    if (layer.additiveParticles) painter.setCompositionMode(QPainter::CompositionMode_Plus);
    const qreal opacity = painter.opacity();
    for (const Particle& particle : layer.particles) {
        const QImage* sprite = particle.cell != nullptr ? contentsImage(particle.cell->contents.get()) : nullptr;
        if (sprite == nullptr || particle.color.alpha <= 0 || particle.scale <= 0) continue;
        const double points = particle.scale / std::max(particle.cell->contentsScale, 1e-6);
        const QSizeF size(sprite->width() * points, sprite->height() * points);
        painter.setOpacity(opacity * particle.color.alpha);
        painter.drawImage(QRectF(QPointF(particle.position.x - size.width() / 2, particle.position.y - size.height() / 2), size),
                          tintedSprite(*sprite, particle.color));
    }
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
    paintParticles(painter, layer);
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
