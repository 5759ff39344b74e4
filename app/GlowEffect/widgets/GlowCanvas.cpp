#include "GlowEffect/widgets/GlowCanvas.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <utility>

#include "EffectsCore/PainterRegistry.h"

namespace lumora::gloweffect {

namespace {

constexpr int layers = 4;  // nested rings: the band is brightest at the edge
constexpr int slabs = 6;   // horizontal slabs that carry the vertical falloff

// The colour ramp as a gradient across the area in the direction `angle`,
// sliding along it with the phase.
QLinearGradient ramp(QSizeF size, float angle, float phase, std::span<const QColor> colors,
                     std::span<const float> locations) {
    const QPointF centre(size.width() / 2, size.height() / 2);
    const double half = std::hypot(size.width(), size.height()) / 2;
    const QPointF direction(std::cos(angle), std::sin(angle));
    const double slide = std::fmod(static_cast<double>(phase) * 0.15, 2.0) * half;
    const QPointF start = centre - direction * half + direction * slide;
    QLinearGradient gradient(start, start + direction * 2 * half);
    gradient.setSpread(QGradient::ReflectSpread);
    const std::size_t count = std::min(colors.size(), locations.size());
    if (count == 0) {
        gradient.setColorAt(0, Qt::white);
        gradient.setColorAt(1, Qt::white);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const float at = std::isfinite(locations[i]) ? std::clamp(locations[i], 0.0F, 1.0F) : 0.0F;
        gradient.setColorAt(at, colors[i]);
    }
    return gradient;
}

// The ring between the area's rounded edge and the same shape `depth` inside.
QPainterPath ring(QSizeF size, double radius, double depth) {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    const QRectF outer(QPointF(0, 0), size);
    path.addRoundedRect(outer, radius, radius);
    const QRectF inner = outer.adjusted(depth, depth, -depth, -depth);
    if (inner.width() > 0 && inner.height() > 0) {
        const double r = std::max(radius - depth, 0.0);
        path.addRoundedRect(inner, r, r);
    }
    return path;
}

void edgeGlow(QPainter& painter, const QRectF& area, QSizeF size, float time, float phase, float intensity,
              float cornerRadius, float angle, float borderWidth, float idleAmplitude, float loudAmplitude,
              float baseBrightness, float softness, float verticalFalloff, std::span<const QColor> colors,
              std::span<const float> locations) {
    const double w = size.width();
    const double h = size.height();
    const float inputs[] = {time,          phase,         intensity,      cornerRadius, angle,
                            borderWidth,   idleAmplitude, loudAmplitude,  baseBrightness,
                            softness,      verticalFalloff};
    if (w <= 0 || h <= 0 || std::any_of(std::begin(inputs), std::end(inputs), [](float v) { return !std::isfinite(v); })) {
        return;
    }
    const double level = std::clamp(static_cast<double>(intensity), 0.0, 1.0);
    // The band breathes with the phase: faster and wider when loud.
    const double wave = 0.5 + 0.5 * std::sin(static_cast<double>(phase) * 1.7 + static_cast<double>(time) * 0.6);
    const double amplitude = idleAmplitude + (loudAmplitude - idleAmplitude) * level;
    const double depth = std::clamp(borderWidth * amplitude * (0.5 + 0.2 * wave), 0.0, std::min(w, h) / 2);
    const double brightness = std::clamp(baseBrightness + (1 - baseBrightness) * level, 0.0, 1.0);
    if (depth <= 0 || brightness <= 0) return;
    const double radius = std::clamp(static_cast<double>(cornerRadius), 0.0, std::min(w, h) / 2);
    const double spread = std::max(static_cast<double>(softness), 0.05);

    QPainterPath rings[layers];
    for (int l = 0; l < layers; ++l) rings[l] = ring(size, radius, depth * std::pow((l + 1.0) / layers, spread));
    const QLinearGradient brush = ramp(size, angle, phase, colors, locations);
    const double base = painter.opacity();

    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int s = 0; s < slabs; ++s) {
        const double y0 = h * s / slabs;
        const double y1 = h * (s + 1) / slabs;
        // Dimmer toward the top, full at the bottom.
        const double mid = (s + 0.5) / slabs;
        const double falloff = 0.3 + 0.7 * std::pow(mid, std::max(static_cast<double>(verticalFalloff), 0.0));
        painter.setClipRect(QRectF(area.left(), y0, area.width(), y1 - y0) & area);
        painter.setOpacity(base * brightness * falloff / layers * 1.6);
        for (const auto& path : rings) painter.drawPath(path);
    }
    painter.restore();
}

}  // namespace

const std::vector<GlowConfiguration::Stop>& GlowConfiguration::defaultStops() {
    static const std::vector<Stop> stops{
        {QColor::fromRgbF(1, 0.35F, 0.14F), 0.09}, {QColor::fromRgbF(1, 0.67F, 0.35F), 0.15},
        {QColor::fromRgbF(1, 0.89F, 0.53F), 0.29}, {QColor::fromRgbF(1, 0.35F, 0.14F), 0.43},
        {QColor::fromRgbF(0.35F, 0.26F, 1), 0.48}, {QColor::fromRgbF(0.06F, 0.01F, 0.47F), 0.64},
        {QColor::fromRgbF(0.96F, 0.73F, 0.92F), 0.76}, {QColor::fromRgbF(0.19F, 0.08F, 0.99F), 0.98},
    };
    return stops;
}

void registerPainters() {
    static std::once_flag once;
    std::call_once(once, [] { effectscore::registerPainter<EdgeGlowPainter>("edgeGlow", &edgeGlow); });
}

GlowCanvas::GlowCanvas(QWidget* content, std::function<float()> intensity, GlowConfiguration configuration,
                       std::vector<QColor> colors, std::vector<float> locations)
    : EffectOverlay(content, std::move(intensity), minimumInterval, fadeSeconds),
      configuration_(std::move(configuration)),
      colors_(std::move(colors)),
      locations_(std::move(locations)) {
    registerPainters();
    painter_ = effectscore::findPainter<EdgeGlowPainter>("edgeGlow");
}

void GlowCanvas::drawFrame(QPainter& painter, const Frame& frame) {
    if (painter_ == nullptr) return;
    const auto& c = configuration_;
    painter_(painter, QRectF(rect()), frame.size, frame.tick.time, frame.tick.phase, frame.intensity,
             static_cast<float>(c.cornerRadius.value_or(0)), static_cast<float>(c.angle),
             static_cast<float>(c.borderWidth), static_cast<float>(c.idleAmplitude),
             static_cast<float>(c.loudAmplitude), static_cast<float>(c.baseBrightness),
             static_cast<float>(c.softness), static_cast<float>(c.verticalFalloff), colors_, locations_);
}

GlowCanvas* GlowEffectModifier::apply(QWidget* content) const {
    if (content == nullptr) return nullptr;
    std::vector<QColor> colors;
    std::vector<float> locations;
    for (const auto& stop : configuration.stops) {
        colors.push_back(stop.color);
        locations.push_back(static_cast<float>(stop.location));
    }
    auto* canvas = new GlowCanvas(content, intensity, configuration, std::move(colors), std::move(locations));
    if (content->isVisible()) canvas->show();
    return canvas;
}

GlowCanvas* glowEffect(QWidget* content, std::function<float()> intensity, GlowConfiguration configuration) {
    return GlowEffectModifier{std::move(intensity), std::move(configuration)}.apply(content);
}

}  // namespace lumora::gloweffect
