/*
 * Turns parsed markup into themed text and gives each occurrence id a seed hashed from the text it
 * covers.
 */
#include "Markup/TextStyling.h"

#include <string>

#include "Markup/ThemeApplication.h"

namespace lumora::markup {

std::uint64_t fnv1a64(std::string_view bytes) noexcept {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char byte : bytes) {
        // Without the unsigned cast, a signed char holding 0xC3 would widen to 0xFFFFFFFFFFFFFFC3
        // and flip the upper bits of the hash too.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ULL;
    }
    return hash;
}

VariationSeeds variationSeeds(const markupparser::AttributedText& styled) {
    std::unordered_map<std::int64_t, std::string> covered;
    for (const auto& run : styled.runs()) {
        const std::string_view text = styled.text(run);
        for (const auto& reference : markupparser::Rules::references(run.attributes)) covered[reference.id] += text;
    }
    VariationSeeds seeds;
    seeds.reserve(covered.size());
    for (const auto& [id, text] : covered) seeds.emplace(id, fnv1a64(text));
    return seeds;
}

TextStyling TextStyling::make(markupparser::AttributedText parsed, const ThemePresentation& presentation) {
    expandHighlights(parsed, presentation);
    applyStyles(parsed, presentation);
    // Seeds come after the expansion, since references made from highlights count too, and before
    // parsed is moved away.
    VariationSeeds seeds = variationSeeds(parsed);
    return TextStyling{std::move(parsed), std::move(seeds)};
}

}  // namespace lumora::markup
