/*
 * Checks how the style names in parsed markup become references on runs, and how those references
 * become concrete fonts and colors. The cases send real parser output through expandHighlights()
 * and, where fonts and colors are checked, through applyStyles() after it, both of which change
 * the text in place. They share one theme from presentation(), while appendReference() and
 * markColor() are tried on values made by hand, without parsing.
 */
#include <string>

#include <gtest/gtest.h>

#include "Markup/ThemeApplication.h"
#include "MarkupParser/Parser.h"
#include "MarkupParser/tests/Describe.h"

namespace lumora::markup {
namespace {

using markupparser::AttributedText;
using markupparser::Rules;
using markupparser::testing::describe;
using markupstyles::Theme;

const Theme::Color kBlue{0, 0, 1, 1};
const Theme::Color kRed{1, 0, 0, 1};
const Theme::Font kBig{"serif", 20, Theme::Font::Weight::bold};

// The foreground, font and background tables gain entries on top of the built-in ones, but the
// highlight table is replaced as a whole, so the three highlights listed here are the only ones
// the tests can expand.
ThemePresentation presentation() {
    Theme::Definition definition = Theme::builtInDefinition();
    definition.foreground.emplace("foreground-blue", kBlue);
    definition.foreground.emplace("foreground-red", kRed);
    definition.font.emplace("font-big", kBig);
    definition.background.emplace("background-paper", Theme::Color{1, 1, 0.5, 1});
    // A background entry under a highlight name: highlight-all lists it, yet the expected text for
    // that case holds no reference to it.
    definition.background.emplace("highlight-inner", Theme::Color{0, 0, 0, 1});
    definition.highlight = {
        {"highlight-marker", {"foreground-mark-marker", "mark-marker"}},
        {"highlight-all", {"font-big", "foreground-blue", "background-paper", "mark-selection", "mark-underline",
                           "mark-marker", "highlight-inner"}},
        {"highlight-twice", {"mark-underline", "mark-underline"}},
    };
    return ThemePresentation(Theme(definition));
}

AttributedText parse(std::string_view markup) {
    // Built on the first call and shared by the later ones, so each case costs only a parse.
    static const markupparser::Parser parser;
    return parser.parse(markup);
}

// Expected values are in the notation of describe(): a run with references reads
// [text|Rule=id:name], several references of one rule are joined by +, and a run without any is
// bare text. In the nested case the outer span has id 1 and the inner one id 2, so "b" carries
// both ids under each rule while "a " carries only 1. An unknown highlight leaves its text bare.
TEST(ThemeApplicationTest, ExpandsHighlights) {
    const struct {
        const char* markup;
        const char* expanded;
    } cases[] = {
        {R"(<span class="highlight-marker">abc</span>)", "[abc|Foreground=1:foreground-mark-marker,Marker=1:mark-marker]"},
        {R"(<span class="highlight-nowhere">abc</span> d)", "abc d"},
        // Every prefix rule in one highlight; the nested highlight name is added and removed with it.
        {R"(<span class="highlight-all">a</span>)",
         "[a|Font=1:font-big,Foreground=1:foreground-blue,Background=1:background-paper,Selection=1:mark-selection,"
         "Underline=1:mark-underline,Marker=1:mark-marker]"},
        // A reference already on the run (same id and name) is not added again.
        {R"(<span class="highlight-twice">a</span>)", "[a|Underline=1:mark-underline]"},
        // Two occurrences of one highlight keep their own ids.
        {R"(<span class="highlight-marker">a <span class="highlight-marker">b</span></span>)",
         "[a |Foreground=1:foreground-mark-marker,Marker=1:mark-marker]"
         "[b|Foreground=1:foreground-mark-marker+2:foreground-mark-marker,Marker=1:mark-marker+2:mark-marker]"},
        {R"(<span class="mark-underline">x</span> plain)", "[x|Underline=1:mark-underline] plain"},
        {"no markup at all", "no markup at all"},
    };
    const ThemePresentation themed = presentation();
    for (const auto& c : cases) {
        // Parsed afresh for each case, because the expansion below modifies the text.
        AttributedText text = parse(c.markup);
        expandHighlights(text, themed);
        EXPECT_EQ(describe(text), c.expanded) << c.markup;
    }
}

// Two references are the same only if both id and name agree. The second 3/mark-marker is
// therefore dropped, while 4/mark-marker and 3/other stay, in the order in which they were first
// appended.
TEST(ThemeApplicationTest, AppendReferenceKeepsFirstOccurrences) {
    markupparser::AttributeContainer container;
    appendReference<Rules::Marker::Attribute>(container, 3, "mark-marker");
    appendReference<Rules::Marker::Attribute>(container, 3, "mark-marker");
    appendReference<Rules::Marker::Attribute>(container, 4, "mark-marker");
    appendReference<Rules::Marker::Attribute>(container, 3, "other");
    const auto& references = container.value<Rules::Marker::Attribute>()->references;
    EXPECT_EQ(references, (std::vector<markupparser::Reference>{{3, "mark-marker"}, {4, "mark-marker"}, {3, "other"}}));
}

// When several names of one kind cover a run, the last one the theme knows decides. A name it does
// not know is passed over and does not clear an earlier result: "font-big font-none" still gives
// kBig. For nested spans the inner name counts as the later one, so red wins over blue.
TEST(ThemeApplicationTest, LastResolvingStyleWins) {
    const struct {
        const char* markup;
        std::optional<Theme::Font> font;
        std::optional<Theme::Color> color;
    } cases[] = {
        {R"(<span class="font-none font-big">a</span>)", kBig, std::nullopt},
        {R"(<span class="font-big font-none">a</span>)", kBig, std::nullopt},
        {R"(<span class="foreground-blue"><span class="foreground-red">a</span></span>)", std::nullopt, kRed},
        {R"(<span class="foreground-red foreground-nowhere">a</span>)", std::nullopt, kRed},
        // Styles from an expanded highlight are applied too.
        {R"(<span class="highlight-all">a</span>)", kBig, kBlue},
    };
    const ThemePresentation themed = presentation();
    for (const auto& c : cases) {
        AttributedText text = parse(c.markup);
        // Expansion has to come first: it puts font-big and foreground-blue on the run as
        // references, which applyStyles() then resolves.
        expandHighlights(text, themed);
        applyStyles(text, themed);
        // An assertion rather than an expectation, since runs()[0] below needs a run to exist; a
        // failure ends the whole test, not just this case.
        ASSERT_EQ(text.runs().size(), 1u) << c.markup;
        EXPECT_EQ(text.runs()[0].attributes.font(), c.font) << c.markup;
        EXPECT_EQ(text.runs()[0].attributes.foregroundColor(), c.color) << c.markup;
    }
    // Emphasis carries no style name, so both steps must leave the text exactly equal to the copy
    // taken before them.
    AttributedText plain = parse("plain *text*");
    const AttributedText before = plain;
    expandHighlights(plain, themed);
    applyStyles(plain, themed);
    EXPECT_EQ(plain, before);
}

// For the four mark rules the mark color comes first and the background color second; a foreground
// color is not used. So "both" gives red, "background-only" blue and "foreground-only" nothing.
// Font and Foreground are not mark rules and give no color even for "both", and the lowercase
// "marker" shows that rule names are case-sensitive.
TEST(ThemeApplicationTest, MarkColorOrder) {
    ThemePresentation::Styles styles = {
        {"both", {.background = kBlue, .mark = kRed}},
        {"background-only", {.background = kBlue}},
        {"foreground-only", {.foreground = kRed}},
    };
    const struct {
        const char* rule;
        const char* key;
        std::optional<Theme::Color> color;
    } cases[] = {
        {"Marker", "both", kRed},        {"Background", "both", kRed},
        {"Selection", "background-only", kBlue}, {"Underline", "background-only", kBlue},
        {"Marker", "background-only", kBlue},    {"Marker", "foreground-only", std::nullopt},
        {"Font", "both", std::nullopt},  {"Foreground", "both", std::nullopt},
        {"marker", "both", std::nullopt}, {"Marker", "missing", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(markColor(c.rule, c.key, styles), c.color) << c.rule << " " << c.key;
}

}  // namespace
}  // namespace lumora::markup
