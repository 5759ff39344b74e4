/*
 * Paints a glow along the four edges of a widget and wires that painter into an overlay.
 * `glowEffect` goes through `GlowEffectModifier::apply`, which splits the stops into parallel
 * colour and location lists and creates a `GlowCanvas`. The canvas registers `edgeGlow` under its
 * name, looks it up once, and calls it through that pointer for each frame with the frame's time,
 * phase and intensity. `edgeGlow` turns those into a depth, a brightness and a sorted ramp, then
 * has a `Band` paint each side in short gradient-filled segments.
 */
#include "GlowEffect/widgets/GlowCanvas.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <iterator>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <utility>

#include "EffectsCore/PainterRegistry.h"

namespace lumora::gloweffect {

namespace {

constexpr double segmentLength = 16;  // points along an edge per painted segment

struct RampStop {
    float at;
    QColor color;
};

// The ramp's colour at t in [0, 1], between its stops in order of location.
QColor rampColor(std::span<const RampStop> stops, double t) {
    if (stops.empty()) return Qt::white;
    if (t <= stops.front().at) return stops.front().color;
    for (std::size_t i = 1; i < stops.size(); ++i) {
        // Earlier passes ruled out t at or below the previous stop, so t lies between a and b
        // here. Stops sharing a location make a hard step: t up to it blends toward the first of
        // them, t beyond it starts from the last.
        if (t <= stops[i].at) {
            const auto& a = stops[i - 1];
            const auto& b = stops[i];
            const double span = b.at - a.at;
            const double u = span > 0 ? (t - a.at) / span : 1;
            return QColor::fromRgbF(static_cast<float>(a.color.redF() + (b.color.redF() - a.color.redF()) * u),
                                    static_cast<float>(a.color.greenF() + (b.color.greenF() - a.color.greenF()) * u),
                                    static_cast<float>(a.color.blueF() + (b.color.blueF() - a.color.blueF()) * u));
        }
    }
    return stops.back().color;
}

// One side of the band, cut into short segments. Each takes the ramp's colour
// where it lies along `angle` (sliding with the phase), a brightness from its
// height (the vertical falloff) and a depth that waves along the edge, and is
// filled with one gradient from the edge inwards.
struct Band {
    QSizeF size;
    std::span<const RampStop> ramp;
    QPointF direction;
    double reach;
    double slide;
    double depth;
    double wave;
    double phase;
    double brightness;
    double falloff;
    double softStop;

    void side(QPainter& painter, QPointF from, QPointF to, QPointF inward) const {
        const QPointF along = to - from;
        const double length = std::hypot(along.x(), along.y());
        if (length <= 0) return;
        // A 640 pixel edge gives 40 segments. Past 4096 pixels the cap of 256 holds and the
        // segments grow longer instead, which bounds the gradients built per frame.
        const int segments = std::clamp(static_cast<int>(std::ceil(length / segmentLength)), 1, 256);
        const QPointF centre(size.width() / 2, size.height() / 2);
        for (int i = 0; i < segments; ++i) {
            const QPointF a = from + along * (static_cast<double>(i) / segments);
            const QPointF b = from + along * (static_cast<double>(i + 1) / segments);
            const QPointF mid = (a + b) / 2;
            // `direction` is a unit vector and `reach` half the diagonal, so the projection
            // divided by 2 * reach lies in [-0.5, 0.5] and t spans at most [0, 1] before the slide
            // is added.
            double t = QPointF::dotProduct(mid - centre, direction) / (2 * reach) + 0.5 + slide;
            // Folding gives a wave of period 2 that is even around 0: 1.3 becomes 0.7 and -0.2
            // becomes 0.2. Both signs of slide therefore stay continuous.
            t = std::fmod(std::fabs(t), 2.0);
            if (t > 1) t = 2 - t;  // reflected, so the ramp never jumps
            const double y = mid.y() / size.height();
            // The top edge gets 0.3 of the brightness and the bottom edge all of it. With a
            // falloff of 1.3, half height gives 0.3 + 0.7 * 0.406, about 0.58; a falloff of 0
            // lights every height equally.
            const double alpha =
                std::clamp(brightness * (0.3 + 0.7 * std::pow(std::clamp(y, 0.0, 1.0), falloff)), 0.0, 1.0);
            // The result swings between depth * (1 - 2 * wave) and depth, so the wave only ever
            // makes the band shallower. At full level wave is 0.3 and the band narrows to 40% of
            // its depth at the least.
            const double d =
                depth * (1 - wave + wave * std::sin(phase * 1.7 + 9.0 * (i + 0.5) / segments + mid.x() * 0.004));
            if (d <= 0.5 || alpha <= 0) continue;
            QColor edge = rampColor(ramp, t);
            QColor soft = edge;
            QColor clear = edge;
            edge.setAlphaF(static_cast<float>(alpha));
            soft.setAlphaF(static_cast<float>(alpha * 0.35));
            clear.setAlphaF(0);
            // The gradient runs straight inwards from the edge, so colour and alpha are constant
            // along a segment and change only from one segment to the next.
            QLinearGradient gradient(mid, mid + inward * d);
            gradient.setColorAt(0, edge);
            gradient.setColorAt(softStop, soft);
            gradient.setColorAt(1, clear);
            const QPointF far = b + inward * d;
            // On the bottom and right sides `inward` is negative, which puts `far` above or left
            // of `a`; normalizing turns the negative height or width into a proper rectangle.
            painter.fillRect(QRectF(a, far).normalized(), gradient);
        }
    }
};

void edgeGlow(QPainter& painter, const QRectF& area, QSizeF size, float time, float phase, float intensity,
              float cornerRadius, float angle, float borderWidth, float idleAmplitude, float loudAmplitude,
              float baseBrightness, float softness, float verticalFalloff, std::span<const QColor> colors,
              std::span<const float> locations) {
    const double w = size.width();
    const double h = size.height();
    const float inputs[] = {time,        phase,         intensity,     cornerRadius,   angle,   borderWidth,
                            idleAmplitude, loudAmplitude, baseBrightness, softness, verticalFalloff};
    // A NaN would pass through std::clamp unchanged and reach the geometry and colours, so one
    // non-finite input drops the whole frame.
    if (w <= 0 || h <= 0 || std::any_of(std::begin(inputs), std::end(inputs), [](float v) { return !std::isfinite(v); })) {
        return;
    }
    const double level = std::clamp(static_cast<double>(intensity), 0.0, 1.0);
    const double amplitude = idleAmplitude + (loudAmplitude - idleAmplitude) * level;
    // The band breathes with the time and ripples along the edges with the phase.
    const double breathe = 0.5 + 0.5 * std::sin(static_cast<double>(time) * 0.8);
    // The breathing factor stays within 0.55 to 0.65. With a border width of 8, amplitudes of 1.5
    // and 7 and a level of 0.6, the amplitude is 4.8 and the depth moves between about 21.1 and 25
    // pixels. The cap at half the shorter side keeps opposite bands from crossing the middle.
    const double depth = std::clamp(borderWidth * amplitude * (0.55 + 0.1 * breathe), 0.0, std::min(w, h) / 2);
    // Intensity fills the gap between the base and full brightness: a base of 0.25 at level 0.6
    // gives 0.7.
    const double brightness = std::clamp(baseBrightness + (1 - baseBrightness) * level, 0.0, 1.0);
    if (depth <= 0 || brightness <= 0) return;

    RampStop stops[64];
    // Colours and locations pair up by index, so the shorter list decides; pairs beyond the 64
    // that the array holds are ignored. With no pairs at all the ramp is white.
    const std::size_t count = std::min({colors.size(), locations.size(), std::size(stops)});
    for (std::size_t i = 0; i < count; ++i) {
        // A non-finite location counts as 0, because NaN compares false with everything and would
        // break the ordering below.
        stops[i] = {std::isfinite(locations[i]) ? std::clamp(locations[i], 0.0F, 1.0F) : 0.0F, colors[i]};
    }
    // In order of location, equal locations keeping their order (a handful of stops, no allocation).
    for (std::size_t i = 1; i < count; ++i) {
        for (std::size_t j = i; j > 0 && stops[j].at < stops[j - 1].at; --j) std::swap(stops[j], stops[j - 1]);
    }

    // The slide wraps at 2, the period of the reflected ramp, so the wrap causes no jump in
    // colour. The soft stop is held between 0.05 and 0.95 so that it never replaces the gradient's
    // end stops at 0 and 1.
    const Band band{size,
                    std::span<const RampStop>(stops, count),
                    QPointF(std::cos(angle), std::sin(angle)),
                    std::hypot(w, h) / 2,
                    std::fmod(static_cast<double>(phase) * 0.075, 2.0),
                    depth,
                    0.12 + 0.18 * level,
                    phase,
                    brightness,
                    std::max(static_cast<double>(verticalFalloff), 0.0),
                    std::clamp(0.15 + 0.35 * static_cast<double>(softness), 0.05, 0.95)};

    painter.save();
    painter.setPen(Qt::NoPen);
    // This replaces the painter's current clip, and the rounded path then narrows it; save and
    // restore hand the caller's clip and pen back afterwards.
    painter.setClipRect(area);
    const double radius = std::clamp(static_cast<double>(cornerRadius), 0.0, std::min(w, h) / 2);
    if (radius > 0) {
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
        painter.setClipPath(rounded, Qt::IntersectClip);
    }
    // Each side covers its full length, so the bands overlap in the corners and blend there.
    band.side(painter, QPointF(0, 0), QPointF(w, 0), QPointF(0, 1));
    band.side(painter, QPointF(0, h), QPointF(w, h), QPointF(0, -1));
    band.side(painter, QPointF(0, 0), QPointF(0, h), QPointF(1, 0));
    band.side(painter, QPointF(w, 0), QPointF(w, h), QPointF(-1, 0));
    painter.restore();
}

}  // namespace

const std::vector<GlowConfiguration::Stop>& GlowConfiguration::defaultStops() {
    static const std::vector<Stop> stops{
        {QColor::fromRgbF(1, 0.35F, 0.14F), 0.09}, {QColor::fromRgbF(1, 0.67F, 0.35F), 0.15},
        {QColor::fromRgbF(1, 0.89F, 0.53F), 0.29}, {QColor::fromRgbF(1, 0.35F, 0.14F), 0.43},
        {QColor::fromRgbF(0.35F, 0.26F, 1), 0.48}, {QColor::fromRgbF(0.06F, 0.01F, 0.47F), 0.64},
        {QColor::fromRgbF(0.96F, 0.73F, 0.92F), 0.76}, {QColor::fromRgbF(0.19F, 0.08F, 0.99F), 0.98},
    };
    return stops;
}

void registerPainters() {
    // Each canvas constructor calls this, so the flag keeps registration to a single run, even
    // with callers on several threads.
    static std::once_flag once;
    std::call_once(once, [] { effectscore::registerPainter<EdgeGlowPainter>("edgeGlow", &edgeGlow); });
}

GlowCanvas::GlowCanvas(QWidget* content, std::function<float()> intensity, GlowConfiguration configuration,
                       std::vector<QColor> colors, std::vector<float> locations)
    : EffectOverlay(content, std::move(intensity), minimumInterval, fadeSeconds),
      configuration_(std::move(configuration)),
      colors_(std::move(colors)),
      locations_(std::move(locations)) {
    // Registration has to precede the lookup, or the first canvas could find no painter under the
    // name.
    registerPainters();
    painter_ = effectscore::findPainter<EdgeGlowPainter>("edgeGlow");
}

void GlowCanvas::drawFrame(QPainter& painter, const Frame& frame) {
    // Without a registered painter the overlay draws nothing.
    if (painter_ == nullptr) return;
    const auto& c = configuration_;
    // An unset corner radius becomes 0, which makes `edgeGlow` skip the rounded clip.
    painter_(painter, QRectF(rect()), frame.size, frame.tick.time, frame.tick.phase, frame.intensity,
             static_cast<float>(c.cornerRadius.value_or(0)), static_cast<float>(c.angle),
             static_cast<float>(c.borderWidth), static_cast<float>(c.idleAmplitude),
             static_cast<float>(c.loudAmplitude), static_cast<float>(c.baseBrightness),
             static_cast<float>(c.softness), static_cast<float>(c.verticalFalloff), colors_, locations_);
}

GlowCanvas* GlowEffectModifier::apply(QWidget* content) const {
    if (content == nullptr) return nullptr;
    std::vector<QColor> colors;
    std::vector<float> locations;
    // The stops are copied in their given order, since `edgeGlow` sorts them itself.
    for (const auto& stop : configuration.stops) {
        colors.push_back(stop.color);
        locations.push_back(static_cast<float>(stop.location));
    }
    auto* canvas = new GlowCanvas(content, intensity, configuration, std::move(colors), std::move(locations));
    // Qt keeps a child hidden when it is added to an already visible parent, so it must be shown
    // explicitly; with a hidden parent it appears when the parent is shown.
    if (content->isVisible()) canvas->show();
    return canvas;
}

GlowCanvas* glowEffect(QWidget* content, std::function<float()> intensity, GlowConfiguration configuration) {
    return GlowEffectModifier{std::move(intensity), std::move(configuration)}.apply(content);
}

}  // namespace lumora::gloweffect
