#pragma once

// Draws a laid-out markup text with its hand-drawn marks: backgrounds under
// the text, markers, lassos and underlines over it. Each draw reads the
// layout's fragments and reuses the surface's accepted frame while it still
// matches; otherwise it builds a new frame and sends it to the surface, which
// plays the draw-in and hands back the accepted frame and the elapsed time.
// A plain value made anew for every paint; it keeps nothing between draws.

#include <memory>
#include <optional>

#include <QMarginsF>

#include "ConcurrencyKit/AsyncStream.h"
#include "Markup/widgets/DrawingFrame.h"
#include "Markup/widgets/StyledLayout.h"

class QPainter;
class QTextLayout;

namespace lumora::markup {

using SharedDrawingFrame = std::shared_ptr<const DrawingFrame>;

struct ComposableTextRenderer {
    // The area around the text's bounds the marks may draw in.
    static constexpr QMarginsF kDisplayPadding{8, 8, 8, 14};  // left, top, right, bottom

    ThemePresentation theme;
    VariationSeeds variations;
    Animation animation = Animation::disabled();
    // Absent until the surface's task has started.
    std::optional<concurrencykit::StreamContinuation<SharedDrawingFrame>> continuation;
    SharedDrawingFrame accepted;
    double elapsed = 0;
    bool drawsFully = false;

    // Draws `layout` (laid out from `text`) and returns the frame it drew.
    SharedDrawingFrame draw(const QTextLayout& layout, const StyledText& text, QPainter& painter) const;
};

}  // namespace lumora::markup
