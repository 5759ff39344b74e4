#pragma once

// The shape of an edge glow: its colour ramp, angle, corners, band width,
// amplitudes at rest and when loud, brightness, softness, wave speed and
// vertical falloff.

#include <QColor>

#include <optional>
#include <vector>

namespace lumora::gloweffect {

struct GlowConfiguration {
    struct Stop {
        QColor color;
        double location;
    };

    std::vector<Stop> stops;
    double angle;  // radians
    std::optional<double> cornerRadius;
    double borderWidth;
    double idleAmplitude;
    double loudAmplitude;
    double baseBrightness;
    double softness;
    double waveSpeed;  // the frame clock's speed
    double verticalFalloff;

    // Eight warm-to-violet stops, made once and shared.
    static const std::vector<Stop>& defaultStops();
};

}  // namespace lumora::gloweffect
