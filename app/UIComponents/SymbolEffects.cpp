/*
 * Turns elapsed seconds into a wiggle angle or a pulse opacity by easing between the entries of
 * constant keyframe tables. Both use keyframeValue, which holds the end values outside a table's
 * range; the pulse wraps its time first and so repeats, while the wiggle plays once and rests at
 * 0.
 */
#include "UIComponents/SymbolEffects.h"

#include <array>
#include <cmath>

#include "UIComponents/Animation.h"

namespace lumora::uicomponents {

double keyframeValue(std::span<const SymbolKeyframe> keyframes, double seconds) {
    if (keyframes.empty()) return 0;
    // Written as a negation so that a NaN time also takes the first value.
    if (!(seconds > keyframes.front().seconds)) return keyframes.front().value;
    for (std::size_t i = 1; i < keyframes.size(); ++i) {
        const SymbolKeyframe& a = keyframes[i - 1];
        const SymbolKeyframe& b = keyframes[i];
        if (seconds >= b.seconds) continue;
        const double span = b.seconds - a.seconds;
        if (!(span > 0)) return b.value;
        const double eased = Curve::easeInOut(span).fraction(seconds - a.seconds);
        return a.value + (b.value - a.value) * eased;
    }
    return keyframes.back().value;
}

namespace {
constexpr std::array<SymbolKeyframe, 6> kWiggle{{
    {0.0, 0}, {0.1, -14}, {0.22, 11}, {0.34, -7}, {0.46, 3}, {kSymbolWiggleSeconds, 0},
}};
constexpr std::array<SymbolKeyframe, 3> kPulse{{{0.0, 1}, {kSymbolPulsePeriod / 2, 0.3}, {kSymbolPulsePeriod, 1}}};
}  // namespace

double symbolWiggleAngle(double seconds) { return keyframeValue(kWiggle, seconds); }

double symbolPulseOpacity(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return 1;
    // The table starts and ends at 1, so wrapping causes no jump.
    return keyframeValue(kPulse, std::fmod(seconds, kSymbolPulsePeriod));
}

}  // namespace lumora::uicomponents
