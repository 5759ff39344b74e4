#pragma once

// The edge glow over a view: a band along the view's edges whose width and
// brightness follow an intensity (0 to 1) read once per frame, at most 30
// frames a second, only while on screen and enabled, fading in and out over
// 0.2 s. Pointer events go to the view beneath.

#include <QColor>
#include <QRectF>
#include <QSizeF>

#include <chrono>
#include <functional>
#include <span>
#include <vector>

#include "EffectsCore/widgets/EffectOverlay.h"
#include "GlowEffect/widgets/GlowConfiguration.h"

class QPainter;

namespace lumora::gloweffect {

// The painting function registered as "edgeGlow", taking the canvas size,
// the clock's time and phase, the intensity, then the configuration's shape
// (corner radius, angle, border width, idle and loud amplitudes, base
// brightness, softness, vertical falloff) and its ramp's colours and locations.
using EdgeGlowPainter = void(QPainter& painter, const QRectF& area, QSizeF size, float time, float phase,
                             float intensity, float cornerRadius, float angle, float borderWidth,
                             float idleAmplitude, float loudAmplitude, float baseBrightness, float softness,
                             float verticalFalloff, std::span<const QColor> colors, std::span<const float> locations);

// Registers the module's painting functions (once; later calls do nothing).
void registerPainters();

class GlowCanvas final : public effectscore::EffectOverlay {
public:
    static constexpr auto minimumInterval = std::chrono::nanoseconds(1'000'000'000 / 30);
    static constexpr double fadeSeconds = 0.2;

    GlowCanvas(QWidget* content, std::function<float()> intensity, GlowConfiguration configuration,
               std::vector<QColor> colors, std::vector<float> locations);

    const GlowConfiguration& configuration() const noexcept { return configuration_; }
    const std::vector<QColor>& colors() const noexcept { return colors_; }
    const std::vector<float>& locations() const noexcept { return locations_; }

protected:
    float clockSpeed() const override { return static_cast<float>(configuration_.waveSpeed); }
    void drawFrame(QPainter& painter, const Frame& frame) override;

private:
    GlowConfiguration configuration_;
    std::vector<QColor> colors_;
    std::vector<float> locations_;
    EdgeGlowPainter* painter_;
};

struct GlowEffectModifier {
    std::function<float()> intensity;
    GlowConfiguration configuration;
    GlowCanvas* apply(QWidget* content) const;
};

// Lays an edge glow over `content` and returns it (owned by `content`).
GlowCanvas* glowEffect(QWidget* content, std::function<float()> intensity, GlowConfiguration configuration);

}  // namespace lumora::gloweffect
