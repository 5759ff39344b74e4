#include <gtest/gtest.h>

#include "Markup/TextStyling.h"
#include "MarkupParser/Parser.h"

namespace lumora::markup {
namespace {

using markupstyles::Theme;

ThemePresentation stylingPresentation() {
    Theme::Definition definition = Theme::builtInDefinition();
    definition.font.emplace("font-big", Theme::Font{"serif", 20, Theme::Font::Weight::bold});
    definition.highlight = {{"highlight-both", {"font-big", "mark-marker"}}};
    return ThemePresentation(Theme(definition));
}

TEST(TextStylingTest, FNV1aOfKnownTexts) {
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ULL);
}

TEST(TextStylingTest, SeedsHashTheTextEachOccurrenceCovers) {
    static const markupparser::Parser parser;
    const struct {
        const char* markup;
        std::vector<std::pair<std::int64_t, std::string>> covered;
    } cases[] = {
        {"no markup", {}},
        // One span split by emphasis: one seed over all its runs, in order.
        {R"(<span class="mark-marker">ab *cd* ef</span>)", {{1, "ab cd ef"}}},
        // A highlight in two attributes of the same run accumulates its text twice.
        {R"(<span class="highlight-both">abc</span>)", {{1, "abcabc"}}},
        // The outer occurrence covers the nested span's runs too.
        {R"(<span class="mark-underline">x <span class="mark-marker">y</span> z</span>)", {{1, "x y z"}, {2, "y"}}},
    };
    const ThemePresentation presentation = stylingPresentation();
    for (const auto& c : cases) {
        const TextStyling styling = TextStyling::make(parser.parse(c.markup), presentation);
        VariationSeeds expected;
        for (const auto& [id, text] : c.covered) expected.emplace(id, fnv1a64(text));
        EXPECT_EQ(styling.variations, expected) << c.markup;
        EXPECT_EQ(TextStyling::make(parser.parse(c.markup), presentation), styling) << c.markup;
    }
}

}  // namespace
}  // namespace lumora::markup
