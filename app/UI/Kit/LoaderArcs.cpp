/*
 * Computes the loader's two arcs and its square from plain numbers, with no state of its own
 * beyond a constant easing curve. A clock time becomes seconds since the reference date, then a
 * phase of the cycle, and the phase is evaluated twice, the second time shifted by the second
 * arc's later start.
 */
#include "UI/Kit/LoaderArcs.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "UIComponents/Animation.h"

namespace lumora::ui {

namespace {

double insiderCurve(double x) {
    static const uicomponents::Curve curve = uicomponents::Curve::cubicBezier(0.333, 0, 0.667, 1, 1.0);
    return curve.fraction(x);
}

// Times are in 79ths of a cycle. The tail waits 12 parts and runs for 28, so it finishes at 40,
// just as the arc's life ends; the second arc starts at 39 and overlaps the first by one part.
constexpr double kLife = 40.0 / 79.0;
constexpr double kHeadRun = 25.0 / 79.0;
constexpr double kTailDelay = 12.0 / 79.0;
constexpr double kSecondArc = 39.0 / 79.0;

}  // namespace

std::optional<LoaderArc> loaderArc(double a) {
    // Written as a negated range so that NaN gives no arc either.
    if (!(a >= 0 && a <= kLife)) return std::nullopt;
    const double head = a < kHeadRun ? insiderCurve(a * 79.0 / 25.0) : 1.0;
    const double tail = a <= kTailDelay ? 0.0 : insiderCurve((a - kTailDelay) * 79.0 / 28.0);
    constexpr double epsilon = std::numeric_limits<double>::min();
    LoaderArc arc;
    arc.start = std::min(tail, head - epsilon);
    arc.end = std::max(head, tail + epsilon);
    arc.rotationDegrees = insiderCurve(a * 79.0 / 40.0) * 360.0 - 90.0;
    return arc;
}

LoaderArcs loaderArcs(double phase) { return {loaderArc(phase), loaderArc(phase - kSecondArc)}; }

double secondsSinceReferenceDate(std::chrono::system_clock::time_point time) {
    constexpr std::chrono::seconds referenceFromUnixEpoch{978'307'200};
    const auto since = time.time_since_epoch() - referenceFromUnixEpoch;
    return std::chrono::duration<double>(since).count();
}

double loaderPhase(double secondsSinceReference, double duration) {
    if (!(duration > 0) || !std::isfinite(secondsSinceReference)) return 0;
    double phase = std::fmod(secondsSinceReference, duration) / duration;
    // fmod keeps the sign of the time: −0.5 s of a 2 s cycle gives −0.25, which becomes 0.75. A
    // tiny negative value can round up to 1 here, hence the wrap to 0 below.
    if (phase < 0) phase += 1;
    return phase >= 1 ? 0 : phase;
}

LoaderFrame loaderFrame(double width, double height, double lineWidthRatio) {
    const double side = std::max(0.0, std::min(width, height));
    return {(width - side) / 2, (height - side) / 2, side, lineWidthRatio * side};
}

}  // namespace lumora::ui
