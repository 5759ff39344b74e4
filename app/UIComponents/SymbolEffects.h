#pragma once

// The kit's two symbol effects as small keyframe animations, with their
// values in this one place: the wiggle an error plays once (a rotation that
// swings and settles) and the pulse a starting source repeats (the opacity
// dips and returns). Pure functions of the seconds since the effect began.

#include <span>

namespace lumora::uicomponents {

struct SymbolKeyframe {
    double seconds;
    double value;
};

// The value at `seconds`: the first value before the first keyframe, the
// last after the last, eased in and out between neighbours.
double keyframeValue(std::span<const SymbolKeyframe> keyframes, double seconds);

// Degrees of rotation about the symbol's centre; 0 once it has settled.
double symbolWiggleAngle(double seconds);
inline constexpr double kSymbolWiggleSeconds = 0.6;

// Opacity of a pulsing symbol; repeats every kSymbolPulsePeriod seconds.
double symbolPulseOpacity(double seconds);
inline constexpr double kSymbolPulsePeriod = 1.2;

}  // namespace lumora::uicomponents
