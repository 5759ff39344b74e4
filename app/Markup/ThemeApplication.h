#pragma once

// Applying a theme presentation to parsed markup text, in two passes the
// markup view runs in this order: highlight references become the rules
// their entries name (keeping the highlight's occurrence id), then font and
// foreground references set the text's font and colour. Mark and background
// references stay on the text; markColor gives the colour they draw in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Markup/ThemePresentation.h"
#include "MarkupParser/AttributedText.h"

namespace lumora::markup {

// Adds {id, name} at the end of the container's value under Key unless an
// equal reference is already there (an absent value counts as empty).
template <class Key>
void appendReference(markupparser::AttributeContainer& container, std::int64_t id, std::string_view name) {
    auto value = container.value<Key>().value_or(typename Key::Value{});
    for (const auto& reference : value.references) {
        if (reference.id == id && reference.key == name) return;
    }
    value.references.push_back(markupparser::Reference{id, std::string(name)});
    container.setValue<Key>(std::move(value));
}

// Replaces every highlight reference by the references its entries make
// ("font-…", "foreground-…", "background-…", the three mark names), then
// drops the highlight value. Highlights do not nest.
void expandHighlights(markupparser::AttributedText& text, const ThemePresentation& presentation);

// Sets each run's font and foreground colour from its font and foreground
// references, in order; a later reference that resolves wins.
void applyStyles(markupparser::AttributedText& text, const ThemePresentation& presentation);

// The colour a mark of `rule` ("Background", "Selection", "Underline",
// "Marker") draws in for the entry `key`: the entry's mark colour, else its
// background colour. None for other rule names and unknown entries.
std::optional<markupstyles::Theme::Color> markColor(std::string_view rule, std::string_view key,
                                                    const ThemePresentation::Styles& styles);

}  // namespace lumora::markup
