#pragma once

// What the character loading overlay draws, apart from any widget: the ring's
// phase derived from the renderer's load phase (a determinate download, the
// "preparing" spinner, the closing "completing" sweep), the arc's end and
// turn for a phase at a wall-clock time, and when a load counts as finished.
// Main thread, pure.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "SDK/CharacterLoadPhase.h"

namespace lumora::ui {

struct CharacterLoadingRingPhase {
    enum class Kind { downloading, preparing, completing };
    Kind kind = Kind::downloading;
    std::optional<double> fraction;  // downloading only: the ring is determinate

    static CharacterLoadingRingPhase downloading(std::optional<double> fraction = std::nullopt) {
        return {Kind::downloading, fraction};
    }
    static CharacterLoadingRingPhase preparing() { return {Kind::preparing, std::nullopt}; }
    static CharacterLoadingRingPhase completing() { return {Kind::completing, std::nullopt}; }

    // Every phase but a determinate download turns once a second.
    bool spins() const noexcept { return !(kind == Kind::downloading && fraction); }
    bool operator==(const CharacterLoadingRingPhase&) const = default;
};

// Ready or failed for `sceneId` itself; anything else is still loading.
bool isFinished(const sdk::CharacterLoadPhase& phase, std::string_view sceneId);

// The overlay's inputs, read in this order and only as far as needed: a
// models fraction wins over everything; with the background, a ready load of
// this scene while no character is pending completes; else the load phase
// maps to a phase (another scene's download or processing spins without a
// fraction, ready of any scene prepares, the rest spin).
struct CharacterLoadingInputs {
    std::function<sdk::CharacterLoadPhase()> loadPhase;
    std::string assetId;
    std::function<bool()> isPendingCharacter;
    bool showsBackground = false;
    std::function<std::optional<double>()> modelsFraction;
};
CharacterLoadingRingPhase characterLoadingRingPhase(const CharacterLoadingInputs& inputs);

struct CharacterLoadingRingMetrics {
    static constexpr double lineWidth = 4.319;
    static constexpr double ringSide = 181;
    static constexpr double avatarSide = 146;
    static constexpr double trackOpacity = 0.3;
    static constexpr double springResponse = 0.35;
    static constexpr double springDamping = 1.0;
    static constexpr double completingSeconds = 0.25;
    static constexpr double spinnerEnd = 0.2;
};

// How the arc's end moves to a new phase's end.
enum class RingEndAnimation { spring, none, easeOut };

// The share of the circle the arc covers (a fraction clamped into 0…1).
double ringEnd(const CharacterLoadingRingPhase& phase);
RingEndAnimation ringEndAnimation(const CharacterLoadingRingPhase& phase);
// Clockwise degrees from the rightmost point where the arc starts: −90 (the
// top) for a determinate download, else the fraction of the current second
// (sign kept) × 360 − 90, `secondsSinceReference` counted from 2001-01-01 UTC.
double ringAngleDegrees(const CharacterLoadingRingPhase& phase, double secondsSinceReference);

}  // namespace lumora::ui
