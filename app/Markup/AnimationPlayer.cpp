/*
 * Drives a playback time from a coroutine that sleeps tick by tick and writes the clock's progress
 * into the player. Started, finished and elapsed change through three setters that notify
 * observers only when the value differs, so repeated writes stay silent. finish may run while play
 * sleeps, so play looks at the finished flag after each wake-up before it writes the time.
 */
#include "Markup/AnimationPlayer.h"

#include <algorithm>

namespace lumora::markup {

using concurrencykit::Clock;

concurrencykit::Task<void> AnimationPlayer::play(double seconds) {
    if (concurrencykit::isCancelled() || hasFinished_) co_return;
    setStarted(true);
    // A cancelled playback keeps its last time, so a new one must clear it before the loop
    // compares it with the target.
    setElapsed(0);
    const std::shared_ptr<Clock> clock = concurrencykit::currentClock();
    const Clock::Instant start = clock->now();
    // NaN counts as 0, like a negative length.
    const double target = seconds > 0 ? seconds : 0;
    if (target == 0) {
        setFinished(true);
        co_return;
    }
    while (!concurrencykit::isCancelled() && elapsed_ < target) {
        try {
            co_await concurrencykit::sleepUntil(clock->now() + kTick);
        } catch (const concurrencykit::CancellationError&) {
            co_return;
        }
        if (concurrencykit::isCancelled()) co_return;
        // Finished meanwhile (the surface took a new frame): its time stands.
        if (hasFinished_) co_return;
        // Read from the clock each tick, so a late wake-up never slows the draw-in.
        const double since = std::chrono::duration<double>(clock->now() - start).count();
        setElapsed(std::min(target, since));
    }
    // An observer told of the last tick may have cancelled the task, which must leave the playback
    // unfinished.
    if (concurrencykit::isCancelled()) co_return;
    setFinished(true);
    setElapsed(target);
}

void AnimationPlayer::finish(double seconds) {
    setFinished(true);
    setElapsed(seconds);
}

void AnimationPlayer::reset() {
    setElapsed(0);
    setStarted(false);
    setFinished(false);
}

void AnimationPlayer::setElapsed(double value) {
    if (elapsed_ == value) return;
    elapsed_ = value;
    observers_.notify();
}

void AnimationPlayer::setStarted(bool value) {
    if (hasStarted_ == value) return;
    hasStarted_ = value;
    observers_.notify();
}

void AnimationPlayer::setFinished(bool value) {
    if (hasFinished_ == value) return;
    hasFinished_ = value;
    observers_.notify();
}

}  // namespace lumora::markup
