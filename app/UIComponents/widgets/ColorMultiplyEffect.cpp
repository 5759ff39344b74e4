/*
 * Recolours a widget's rendered pixels by multiplying them with a colour that strength fades in
 * from white. The setters request a repaint only on a real change, and draw() then takes the
 * source as a pixmap, scales its premultiplied channels in integer arithmetic and paints the
 * result back. At strength 0 the source is drawn directly, with no pixmap or image made.
 */
#include "UIComponents/widgets/ColorMultiplyEffect.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace lumora::uicomponents {

void ColorMultiplyEffect::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void ColorMultiplyEffect::setStrength(qreal strength) {
    strength = std::clamp(strength, 0.0, 1.0);
    if (strength == strength_) return;
    strength_ = strength;
    update();
}

QColor ColorMultiplyEffect::multiplier() const {
    // Moves a channel from 1 towards the colour's value: 0.2 at strength 0.5 gives 1 + (0.2 - 1) *
    // 0.5 = 0.6.
    const auto mix = [&](qreal channel) { return 1.0 + (channel - 1.0) * strength_; };
    QColor result;
    result.setRgbF(float(mix(color_.redF())), float(mix(color_.greenF())), float(mix(color_.blueF())),
                   float(mix(color_.alphaF())));
    return result;
}

void ColorMultiplyEffect::draw(QPainter* painter) {
    if (strength_ <= 0) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (source.isNull()) return;
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QColor by = multiplier();
    // Premultiplied channels scale the same way as straight ones.
    const auto r = unsigned(by.redF() * 256), g = unsigned(by.greenF() * 256), b = unsigned(by.blueF() * 256),
               a = unsigned(by.alphaF() * 256);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            // A factor of 1.0 became 256, so 255 * 256 >> 8 stays 255; a factor of 0.5 became 128
            // and gives 127.
            const unsigned alpha = (qAlpha(p) * a) >> 8;
            // Keep each channel within the new alpha (premultiplied form).
            const auto channel = [&](unsigned c, unsigned f) { return std::min(alpha, (((c * f) >> 8) * a) >> 8); };
            line[x] = qRgba(int(channel(qRed(p), r)), int(channel(qGreen(p), g)), int(channel(qBlue(p), b)), int(alpha));
        }
    }
    // The pixmap and its offset are in device coordinates, so the world transform must be off
    // while drawing or it would apply twice.
    const QTransform restore = painter->worldTransform();
    painter->setWorldTransform(QTransform());
    painter->drawImage(offset, image);
    painter->setWorldTransform(restore);
}

}  // namespace lumora::uicomponents
