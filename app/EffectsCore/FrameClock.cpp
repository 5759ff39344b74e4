/*
 * Turns the instants of successive frames into elapsed time and an accumulated phase. Each tick
 * measures its step from the one before, so a clock must be ticked in frame order.
 */
#include "EffectsCore/FrameClock.h"

#include <algorithm>
#include <chrono>

#include "ConcurrencyKit/MainThread.h"

namespace lumora::effectscore {

namespace {
float seconds(FrameClock::Instant::duration d) noexcept {
    return static_cast<float>(std::chrono::duration<double>(d).count());
}
}  // namespace

FrameClock::Tick FrameClock::tick(Instant now, float intensity, float speed) noexcept {
    concurrencykit::assertMainThread();
    if (!start_) start_ = now;
    float dt = 0;
    // The first tick has no predecessor and keeps a step of 0; the lower bound does the same for
    // an instant that lies before the last one.
    if (lastTickAt_) dt = std::clamp(seconds(now - *lastTickAt_), 0.0F, maxStep);
    lastTickAt_ = now;
    // A 1 s gap at intensity 0.5 and speed 1 adds 0.2 * 2.5 = 0.5.
    phase_ = phase_ + std::max(speed, 0.0F) * ((intensity * 3 + 1) * dt);
    return {seconds(now - *start_), phase_};
}

}  // namespace lumora::effectscore
