/*
 * Derives what a loading ring shows from a few callbacks and a renderer load phase. One function
 * picks the ring phase, and the arc's end, its animation and its turn are then each worked out
 * from that phase, so a caller should pass the same phase to all three. Nothing is kept between
 * calls: the callbacks are read afresh and the time comes in as an argument.
 */
#include "UI/Kit/CharacterLoadingRing.h"

#include <algorithm>
#include <cmath>

namespace lumora::ui {

using Kind = sdk::CharacterLoadPhase::Kind;

bool isFinished(const sdk::CharacterLoadPhase& phase, std::string_view sceneId) {
    return (phase.kind == Kind::ready || phase.kind == Kind::failed) && phase.sceneId == sceneId;
}

CharacterLoadingRingPhase characterLoadingRingPhase(const CharacterLoadingInputs& inputs) {
    if (inputs.modelsFraction) {
        // An empty result means there is no models download to show, and the load phase decides
        // instead.
        if (const auto fraction = inputs.modelsFraction()) return CharacterLoadingRingPhase::downloading(*fraction);
    }
    const auto readPhase = [&] { return inputs.loadPhase ? inputs.loadPhase() : sdk::CharacterLoadPhase::idle(); };
    // An unset isPendingCharacter counts as no character pending.
    if (inputs.showsBackground && !(inputs.isPendingCharacter && inputs.isPendingCharacter())) {
        const auto phase = readPhase();
        if (phase.kind == Kind::ready && phase.sceneId == inputs.assetId) return CharacterLoadingRingPhase::completing();
    }
    // This is a second read when the background check above did not return, so loadPhase can run
    // twice in one call.
    const auto phase = readPhase();
    const bool ours = phase.sceneId == inputs.assetId;
    switch (phase.kind) {
        case Kind::downloading:
            return ours ? CharacterLoadingRingPhase::downloading(double(phase.progress)) : CharacterLoadingRingPhase::downloading();
        case Kind::processing: return ours ? CharacterLoadingRingPhase::preparing() : CharacterLoadingRingPhase::downloading();
        case Kind::ready: return CharacterLoadingRingPhase::preparing();
        case Kind::checking:
        case Kind::failed:
        case Kind::idle: break;
    }
    return CharacterLoadingRingPhase::downloading();
}

double ringEnd(const CharacterLoadingRingPhase& phase) {
    switch (phase.kind) {
        case CharacterLoadingRingPhase::Kind::downloading:
            // NaN is tested first because clamp would hand it back unchanged; 1.2 becomes 1.0.
            if (phase.fraction) return std::isnan(*phase.fraction) ? 0.0 : std::clamp(*phase.fraction, 0.0, 1.0);
            return CharacterLoadingRingMetrics::spinnerEnd;
        case CharacterLoadingRingPhase::Kind::preparing: return CharacterLoadingRingMetrics::spinnerEnd;
        case CharacterLoadingRingPhase::Kind::completing: return 1.0;
    }
    return CharacterLoadingRingMetrics::spinnerEnd;
}

RingEndAnimation ringEndAnimation(const CharacterLoadingRingPhase& phase) {
    if (phase.kind == CharacterLoadingRingPhase::Kind::completing) return RingEndAnimation::easeOut;
    if (phase.kind == CharacterLoadingRingPhase::Kind::downloading && phase.fraction) return RingEndAnimation::spring;
    return RingEndAnimation::none;
}

double ringAngleDegrees(const CharacterLoadingRingPhase& phase, double secondsSinceReference) {
    if (!phase.spins()) return -90;
    // Truncation goes towards zero: 10.25 s gives 0.25 × 360 − 90 = 0 degrees, and −10.25 s gives
    // −180.
    const double whole = std::trunc(secondsSinceReference);
    return (secondsSinceReference - whole) * 360.0 - 90.0;
}

}  // namespace lumora::ui
