/*
 * Rewrites the attributes of parsed text run by run so that theme names turn into fonts, colours
 * and drawing rules. Both passes hand a callback to a shared helper that copies each run's
 * container, lets the callback change it and builds a new text from the results. The expansion has
 * to come first, because the font and foreground references it adds are read by the style pass.
 * Mark colours are looked up separately, from the presentation's style map.
 */
#include "Markup/ThemeApplication.h"

#include <vector>

#include "MarkupParser/GraphemeText.h"

namespace lumora::markup {

namespace themeapplication {

using markupparser::AttributeContainer;
using markupparser::AttributedText;
using markupparser::Rules;

// `name` begins with `prefix` and has characters after it, counted as the
// user perceives them: "font-" followed by a combining accent does not begin
// with "font-".
bool hasLongerPrefix(std::string_view name, std::string_view prefix) {
    if (name.size() <= prefix.size() || !name.starts_with(prefix)) return false;
    const markupparser::GraphemeText graphemes{std::string(name)};
    // The prefixes passed in are ASCII, so their byte count is also their character count. "font-"
    // plus a combining accent has five characters, not more than five, and fails. With an "x"
    // after the accent there are six, but the first five include the accent's bytes and so differ
    // from the prefix.
    return graphemes.size() > prefix.size() && graphemes.bytes(0, prefix.size()) == prefix;
}

// Each run's container through `change`, with the runs listed before any
// change; neighbouring runs that end up equal merge.
template <class Change>
void rewriteRuns(AttributedText& text, Change&& change) {
    AttributedText rewritten;
    rewritten.reserveRuns(text.runs().size());
    for (const auto& run : text.runs()) {
        AttributeContainer container = run.attributes;
        change(container);
        // The run's text is still read from the old value here, so that value is replaced only
        // after the loop.
        rewritten.append(text.text(run), container);
    }
    text = std::move(rewritten);
}

}  // namespace themeapplication

void expandHighlights(markupparser::AttributedText& text, const ThemePresentation& presentation) {
    using namespace themeapplication;
    rewriteRuns(text, [&](AttributeContainer& container) {
        const auto& highlight = container.value<Rules::Highlight::Attribute>();
        if (!highlight) return;
        // A copy, since a "highlight-" entry adds to the container's highlight value while this
        // loop runs. What it adds is not visited and goes when the value is cleared below.
        const std::vector<markupparser::Reference> references = highlight->references;
        for (const auto& reference : references) {
            for (const auto& entry : presentation.highlight(reference.key)) {
                const std::string& key = entry.key;
                const std::int64_t id = reference.id;
                if (hasLongerPrefix(key, "font-")) appendReference<Rules::Font::Attribute>(container, id, key);
                if (hasLongerPrefix(key, "foreground-")) appendReference<Rules::Foreground::Attribute>(container, id, key);
                if (hasLongerPrefix(key, "highlight-")) appendReference<Rules::Highlight::Attribute>(container, id, key);
                if (hasLongerPrefix(key, "background-")) appendReference<Rules::Background::Attribute>(container, id, key);
                if (key == "mark-selection") appendReference<Rules::Selection::Attribute>(container, id, key);
                if (key == "mark-underline") appendReference<Rules::Underline::Attribute>(container, id, key);
                if (key == "mark-marker") appendReference<Rules::Marker::Attribute>(container, id, key);
            }
        }
        container.setValue<Rules::Highlight::Attribute>(std::nullopt);
    });
}

void applyStyles(markupparser::AttributedText& text, const ThemePresentation& presentation) {
    using namespace themeapplication;
    rewriteRuns(text, [&](AttributeContainer& container) {
        // Copies: setting the font may move the container's shared values.
        if (const auto fonts = container.value<Rules::Font::Attribute>()) {
            for (const auto& reference : fonts->references) {
                const auto* style = presentation.style(reference.key);
                // A name without a style or font is skipped: if the first reference resolves and
                // the second is unknown, the first font stays.
                if (style && style->font) container.setFont(style->font);
            }
        }
        if (const auto colours = container.value<Rules::Foreground::Attribute>()) {
            for (const auto& reference : colours->references) {
                const auto* style = presentation.style(reference.key);
                if (style && style->foreground) container.setForegroundColor(style->foreground);
            }
        }
    });
}

std::optional<markupstyles::Theme::Color> markColor(std::string_view rule, std::string_view key,
                                                    const ThemePresentation::Styles& styles) {
    // The rule is tested before the key, so "Font" gives none even for a key that has a style.
    if (rule != "Background" && rule != "Selection" && rule != "Underline" && rule != "Marker") return std::nullopt;
    const auto found = styles.find(std::string(key));
    if (found == styles.end()) return std::nullopt;
    return found->second.mark ? found->second.mark : found->second.background;
}

}  // namespace lumora::markup
