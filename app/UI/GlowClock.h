#pragma once

// The glow background's clock: elapsed time since it started, frozen while
// the caller pauses it. Pausing and resuming does not take the paused time
// off: after it the pattern is where the clock stands, not where it stopped.

#include <chrono>
#include <optional>

#include "ConcurrencyKit/Clock.h"

namespace lumora::ui {

class GlowClock {
public:
    using Instant = concurrencykit::Clock::Instant;

    explicit GlowClock(Instant start) : start_(start) {}

    void setPaused(bool paused, Instant now) {
        if (paused && !pausedAt_) pausedAt_ = now;
        if (!paused) pausedAt_.reset();
    }
    bool isPaused() const noexcept { return pausedAt_.has_value(); }

    // Seconds, narrowed to a 32-bit float as the pattern takes them.
    float elapsed(Instant now) const {
        return static_cast<float>(std::chrono::duration<double>(pausedAt_.value_or(now) - start_).count());
    }

private:
    Instant start_;
    std::optional<Instant> pausedAt_;
};

}  // namespace lumora::ui
