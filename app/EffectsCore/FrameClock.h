#pragma once

// The animation clock of one glow canvas: advanced once for every frame it
// draws. The phase moves faster with the intensity, and a gap in drawing
// (a paused or hidden canvas) moves it on by at most one capped step, while
// the time keeps counting from the first tick. Main thread only.

#include <optional>

#include "ConcurrencyKit/Clock.h"

namespace lumora::effectscore {

class FrameClock {
public:
    // A monotonic time point, so a clock set back cannot run the glow backwards.
    using Instant = concurrencykit::Clock::Instant;

    struct Tick {
        float time;   // seconds since the first tick
        float phase;  // accumulated animation phase
    };

    // The longest frame step a tick accounts for, in seconds.
    static constexpr float maxStep = 0.2F;

    Tick tick(Instant now, float intensity, float speed) noexcept;

    float phase() const noexcept { return phase_; }
    const std::optional<Instant>& start() const noexcept { return start_; }
    const std::optional<Instant>& lastTickAt() const noexcept { return lastTickAt_; }

private:
    std::optional<Instant> start_;
    std::optional<Instant> lastTickAt_;
    float phase_ = 0;
};

}  // namespace lumora::effectscore
