#pragma once

// Styled markup text ready to draw, with one variation seed per occurrence
// id: the hash of the text the occurrence covers, so the hand-drawn marks of
// the same text take the same shape on every redraw.

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "Markup/ThemePresentation.h"
#include "MarkupParser/AttributedText.h"

namespace lumora::markup {

using VariationSeeds = std::unordered_map<std::int64_t, std::uint64_t>;

struct TextStyling {
    markupparser::AttributedText text;  // themed: fonts and colours set, highlights expanded
    VariationSeeds variations;

    // Expands highlights, applies styles, then seeds the result.
    static TextStyling make(markupparser::AttributedText parsed, const ThemePresentation& presentation);

    bool operator==(const TextStyling&) const = default;
};

// 64-bit FNV-1a over the bytes.
std::uint64_t fnv1a64(std::string_view bytes) noexcept;

// Per occurrence id, the FNV-1a hash of the text of every run that carries
// it, in run order, once per reference (a run holding one id under two keys
// counts twice). References are gathered in the keys' scope order.
VariationSeeds variationSeeds(const markupparser::AttributedText& styled);

}  // namespace lumora::markup
