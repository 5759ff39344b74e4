#pragma once

// One hand-drawn mark of styled text: the layer it belongs to (under or over
// the text), how it spends time in the draw-in, and a body that paints it at
// any progress. The body captures only immutable paths, rectangles and the
// colour when the mark is made, so a drawing can be kept and redrawn from any
// thread with the same result for the same progress. Geometry is in the
// laid-out text's points, origin top left, y growing downwards.

#include <cstdint>
#include <functional>
#include <vector>

#include <QColor>
#include <QRectF>
#include <QTransform>

class QPainter;

namespace lumora::markupeffects {

struct Drawing {
    enum class Layer { background, foreground };

    struct Playback {
        enum class Kind { timed, immediate };

        Kind kind = Kind::immediate;
        double length = 0;  // timed: stroke length in points, from which the draw-in time follows
        double pause = 0;   // timed: seconds added to that time

        static Playback timed(double length, double pause) { return {Kind::timed, length, pause}; }
        static Playback immediate() { return {}; }
        bool operator==(const Playback&) const = default;
    };

    // Progress is already clamped to 0...1; duration is the item's in seconds.
    using DrawBody = std::function<void(QPainter& painter, double progress, double duration)>;

    Layer layer = Layer::foreground;
    Playback playback;
    DrawBody drawBody;

    // Clamps progress (at or below 0, and NaN, give 0; above 1 gives 1) and
    // calls the body. The painter's state is the same afterwards.
    void draw(QPainter& painter, double progress, double duration) const;

    // A drawing that paints nothing and takes no time.
    static Drawing nothing(Layer layer);
};

// The interface of every mark effect: the rectangles of the runs of one
// mark in fragment order, the mark's colour and the occurrence's seed.
class DrawingProcessor {
public:
    virtual ~DrawingProcessor() = default;
    virtual Drawing makeDrawing(const std::vector<QRectF>& rects, const QColor& color,
                                std::uint64_t variation) const = 0;
};

// The seeded jitter that makes marks look drawn by hand, identically on
// every redraw: a vertical scale about the rect's centre line and a slight
// tilt about its centre.
struct DrawingVariation {
    struct Range {
        double lower = 0;
        double upper = 0;
        bool operator==(const Range&) const = default;
    };

    Range scaleYRange{0.985, 1.015};
    Range slopeRange{-1, 1};

    // Identity for seed 0. Maps (x, y) to (x, slope·x + scaleY·y + ty): as
    // QTransform(m11 = 1, m12 = slope, m21 = 0, m22 = scaleY, dx = 0, dy = ty).
    QTransform transform(std::uint64_t seed, const QRectF& rect) const;

    bool operator==(const DrawingVariation&) const = default;
};

// The rectangles a mark can use: finite, with positive width and height.
std::vector<QRectF> drawableRects(const std::vector<QRectF>& rects);
// Their union; a null rect when there is none.
QRectF unionOfDrawable(const std::vector<QRectF>& rects);

}  // namespace lumora::markupeffects
