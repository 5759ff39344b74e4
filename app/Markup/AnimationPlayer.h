#pragma once

// The draw-in of a markup text's marks: the setting a caller gives the markup
// view, and the playback clock of one markup surface. While it plays,
// `elapsed` follows the task's clock in ticks of about 16 ms; readers redraw
// on every change. Confined to the main thread.

#include <chrono>
#include <cstdint>
#include <functional>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Task.h"

namespace lumora::markup {

// Ease-in-out draw-in after `delay`, taking `baseline` per 100 pt of stroke;
// or none: every mark shown complete at once.
class Animation {
public:
    using Duration = concurrencykit::Clock::Duration;

    static Animation easeInOut(Duration delay, Duration baseline) { return Animation(true, delay, baseline); }
    static Animation disabled() { return Animation(false, {}, {}); }

    bool isDisabled() const noexcept { return !drawsIn_; }
    // Zero when disabled.
    Duration delay() const noexcept { return delay_; }
    Duration baseline() const noexcept { return baseline_; }

    bool operator==(const Animation&) const = default;

private:
    Animation(bool drawsIn, Duration delay, Duration baseline) : drawsIn_(drawsIn), delay_(delay), baseline_(baseline) {}
    bool drawsIn_;
    Duration delay_;
    Duration baseline_;
};

class AnimationPlayer {
public:
    static constexpr std::chrono::milliseconds kTick{16};

    // Seconds since the playback started, never above its duration.
    double elapsed() const noexcept { return elapsed_; }
    bool hasStarted() const noexcept { return hasStarted_; }
    bool hasFinished() const noexcept { return hasFinished_; }

    // Told after each property that took a different value.
    concurrencykit::ChangeObservers::Token observe(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

    // Plays for `seconds` (negative counts as 0) on the current task's clock.
    // Returns when it ended, or early when its task is cancelled; a cancelled
    // playback stays started and unfinished. Does nothing once finished; a
    // playback finished by `finish` meanwhile ends at its next tick, leaving
    // the time `finish` set.
    concurrencykit::Task<void> play(double seconds);
    // Finished, then at `seconds`.
    void finish(double seconds);
    // Back to idle: a later play runs again from 0.
    void reset();

private:
    void setElapsed(double value);
    void setStarted(bool value);
    void setFinished(bool value);

    double elapsed_ = 0;
    bool hasStarted_ = false;
    bool hasFinished_ = false;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::markup
