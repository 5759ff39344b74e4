/*
 * Computes animation values as functions of time; nothing here owns a timer, so callers supply the
 * time and ask again for each frame. A curve maps elapsed seconds to a fraction, by solving a
 * cubic Bézier or by a closed-form spring. An animated value applies one curve between two numbers
 * and can be retargeted midway. A keyframe track chains segments, each with its own interpolation.
 */
#include "UIComponents/Animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumora::uicomponents {
namespace animation {

// x(s) or y(s) of a cubic Bézier with end points 0 and 1.
double bezier(double s, double p1, double p2) {
    const double u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
}

// The derivative of bezier() with respect to s, which the Newton steps divide by.
double bezierSlope(double s, double p1, double p2) {
    const double u = 1 - s;
    return 3 * u * u * p1 + 6 * u * s * (p2 - p1) + 3 * s * s * (1 - p2);
}

// The curve parameter whose x is `x`: Newton steps, then bisection if they stall.
double solveBezierX(double x, double x1, double x2) {
    double s = x;
    for (int i = 0; i < 8; ++i) {
        const double error = bezier(s, x1, x2) - x;
        if (std::abs(error) < 1e-7) return s;
        const double slope = bezierSlope(s, x1, x2);
        // Dividing by a nearly flat slope would throw s far off, so bisection takes over.
        if (std::abs(slope) < 1e-6) break;
        s = std::clamp(s - error / slope, 0.0, 1.0);
    }
    // Bisection needs x to rise with s, which holds because cubicBezier() keeps x1 and x2 within 0
    // to 1. Forty halvings narrow the interval to about 1e-12.
    double low = 0, high = 1;
    s = x;
    for (int i = 0; i < 40; ++i) {
        if (bezier(s, x1, x2) < x) low = s; else high = s;
        s = (low + high) / 2;
    }
    return s;
}

// Position at time t of a spring released at rest from 0 towards 1. Below a damping of 1 it can
// overshoot 1; at 1 and above it approaches from below. The floor on response avoids dividing by
// zero.
double springValue(double t, double response, double damping) {
    const double omega = 2 * std::numbers::pi / std::max(response, 1e-3);
    if (damping < 1) {
        const double decay = damping * omega;
        const double omegaD = omega * std::sqrt(1 - damping * damping);
        return 1 - std::exp(-decay * t) * (std::cos(omegaD * t) + decay / omegaD * std::sin(omegaD * t));
    }
    if (damping == 1) return 1 - std::exp(-omega * t) * (1 + omega * t);
    const double root = omega * std::sqrt(damping * damping - 1);
    const double r1 = -damping * omega + root;
    const double r2 = -damping * omega - root;
    const double c2 = r1 / (r1 - r2);
    // The weights sum to 1, so the value starts at exactly 0.
    const double c1 = 1 - c2;
    return 1 - c1 * std::exp(r1 * t) - c2 * std::exp(r2 * t);
}

// The time until the spring stays within 0.001 of its target. Below a damping of 1 this is solved
// from the decaying envelope: response 0.5 and damping 0.5 give ln(1577) / 6.283, about 1.17 s.
double springDuration(double response, double damping) {
    const double omega = 2 * std::numbers::pi / std::max(response, 1e-3);
    if (damping > 0 && damping < 1) {
        const double envelope = 1 + damping / std::sqrt(1 - damping * damping);
        return std::log(1000 * envelope) / (damping * omega);
    }
    // Without damping the spring never settles, so the duration is fixed at 10 s.
    if (damping <= 0) return 10;
    double t = 0;
    while (t < 10 && 1 - springValue(t, response, damping) > 1e-3) t += 1e-3;
    return t;
}

}  // namespace animation

Curve::Curve(Kind kind, double a, double b, double c, double d, double duration)
    : kind_(kind), a_(a), b_(b), c_(c), d_(d), duration_(std::max(0.0, duration)) {}

Curve Curve::linear(double duration) { return cubicBezier(0, 0, 1, 1, duration); }
Curve Curve::easeIn(double duration) { return cubicBezier(0.42, 0, 1, 1, duration); }
Curve Curve::easeOut(double duration) { return cubicBezier(0, 0, 0.58, 1, duration); }
Curve Curve::easeInOut(double duration) { return cubicBezier(0.42, 0, 0.58, 1, duration); }

Curve Curve::cubicBezier(double x1, double y1, double x2, double y2, double duration) {
    // Only x is clamped, to keep time moving forward; y may leave 0 to 1, so a curve can
    // overshoot.
    return Curve(Kind::bezier, std::clamp(x1, 0.0, 1.0), y1, std::clamp(x2, 0.0, 1.0), y2, duration);
}

Curve Curve::spring(double response, double dampingFraction) {
    const double damping = std::max(0.0, dampingFraction);
    return Curve(Kind::spring, response, damping, 0, 0, animation::springDuration(response, damping));
}

double Curve::fraction(double seconds) const {
    if (seconds <= 0) return 0;
    // Also keeps a zero duration from reaching the division below, and lands a spring exactly on
    // its target.
    if (seconds >= duration_) return 1;
    if (kind_ == Kind::spring) return animation::springValue(seconds, a_, b_);
    const double x = seconds / duration_;
    return animation::bezier(animation::solveBezierX(x, a_, c_), b_, d_);
}

void AnimatedValue::animateTo(double target, const Curve& curve, Instant now) {
    // Must come first, as value() still needs the old target, start and curve. Retargeting a
    // linear one-second run from 0 to 1 at 0.4 s starts the new run at 0.4.
    from_ = value(now);
    to_ = target;
    start_ = now;
    curve_ = curve;
}

void AnimatedValue::setImmediately(double value) {
    // With equal ends, value() gives this number whatever start_ holds.
    from_ = value;
    to_ = value;
    curve_ = Curve::linear(0);
}

double AnimatedValue::value(Instant now) const {
    const double seconds = std::chrono::duration<double>(now - start_).count();
    return from_ + (to_ - from_) * curve_.fraction(seconds);
}

bool AnimatedValue::isAnimating(Instant now) const {
    return from_ != to_ && std::chrono::duration<double>(now - start_).count() < curve_.duration();
}

KeyframeTrack::KeyframeTrack(double initial, std::vector<Keyframe> keyframes)
    : initial_(initial), keyframes_(std::move(keyframes)) {
    for (Keyframe& keyframe : keyframes_) {
        // Negative and non-finite durations count as zero, so the end times never decrease: 0.2
        // and 0.3 give ends of 0.2 and 0.5.
        keyframe.duration = std::isfinite(keyframe.duration) ? std::max(0.0, keyframe.duration) : 0.0;
        duration_ += keyframe.duration;
        ends_.push_back(duration_);
    }
}

double KeyframeTrack::value(double seconds) const {
    // Written as a negation so that NaN also gives the initial value.
    if (!(seconds > 0) || keyframes_.empty()) return initial_;
    // Index -1 stands for the initial value at time 0.
    const auto valueAt = [this](std::ptrdiff_t index) { return index < 0 ? initial_ : keyframes_[index].target; };
    const auto timeAt = [this](std::ptrdiff_t index) { return index < 0 ? 0.0 : ends_[index]; };
    const auto count = static_cast<std::ptrdiff_t>(keyframes_.size());
    for (std::ptrdiff_t k = 0; k < count; ++k) {
        // A time on a boundary belongs to the next keyframe. The last one is never skipped, so
        // later times stay at its end.
        if (seconds >= ends_[k] && k + 1 < count) continue;
        const Keyframe& step = keyframes_[k];
        const double from = valueAt(k - 1);
        const double start = timeAt(k - 1);
        const double local = std::min(seconds - start, step.duration);
        if (step.duration <= 0) return step.target;
        switch (step.kind) {
            case Keyframe::Kind::linear: return from + (step.target - from) * (local / step.duration);
            case Keyframe::Kind::spring: return from + (step.target - from) * step.spring.fraction(local);
            case Keyframe::Kind::cubic: {
                // Tangents from the neighbours, one-sided where there is none.
                const auto tangent = [&](std::ptrdiff_t at) {
                    // With 0 at 0 s, 1 at 1 s and 3 at 2 s, the slope at the middle point is (3 -
                    // 0) / 2 = 1.5 per second.
                    const std::ptrdiff_t before = std::max<std::ptrdiff_t>(at - 1, -1);
                    const std::ptrdiff_t after = std::min<std::ptrdiff_t>(at + 1, count - 1);
                    const double span = timeAt(after) - timeAt(before);
                    return span > 0 ? (valueAt(after) - valueAt(before)) / span : 0.0;
                };
                // The blend below runs over u from 0 to 1, so slopes per second are scaled by the
                // segment's length.
                const double m0 = tangent(k - 1) * step.duration;
                const double m1 = tangent(k) * step.duration;
                const double u = local / step.duration;
                const double u2 = u * u;
                const double u3 = u2 * u;
                return (2 * u3 - 3 * u2 + 1) * from + (u3 - 2 * u2 + u) * m0 + (-2 * u3 + 3 * u2) * step.target +
                       (u3 - u2) * m1;
            }
        }
    }
    return keyframes_.back().target;
}

// Wraps the time into one pass: on a 2 s track, 5 s reads as 1 s and -0.5 s as 1.5 s. An
// empty-length track or a non-finite time goes to value() unwrapped.
double KeyframeTrack::repeatingValue(double seconds) const {
    if (!(duration_ > 0) || !std::isfinite(seconds)) return value(seconds);
    const double within = std::fmod(seconds, duration_);
    return value(within < 0 ? within + duration_ : within);
}

}  // namespace lumora::uicomponents
