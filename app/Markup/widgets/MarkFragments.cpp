/*
 * Reads laid-out runs back into mark fragments, and finds the effect that draws the marks of a
 * given rule. Both halves depend on the same four rule names, which must be spelled alike in
 * fragments() and effect().
 */
#include "Markup/widgets/MarkFragments.h"

#include "MarkupEffects/MarkEffects.h"

namespace lumora::markup::rules {
namespace {

// Emits one fragment per reference, so a run under ids 1 and 2 of the same rule gives two
// fragments with the same rectangle, each with the seed of its own id.
void append(std::vector<DrawingFragment>& out, std::int64_t line, const QRectF& rect, std::string_view rule,
            const std::vector<markupparser::Reference>& references, const VariationSeeds& variations) {
    for (const markupparser::Reference& reference : references) {
        const auto seed = variations.find(reference.id);
        out.push_back(DrawingFragment{line, rect, std::string(rule), reference,
                                      seed == variations.end() ? 0 : seed->second});
    }
}

}  // namespace

std::vector<DrawingFragment> fragments(const TextLayoutView& layout, const VariationSeeds& variations) {
    std::vector<DrawingFragment> out;
    const std::size_t lines = layout.lineCount();
    for (std::size_t index = 0; index < lines; ++index) {
        const auto line = static_cast<std::int64_t>(index);
        for (const TextLayoutRun& run : layout.runs(index)) {
            // The origin is on the baseline and y grows downwards: with a baseline at 20, an
            // ascent of 12 and a descent of 4, the rectangle starts at 8 and is 16 high.
            const QRectF rect(run.origin.x(), run.origin.y() - run.ascent, run.width, run.ascent + run.descent);
            append(out, line, rect, "Background", run.marks.background.references, variations);
            append(out, line, rect, "Selection", run.marks.selection.references, variations);
            append(out, line, rect, "Underline", run.marks.underline.references, variations);
            append(out, line, rect, "Marker", run.marks.marker.references, variations);
        }
    }
    return out;
}

// The effects are built on the first call and then shared, so callers may keep the pointer but do
// not own it.
const markupeffects::DrawingProcessor* effect(std::string_view rule) noexcept {
    static const markupeffects::BackgroundEffect background;
    static const markupeffects::SelectionEffect selection;
    // The lambda lets one setting be changed before the object becomes const.
    static const markupeffects::UnderlineEffect underline = [] {
        markupeffects::UnderlineEffect effect;
        effect.animation.strokeDelay = 0.05;
        return effect;
    }();
    static const markupeffects::MarkerEffect marker;
    if (rule == "Background") return &background;
    if (rule == "Selection") return &selection;
    if (rule == "Underline") return &underline;
    if (rule == "Marker") return &marker;
    return nullptr;
}

// Goes through the same lookup as effect(), so an unknown rule ends in an empty optional instead
// of a null dereference.
std::optional<Drawing> drawing(std::string_view rule, const std::vector<QRectF>& rects, const QColor& color,
                               std::uint64_t variation) {
    const markupeffects::DrawingProcessor* processor = effect(rule);
    if (processor == nullptr) return std::nullopt;
    return processor->makeDrawing(rects, color, variation);
}

}  // namespace lumora::markup::rules
