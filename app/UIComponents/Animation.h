#pragma once

// Animation curves and animated values whose value is a function of time on
// a ConcurrencyKit clock: nothing advances by itself, a reader asks for the
// value at an instant (the frame ticker's tick, say).

#include <chrono>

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

}  // namespace lumora::uicomponents
