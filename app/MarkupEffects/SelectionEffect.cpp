/*
 * Builds the lasso by stretching a design outline around the united runs and filling it through a
 * growing wedge. The ink and the mask's centre line go through the same design mapping and the
 * same seeded transform, which keeps the wedge in step with the ink. The mask is computed once,
 * when the drawing is made; each partial frame then turns progress into a distance along the
 * centre line, that distance into an angle, and the angle into a clip path.
 */
#include <cmath>
#include <numbers>

#include "MarkupEffects/Artwork.h"
#include "MarkupEffects/MarkEffects.h"
#include "MarkupEffects/Painting.h"

namespace lumora::markupeffects {

namespace selectioneffect {

constexpr double kTwoPi = 2 * std::numbers::pi;
// Five segments of 16 steps plus the first point give the 81 samples.
constexpr int kSamplesPerSegment = 16;
// Where the stroke starts (the outline's start) and where it ends inside the loop.
constexpr QPointF kStrokeStart{49.4549, 0.5487};
constexpr QPointF kStrokeEnd{45.885, 10.0161};

// Maps one design axis in three linear pieces that meet at the rect's edges. For a rect from 100
// to 200 with before 10, after 70 and inner 80, design 5 gives 96, 40 gives 150 and 75 gives 204.
// Values beyond the box continue the outer pieces, which the outline needs because some of its
// points lie slightly outside.
double mapAxis(double v, double min, double max, double length, double before, double after, double inner) {
    if (v <= before) return min - 8 + v * 8 / before;
    if (v >= after) return max + (v - after) * 8 / (inner - after);
    return min + (v - before) * length / (after - before);
}

QPointF cubicPoint(const SelectionEffect::Mask::CubicSegment& s, double t) {
    const double u = 1 - t;
    return u * u * u * s.start + 3 * t * u * u * s.control1 + 3 * t * t * u * s.control2 + t * t * t * s.end;
}

// With y growing downwards the angle grows clockwise on screen, the way the centre line runs: from
// the top to the right, bottom and left.
double direction(QPointF from, QPointF to) { return std::atan2(to.y() - from.y(), to.x() - from.x()); }

}  // namespace selectioneffect

const std::array<SelectionEffect::Mask::CubicSegment, 5>& SelectionEffect::centreLine() noexcept {
    static const std::array<Mask::CubicSegment, 5> segments = {{
        {{49.6, 0.9}, {68, 1}, {80, 8}, {78, 18}},
        {{78, 18}, {80, 29}, {60, 33}, {40, 32}},
        {{40, 32}, {20, 33}, {2, 29}, {2, 22}},
        {{2, 22}, {2, 17}, {8, 13}, {15, 12}},
        {{15, 12}, {25, 8}, {37, 9}, {45.9, 10.4}},
    }};
    return segments;
}

QPointF SelectionEffect::mapDesignPoint(QPointF design, const QRectF& u) noexcept {
    // The 80 × 34 box: margins of 10 units left and right, 12 above and 7 below.
    return {selectioneffect::mapAxis(design.x(), u.left(), u.right(), u.width(), 10, 70, 80),
            selectioneffect::mapAxis(design.y(), u.top(), u.bottom(), u.height(), 12, 27, 34)};
}

QPainterPath SelectionEffect::outline(const QRectF& u) {
    const auto map = [&u](artwork::DesignPoint p) { return mapDesignPoint({p.x, p.y}, u); };
    const artwork::DesignOutline design = artwork::lassoOutline();
    QPainterPath path(map(design.start));
    for (const auto& curve : design.curves) path.cubicTo(map(curve.control1), map(curve.control2), map(curve.end));
    return path;
}

SelectionEffect::Mask SelectionEffect::Mask::make(const QTransform& t, const QRectF& u, const QRectF& inkBounds) {
    using namespace selectioneffect;
    Mask mask;
    mask.inkBounds = inkBounds;
    mask.samples.reserve(1 + 5 * kSamplesPerSegment);
    bool first = true;
    for (const CubicSegment& design : centreLine()) {
        const CubicSegment s{mapDesignPoint(design.start, u), mapDesignPoint(design.control1, u),
                             mapDesignPoint(design.control2, u), mapDesignPoint(design.end, u)};
        // Neighbouring segments share an end point, so only the first adds its start; the others
        // begin at j = 1 and no joint is sampled twice.
        if (first) mask.samples.push_back(t.map(s.start));
        first = false;
        for (int j = 1; j <= kSamplesPerSegment; ++j) {
            mask.samples.push_back(t.map(cubicPoint(s, static_cast<double>(j) / kSamplesPerSegment)));
        }
    }
    mask.distances.reserve(mask.samples.size());
    for (std::size_t i = 0; i < mask.samples.size(); ++i) {
        const double step = i == 0 ? 0.0 : std::hypot(mask.samples[i].x() - mask.samples[i - 1].x(),
                                                     mask.samples[i].y() - mask.samples[i - 1].y());
        mask.distances.push_back(i == 0 ? 0.0 : mask.distances.back() + step);
    }
    mask.center = t.map(u.center());
    const double angA = direction(mask.center, t.map(mapDesignPoint(kStrokeStart, u)));
    const double angF = direction(mask.center, t.map(mapDesignPoint(kStrokeEnd, u)));
    // Turn from the stroke's end forward to its start, brought into 0 to 2π. With the start at
    // -80° and the end at -100° the gap is 20° and the wedge starts at -90°. With the end at -70°
    // the gap wraps to 350° and the wedge starts at -85°, 5° before the start.
    double gap = std::fmod(angA - angF, kTwoPi);
    if (gap < 0) gap += kTwoPi;
    // Halfway between where the stroke ends and where it begins. Below about
    // 18 points of text the 8-point margins put the end just past the start
    // (the tail overlaps it); halfway the long way round would then uncover
    // the bottom of the loop first, so the wedge starts that half-overlap
    // before the start instead.
    mask.startAngle = gap <= std::numbers::pi ? angF + gap / 2 : angA - (kTwoPi - gap) / 2;
    // The furthest corner of the ink sets the radius. The extra point also makes up for the
    // wedge's straight chords, which dip about 0.05 % of the radius inside the circle: 0.1 point
    // at a radius of 200.
    for (const QPointF corner : {inkBounds.topLeft(), inkBounds.topRight(), inkBounds.bottomLeft(),
                                 inkBounds.bottomRight()}) {
        mask.radius = std::max(mask.radius, std::hypot(corner.x() - mask.center.x(), corner.y() - mask.center.y()));
    }
    mask.radius += 1;
    double running = 0;
    for (std::size_t i = 0; i < mask.samples.size(); ++i) {
        double angle = direction(mask.center, mask.samples[i]) - mask.startAngle;
        if (angle < 0) angle += kTwoPi;
        // The running maximum keeps the wedge from turning back. A tail sample that has passed the
        // start angle wraps to a small angle, and is held at the largest one reached so far.
        running = i == 0 ? std::max(angle, 0.0) : std::max(running, angle);
        mask.sweepAngles.push_back(running);
    }
    if (!mask.sweepAngles.empty()) {
        // The ends are pinned so that the reveal begins with no wedge and finishes with a full
        // turn, whatever angles the first and last samples have.
        mask.sweepAngles.front() = 0;
        mask.sweepAngles.back() = kTwoPi;
    }
    return mask;
}

double SelectionEffect::Mask::sweep(double progress) const {
    using selectioneffect::kTwoPi;
    const double total = distances.empty() ? 0.0 : distances.back();
    // Without a usable length the wedge turns evenly with progress.
    if (samples.empty() || !(total > 0)) return kTwoPi * progress;
    const double target = progress * total;
    std::size_t i = 0;
    while (i < distances.size() && distances[i] < target) ++i;
    // Progress above 1 aims past the last sample.
    if (i == distances.size()) return kTwoPi;
    if (i == 0) return sweepAngles.front();
    const double span = distances[i] - distances[i - 1];
    // Interpolates between the two samples around the target: distances 10 and 14 with angles 1.0
    // and 1.2 give 1.05 for a target of 11.
    const double fraction = span > 0 ? (target - distances[i - 1]) / span : 0.0;
    return sweepAngles[i - 1] + fraction * (sweepAngles[i] - sweepAngles[i - 1]);
}

QPainterPath SelectionEffect::Mask::clipPath(double progress) const {
    const double angle = sweep(progress);
    // Keeps each chord within π/48, or 3.75°, so a half turn takes about 48 steps; tiny angles
    // still get two.
    const int steps = std::max(2, static_cast<int>(std::ceil(angle / (std::numbers::pi / 48))));
    QPainterPath wedge(center);
    for (int i = 0; i <= steps; ++i) {
        const double a = startAngle + angle * i / steps;
        wedge.lineTo(center + radius * QPointF(std::cos(a), std::sin(a)));
    }
    wedge.closeSubpath();
    return wedge;
}

Drawing SelectionEffect::makeDrawing(const std::vector<QRectF>& rects, const QColor& color,
                                     std::uint64_t variation) const {
    const QRectF u = unionOfDrawable(rects);
    if (u.isNull()) return Drawing::nothing(Drawing::Layer::foreground);
    const QTransform t = DrawingVariation{}.transform(variation, u);
    std::vector<QPainterPath> ink{windingPath(t.map(outline(u)))};
    // The bounds come from the transformed ink, so the wedge's radius covers the jittered shape.
    // This has to happen before the ink is moved into the body.
    Mask mask = Mask::make(t, u, boundsOf(ink));
    // The centre line's length, not the outline's, is the stroke length that sets the draw-in
    // time.
    const double length = mask.distances.empty() ? 0.0 : mask.distances.back();
    return Drawing{Drawing::Layer::foreground, Drawing::Playback::timed(length, 0),
                   [ink = std::move(ink), mask = std::move(mask), color](QPainter& painter, double progress, double) {
                       if (!(progress > 0)) return;
                       // The finished mark is filled without the wedge, so no clip edge can show
                       // in it.
                       if (progress >= 1) {
                           fillPaths(painter, ink, color);
                       } else {
                           fillPathsClipped(painter, ink, color, mask.clipPath(progress));
                       }
                   }};
}

}  // namespace lumora::markupeffects
