#pragma once

// The loader's geometry: two arcs chasing each other round a circle, a pure
// function of the phase of the cycle, and the phase itself from the wall
// clock counted from 2001-01-01 00:00:00 UTC.

#include <chrono>
#include <optional>

namespace lumora::ui {

struct LoaderArc {
    // Fractions of the outline, from the rightmost point clockwise; end > start.
    double start = 0;
    double end = 0;
    // Clockwise turn of the whole circle, degrees.
    double rotationDegrees = 0;
};

struct LoaderArcs {
    std::optional<LoaderArc> first;   // arc(p)
    std::optional<LoaderArc> second;  // arc(p - 39/79), drawn on top
};

// The arc `a` of a cycle after its start; none outside [0, 40/79].
std::optional<LoaderArc> loaderArc(double a);
// Both arcs at phase p in [0, 1).
LoaderArcs loaderArcs(double phase);

// Seconds since 2001-01-01 00:00:00 UTC.
double secondsSinceReferenceDate(std::chrono::system_clock::time_point time);
// (t mod duration) / duration, in [0, 1).
double loaderPhase(double secondsSinceReference, double duration);

// Where the indicator sits in an offered area: a square of the smaller side,
// centred, stroked `lineWidthRatio` of its side wide.
struct LoaderFrame {
    double x = 0;
    double y = 0;
    double side = 0;
    double strokeWidth = 0;
};
LoaderFrame loaderFrame(double width, double height, double lineWidthRatio);

}  // namespace lumora::ui
