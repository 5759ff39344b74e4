#pragma once

// The boundary between styled markup text and a text layout: the mark
// fragments (the rectangles hand-drawn marks go around) read back from the
// laid-out runs, and the mark effect a fragment rule names.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <QColor>
#include <QPointF>
#include <QRectF>

#include "Markup/TextStyling.h"
#include "Markup/widgets/DrawingFrame.h"
#include "MarkupParser/MarkupAttributes.h"

namespace lumora::markup {

// The four mark values of a run's characters.
struct MarkValues {
    markupparser::Rules::Background::Attribute::Value background;
    markupparser::Rules::Selection::Attribute::Value selection;
    markupparser::Rules::Underline::Attribute::Value underline;
    markupparser::Rules::Marker::Attribute::Value marker;

    bool operator==(const MarkValues&) const = default;
};

// One run of a laid-out line, cut at the line's ends.
struct TextLayoutRun {
    QPointF origin;  // on the baseline
    double width = 0;
    double ascent = 0;
    double descent = 0;
    MarkValues marks;
};

// What the fragment reader needs of a layout: its lines in order and, within
// each, its runs in order.
class TextLayoutView {
public:
    virtual ~TextLayoutView() = default;
    virtual std::size_t lineCount() const = 0;
    virtual std::vector<TextLayoutRun> runs(std::size_t line) const = 0;
};

namespace rules {

// Per line, per run, per mark rule (Background, Selection, Underline,
// Marker) and per reference in stored order: one fragment spanning the run
// from the top of its ascent to the bottom of its descent. The seed is the
// reference id's, 0 when `variations` has none.
std::vector<DrawingFragment> fragments(const TextLayoutView& layout, const VariationSeeds& variations);

// The effect of a fragment rule name (exact, case-sensitive): "Background",
// "Selection", "Underline" (0.05 s between its strokes), "Marker"; null for
// any other name. The effects keep no state and live for the program.
const markupeffects::DrawingProcessor* effect(std::string_view rule) noexcept;

// That effect's drawing of one mark, or none for an unknown rule.
std::optional<Drawing> drawing(std::string_view rule, const std::vector<QRectF>& rects, const QColor& color,
                               std::uint64_t variation);

}  // namespace rules
}  // namespace lumora::markup
