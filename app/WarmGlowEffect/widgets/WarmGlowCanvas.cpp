#include "WarmGlowEffect/widgets/WarmGlowCanvas.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "EffectsCore/PainterRegistry.h"

namespace lumora::warmgloweffect {

namespace {

// One soft warm light: its centre drifts on a slow Lissajous path, it swells
// and brightens with the intensity. Only its circle is filled.
void drawLight(QPainter& painter, const QRectF& area, QPointF centre, double radius, QColor core, double alpha) {
    if (radius <= 0 || alpha <= 0) return;
    QRadialGradient gradient(centre, radius);
    QColor inner = core;
    inner.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    QColor middle = core;
    middle.setAlphaF(static_cast<float>(std::clamp(alpha * 0.45, 0.0, 1.0)));
    QColor outer = core;
    outer.setAlphaF(0);
    gradient.setColorAt(0, inner);
    gradient.setColorAt(0.45, middle);
    gradient.setColorAt(1, outer);
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    if ((circle & area).isEmpty()) return;
    // The gradient is clear at its rim, so the circle needs no antialiasing.
    painter.setBrush(gradient);
    painter.drawEllipse(circle);
}

void warmGlow(QPainter& painter, const QRectF& area, QSizeF size, float time, float phase, float intensity) {
    const double w = size.width();
    const double h = size.height();
    if (w <= 0 || h <= 0 || !std::isfinite(phase) || !std::isfinite(intensity)) return;
    const double level = std::clamp(static_cast<double>(intensity), 0.0, 1.0);
    const double p = phase;
    const double breathe = 0.5 + 0.5 * std::sin(static_cast<double>(time) * 0.9);
    const double reach = std::max(w, h);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setClipRect(area);
    // A broad amber light low in the middle, and a smaller rose-orange one drifting around it.
    drawLight(painter, area,
              QPointF(w * (0.5 + 0.16 * std::sin(p * 0.61)), h * (0.62 + 0.10 * std::cos(p * 0.47))),
              reach * (0.42 + 0.18 * level + 0.03 * breathe), QColor(255, 164, 72), 0.22 + 0.5 * level);
    drawLight(painter, area,
              QPointF(w * (0.5 + 0.28 * std::cos(p * 0.83 + 1.3)), h * (0.45 + 0.18 * std::sin(p * 0.71 + 0.4))),
              reach * (0.22 + 0.14 * level), QColor(255, 112, 84), 0.12 + 0.45 * level);
    painter.restore();
}

}  // namespace

void registerPainters() {
    static std::once_flag once;
    std::call_once(once, [] { effectscore::registerPainter<WarmGlowPainter>("warmGlow", &warmGlow); });
}

WarmGlowCanvas::WarmGlowCanvas(QWidget* content, std::function<float()> intensity)
    : EffectOverlay(content, std::move(intensity), minimumInterval, 0) {
    registerPainters();
    painter_ = effectscore::findPainter<WarmGlowPainter>("warmGlow");
}

void WarmGlowCanvas::drawFrame(QPainter& painter, const Frame& frame) {
    if (painter_ == nullptr) return;
    painter_(painter, QRectF(rect()), frame.size, frame.tick.time, frame.tick.phase, frame.intensity);
}

WarmGlowCanvas* WarmGlowEffectModifier::apply(QWidget* content) const {
    if (content == nullptr) return nullptr;
    auto* canvas = new WarmGlowCanvas(content, intensity);
    if (content->isVisible()) canvas->show();
    return canvas;
}

WarmGlowCanvas* warmGlowEffect(QWidget* content, std::function<float()> intensity) {
    return WarmGlowEffectModifier{std::move(intensity)}.apply(content);
}

}  // namespace lumora::warmgloweffect
