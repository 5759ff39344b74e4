/*
 * Checks how the separate tables of a theme merge into one style per name, how a highlight becomes
 * an ordered list of names with their styles, and when two presentations count as equal. Most
 * tests build on makeTheme(), a small theme in which one name sits in two tables and one highlight
 * repeats a name.
 */
#include <gtest/gtest.h>

#include "Markup/ThemePresentation.h"

namespace lumora::markup {
namespace {

using markupstyles::Theme;
using PresentationStyle = ThemePresentation::Style;

const Theme::Color kInk{0.1, 0.2, 0.3, 1};
const Theme::Font kTitle{"serif", 18, Theme::Font::Weight::bold};

Theme makeTheme() {
    Theme::Definition definition;
    definition.foreground = {{"both", kInk}, {"ink", kInk}};
    definition.font = {{"both", kTitle}, {"System", {"System", 12, Theme::Font::Weight::regular}}};
    definition.background = {{"paper", Theme::Color{1, 1, 1, 0.5}}};
    definition.mark = {{"only-mark", {"#FF000080"}}};
    definition.highlight = {{"h", {"ink", "paper", "ink"}}};
    return Theme(definition);
}

// The two lookups report an absent name differently: highlight() gives an empty list, style() a
// null pointer.
TEST(ThemePresentationTest, EmptyThemeGivesTheEmptyPresentation) {
    Theme::Definition none;
    EXPECT_EQ(ThemePresentation(Theme(none)), ThemePresentation());
    EXPECT_TRUE(ThemePresentation().highlight("h").empty());
    EXPECT_EQ(ThemePresentation().style("x"), nullptr);
}

TEST(ThemePresentationTest, OneStylePerNameAcrossTables) {
    const ThemePresentation presentation(makeTheme());
    // The five names are both, ink, System, paper and only-mark; "both" counts once although two
    // tables hold it, and the highlight "h" gets no style of its own.
    EXPECT_EQ(presentation.styles().size(), 5u);
    // The last two hex digits are the alpha: 80 is 128, so it becomes 128/255, about 0.502.
    EXPECT_EQ(*presentation.style("only-mark"), (PresentationStyle{.mark = Theme::Color{1, 0, 0, 128 / 255.0}}));
    EXPECT_EQ(*presentation.style("both"), (PresentationStyle{.foreground = kInk, .font = kTitle}));
    EXPECT_EQ(presentation.style("paper")->background->alpha, 0.5);
    // Families stay as written: "System" is a family name, not the system font.
    EXPECT_EQ(presentation.style("System")->font->family, "System");
    EXPECT_EQ(presentation.style("h"), nullptr);
}

TEST(ThemePresentationTest, HighlightsExpandInOrderWithRepeats) {
    const ThemePresentation presentation(makeTheme());
    const auto& h = presentation.highlight("h");
    // Must hold before the entries are indexed below.
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0], (ThemePresentation::Highlight{"ink", *presentation.style("ink")}));
    EXPECT_EQ(h[1].key, "paper");
    EXPECT_EQ(h[1].style, *presentation.style("paper"));
    EXPECT_EQ(h[2].key, "ink");
    EXPECT_TRUE(presentation.highlight("nowhere").empty());
}

TEST(ThemePresentationTest, EqualThemesGiveEqualPresentations) {
    EXPECT_EQ(ThemePresentation(makeTheme()), ThemePresentation(makeTheme()));
    // Repeats makeTheme() with one change, a blue of 0.30001 instead of 0.3 in "both", so even
    // that small a difference has to make presentations unequal.
    Theme::Definition changed;
    changed.foreground = {{"both", Theme::Color{0.1, 0.2, 0.30001, 1}}, {"ink", kInk}};
    changed.font = {{"both", kTitle}, {"System", {"System", 12, Theme::Font::Weight::regular}}};
    changed.background = {{"paper", Theme::Color{1, 1, 1, 0.5}}};
    changed.mark = {{"only-mark", {"#FF000080"}}};
    changed.highlight = {{"h", {"ink", "paper", "ink"}}};
    EXPECT_NE(ThemePresentation(Theme(changed)), ThemePresentation(makeTheme()));
    EXPECT_EQ(ThemePresentation(Theme::builtInDefault()).styles().size(), 6u);
}

}  // namespace
}  // namespace lumora::markup
