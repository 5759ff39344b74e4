#pragma once

// The warm glow over a view: a drifting warm radial glow whose speed and
// strength follow an intensity (0 to 1) read once per frame, at most about
// six frames a second, only while on screen and enabled. Pointer events go
// to the view beneath.

#include <QRectF>
#include <QSizeF>

#include <functional>

#include "EffectsCore/widgets/EffectOverlay.h"

class QPainter;

namespace lumora::warmgloweffect {

// The painting function registered as "warmGlow": fills `area` from the
// canvas size, the clock's time and phase, and the intensity.
using WarmGlowPainter = void(QPainter& painter, const QRectF& area, QSizeF size, float time, float phase,
                             float intensity);

// Registers the module's painting functions (once; later calls do nothing).
void registerPainters();

class WarmGlowCanvas final : public effectscore::EffectOverlay {
public:
    static constexpr auto minimumInterval = std::chrono::milliseconds(160);

    WarmGlowCanvas(QWidget* content, std::function<float()> intensity);

protected:
    float clockSpeed() const override { return 1; }
    void drawFrame(QPainter& painter, const Frame& frame) override;

private:
    WarmGlowPainter* painter_;
};

struct WarmGlowEffectModifier {
    std::function<float()> intensity;
    WarmGlowCanvas* apply(QWidget* content) const;
};

// Lays a warm glow over `content` and returns it (owned by `content`).
WarmGlowCanvas* warmGlowEffect(QWidget* content, std::function<float()> intensity);

}  // namespace lumora::warmgloweffect
