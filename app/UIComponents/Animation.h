#pragma once

// Animation curves and animated values whose value is a function of time on
// a ConcurrencyKit clock: nothing advances by itself, a reader asks for the
// value at an instant (the frame ticker's tick, say).

#include <chrono>
#include <vector>

#include "ConcurrencyKit/Clock.h"

namespace lumora::uicomponents {

using Instant = concurrencykit::Clock::Instant;

// The share of the way from start to end after a time: 0 at the start, 1 once
// settled. Springs may overshoot 1 on the way.
class Curve {
public:
    static Curve linear(double duration);
    static Curve easeIn(double duration);
    static Curve easeOut(double duration);
    static Curve easeInOut(double duration);
    // A cubic Bézier from (0, 0) to (1, 1) with control points (x1, y1) and
    // (x2, y2), x being time. x1 and x2 are clamped into [0, 1].
    static Curve cubicBezier(double x1, double y1, double x2, double y2, double duration);
    // A spring that settles in about `response` seconds per period, with a
    // damping fraction of 1 for no overshoot and less for some.
    static Curve spring(double response, double dampingFraction);
    // The same spring given by its duration and bounce: response = duration,
    // damping fraction = 1 − bounce.
    static Curve springWithBounce(double duration, double bounce) { return spring(duration, 1 - bounce); }
    // The kit's default for changes that just move smoothly.
    static Curve standard() { return easeInOut(0.35); }

    double fraction(double seconds) const;
    // Seconds until the value rests at 1 (within a thousandth).
    double duration() const noexcept { return duration_; }

private:
    enum class Kind { bezier, spring };
    Curve(Kind kind, double a, double b, double c, double d, double duration);
    Kind kind_;
    double a_, b_, c_, d_;
    double duration_;
};

// A value moving from one number to another along a curve.
class AnimatedValue {
public:
    explicit AnimatedValue(double initial = 0) : from_(initial), to_(initial) {}

    // Starts from wherever the value stands at `now`, so a new target taken
    // while moving carries on from the current value.
    void animateTo(double target, const Curve& curve, Instant now);
    void setImmediately(double value);

    double value(Instant now) const;
    double target() const noexcept { return to_; }
    bool isAnimating(Instant now) const;

private:
    double from_;
    double to_;
    Instant start_{};
    Curve curve_ = Curve::linear(0);
};

// One step of a keyframe track: from wherever the track stands to `target`
// over `duration` seconds, in a straight line, along a cubic whose tangents
// come from the neighbouring keyframes (Catmull–Rom; one-sided at the ends),
// or along `spring`, cut off when the step ends.
struct Keyframe {
    enum class Kind { linear, cubic, spring };
    Kind kind = Kind::linear;
    double target = 0;
    double duration = 0;
    Curve spring = Curve::linear(0);
};

class KeyframeTrack {
public:
    KeyframeTrack(double initial, std::vector<Keyframe> keyframes);

    // The value `seconds` into one pass: the initial value before it starts,
    // the last target after it ends.
    double value(double seconds) const;
    // The value `seconds` into a track that repeats its passes.
    double repeatingValue(double seconds) const;
    double duration() const noexcept { return duration_; }

private:
    double initial_;
    std::vector<Keyframe> keyframes_;
    std::vector<double> ends_;  // when each keyframe ends
    double duration_ = 0;
};

}  // namespace lumora::uicomponents
