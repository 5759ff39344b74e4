#pragma once

// The hand-drawn marks of one text layout with their timing. A frame is built
// from the layout's mark fragments: fragments of one occurrence that touch on
// one line become one mark, marks are ordered line by line and left to
// right, and each timed mark starts when the one before it ends. The
// renderer reuses a frame while its fragments, presentation and animation
// still match, so redrawing costs no path work.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <QRectF>

#include "Markup/AnimationPlayer.h"
#include "Markup/ThemePresentation.h"
#include "MarkupEffects/Drawing.h"

class QPainter;

namespace lumora::markup {

using markupeffects::Drawing;

// One run of one line carrying one style reference of one mark rule.
struct DrawingFragment {
    std::int64_t line = 0;  // layout line, from 0
    QRectF rect;            // the run in layout coordinates
    std::string rule;       // "Background", "Selection", "Underline" or "Marker"
    markupstyles::Theme::Style::Reference reference;
    std::uint64_t variation = 0;  // the occurrence's seed, 0 when it has none

    // Rectangles compare exactly (QRectF's own == allows a tolerance).
    bool operator==(const DrawingFragment& other) const noexcept;
};

// Line, the standardized rectangle (−0 as 0), rule, id, key, variation.
std::size_t hashValue(const DrawingFragment& fragment) noexcept;

// One timed mark.
struct DrawingItem {
    Drawing drawing;
    double start = 0;     // seconds on the player's elapsed
    double duration = 0;  // seconds, pause included
    Animation animation = Animation::disabled();
};

class DrawingFrame {
public:
    struct Key {
        std::int64_t line = 0;
        std::string rule;
        std::int64_t id = 0;
        std::uint64_t variation = 0;

        bool operator==(const Key&) const = default;
    };

    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };

    // A mark being assembled.
    struct Group {
        Key key;
        std::size_t insertion = 0;
        std::vector<DrawingFragment> fragments;
        QRectF bounds;  // union of the fragments' rectangles
    };

    DrawingFrame(std::vector<DrawingFragment> fragments, ThemePresentation theme, Animation animation);

    // No fragments, no items, disabled, the empty presentation, duration 0.
    static const DrawingFrame& empty();

    // Fragments, presentation and animation equal; items and duration are
    // not compared (they follow from the three).
    bool matches(const std::vector<DrawingFragment>& fragments, const ThemePresentation& theme,
                 const Animation& animation) const;

    // Draws the items of `layer` in frame order, each at its progress at
    // `elapsed` seconds, or complete when `drawsFully`.
    void draw(Drawing::Layer layer, QPainter& painter, bool drawsFully, double elapsed) const;

    // The ease-in-out of the draw-in: p − 0.8·sin(2πp)/2π for p in 0...1,
    // starting and ending at a fifth of the linear speed.
    static double easedProgress(double linear) noexcept;
    // An item's progress at `elapsed`.
    static double progress(const DrawingItem& item, bool drawsFully, double elapsed) noexcept;

    const std::vector<DrawingFragment>& fragments() const noexcept { return fragments_; }
    const std::vector<DrawingItem>& items() const noexcept { return items_; }
    const Animation& animation() const noexcept { return animation_; }
    const ThemePresentation& theme() const noexcept { return theme_; }
    // Sum of the timed items' durations, in seconds.
    double duration() const noexcept { return duration_; }

    // The marks of `fragments`, in drawing order.
    static std::vector<Group> groups(const std::vector<DrawingFragment>& fragments);

private:
    DrawingFrame() = default;

    std::vector<DrawingFragment> fragments_;
    std::vector<DrawingItem> items_;
    Animation animation_ = Animation::disabled();
    ThemePresentation theme_;
    double duration_ = 0;
};

}  // namespace lumora::markup

template <>
struct std::hash<lumora::markup::DrawingFragment> {
    std::size_t operator()(const lumora::markup::DrawingFragment& fragment) const noexcept {
        return lumora::markup::hashValue(fragment);
    }
};
