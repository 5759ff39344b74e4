#include "WarmGlowEffect/widgets/WarmGlowCanvas.h"

#include <QImage>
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

// The lights are painted at half size and drawn twice as large, each pixel
// as a 2 x 2 block. They have no edges and change by a level or two from one
// pixel to the next, so nothing shows the smaller picture (a smooth scale
// would cost more than the fill it saves), and a quarter of the pixels makes a
// full-screen frame fit one core: Qt's raster engine shares a large gradient
// fill out over a thread pool, which on a busy or single core costs more than
// the fill. One picture per thread, kept between frames.
QImage& halfSizeLights(QSize size) {
    thread_local QImage lights;
    if (lights.size() != size) lights = QImage(size, QImage::Format_ARGB32_Premultiplied);
    lights.fill(Qt::transparent);
    return lights;
}

void warmGlow(QPainter& painter, const QRectF& area, QSizeF size, float time, float phase, float intensity) {
    const double w = size.width();
    const double h = size.height();
    if (w <= 0 || h <= 0 || !std::isfinite(phase) || !std::isfinite(intensity)) return;
    if (!(area.width() >= 1 && area.height() >= 1 && area.width() <= 32767 && area.height() <= 32767)) return;
    const double level = std::clamp(static_cast<double>(intensity), 0.0, 1.0);
    const double p = phase;
    const double breathe = 0.5 + 0.5 * std::sin(static_cast<double>(time) * 0.9);
    const double reach = std::max(w, h);

    const QSize halfSize(static_cast<int>(std::ceil(area.width() / 2)), static_cast<int>(std::ceil(area.height() / 2)));
    QImage& lights = halfSizeLights(halfSize);
    if (lights.isNull()) return;  // no memory for it: no glow this frame
    {
        QPainter half(&lights);
        half.setPen(Qt::NoPen);
        half.setRenderHint(QPainter::Antialiasing, false);
        // Half-size pixels, with the area's corner at the picture's origin.
        const auto at = [&](double x, double y) { return QPointF((x - area.left()) / 2, (y - area.top()) / 2); };
        const QRectF halfArea(QPointF(0, 0), QSizeF(halfSize));
        // A broad amber light low in the middle, and a smaller rose-orange one drifting around it.
        drawLight(half, halfArea, at(w * (0.5 + 0.16 * std::sin(p * 0.61)), h * (0.62 + 0.10 * std::cos(p * 0.47))),
                  reach * (0.42 + 0.18 * level + 0.03 * breathe) / 2, QColor(255, 164, 72), 0.22 + 0.5 * level);
        drawLight(half, halfArea,
                  at(w * (0.5 + 0.28 * std::cos(p * 0.83 + 1.3)), h * (0.45 + 0.18 * std::sin(p * 0.71 + 0.4))),
                  reach * (0.22 + 0.14 * level) / 2, QColor(255, 112, 84), 0.12 + 0.45 * level);
    }
    painter.save();
    painter.setClipRect(area);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);  // the 2 x 2 blocks
    painter.drawImage(QRectF(area.topLeft(), QSizeF(halfSize) * 2), lights);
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
