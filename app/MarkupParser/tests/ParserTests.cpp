/*
 * Runs the whole parser from markup to attributed text, so tag handling, strike rewriting and
 * inline reading are tested together. Most expectations are written in the described form. Further
 * tests cover the numbering of references, the plain result when the Markdown fails, limits on
 * nesting, and the way attributed text merges and compares its runs.
 */
#include <functional>

#include <gtest/gtest.h>

#include "MarkupParser/Parser.h"
#include "app/MarkupParser/tests/Describe.h"

namespace lumora::markupparser {
namespace {

using testing::describe;

// Ids follow the order of matching class names, while the described form lists attributes in its
// own order: "mark-marker foreground-mark-marker" numbers Marker 1 and Foreground 2, yet
// Foreground is shown first. A class that matches no rule loses its tag and uses no id. A prefix
// rule needs at least one more character, so "font-" alone sets nothing.
TEST(ParserTest, ParsesMarkupText) {
    const struct {
        const char* input;
        const char* output;
    } cases[] = {
        {"", ""},
        {"Just words.", "Just words."},
        {R"(<span class="nothing">a</span> b)", "a b"},
        {R"(<span class="mark-markerX">a</span><span class="font-">b</span>)", "ab"},
        {R"(<span class="font-title">a</span>)", "[a|Font=1:font-title]"},
        {R"(<span class="mark-marker foreground-mark-marker">word</span> rest)",
         "[word|Foreground=2:foreground-mark-marker,Marker=1:mark-marker] rest"},
        {R"(<span class="mark-underline">a</span> <span class="mark-selection">b</span>)",
         "[a|Underline=1:mark-underline] [b|Selection=2:mark-selection]"},
        {R"(<span class="mark-underline">x **bold**</span>)",
         "[x |Underline=1:mark-underline][bold|strong,Underline=1:mark-underline]"},
        {R"(<span class="highlight-a">o <span class="highlight-b">i</span></span>)",
         "[o |Highlight=1:highlight-a][i|Highlight=1:highlight-a+2:highlight-b]"},
        {R"(<span class="background-x">[a] ] [</span>)", "[[a] ] [|Background=1:background-x]"},
        {"~~**gone**~~", "[gone|strong,strike]"},
        {"Press **Space** to talk", "Press [Space|strong] to talk"},
        {R"(`<span class="mark-marker">x</span>`)", R"([<span class="mark-marker">x</span>|code])"},
        {R"(\<b>x)", "<b>x"},
        // The Markdown fails: the input without its tags, syntax kept, no attributes.
        {R"(**a** <span class="mark-marker">b</span> ^[c](oops) `<i>`)", "**a** b ^[c](oops) `<i>`"},
        {"\xFF<b>x</b>", "\xEF\xBF\xBDx"},
        // The span's text is read as the run's writer judged it: its list never shows.
        {R"(<span class="mark-underline">[``]``</span>)", "[[|Underline=1:mark-underline][]|code,Underline=1:mark-underline]"},
        {R"(<span class="mark-underline">[a](b[)]</span>)",
         "[a|link=b[,Underline=1:mark-underline][]|Underline=1:mark-underline]"},
        {R"(<span class="mark-underline">``[``</span>)", "[[|code,Underline=1:mark-underline]"},
    };
    const Parser parser;
    for (const auto& c : cases) EXPECT_EQ(describe(parser.parse(c.input)), c.output) << c.input;
}

TEST(ParserTest, OpenBracketsBeforeASpanNeverBreakIt) {
    const Parser parser;
    // With 31 open brackets the span's run is the 32nd level, the deepest the inline reader's
    // nesting test allows; 32 and 40 go beyond it, and the result must still look the same.
    for (const int open : {31, 32, 40}) {
        SCOPED_TRACE(open);
        const std::string brackets(static_cast<std::size_t>(open), '[');
        EXPECT_EQ(describe(parser.parse(brackets + R"(<span class="mark-underline">x</span>)")),
                  brackets + "[x|Underline=1:mark-underline]");
    }
}

TEST(ParserTest, IdsStartAgainInEveryCall) {
    const Parser parser;
    // The two spans share a class but get ids 1 and 2, so their values differ and the neighbouring
    // runs stay separate.
    const char* text = R"(<span class="mark-underline">a</span><span class="mark-underline">b</span>)";
    const AttributedText first = parser.parse(text);
    EXPECT_EQ(describe(first), "[a|Underline=1:mark-underline][b|Underline=2:mark-underline]");
    // A counter kept between calls would number the second parse from 3 and break this equality.
    EXPECT_EQ(parser.parse(text), first);
    EXPECT_EQ(std::hash<AttributedText>{}(parser.parse(text)), std::hash<AttributedText>{}(first));
}

TEST(ParserTest, FallbackCarriesNoAttributes) {
    const Parser parser;
    // The list "(1)" has no name and value, which fails the text as a whole. The valid span before
    // it therefore loses its attribute too, and "*x*" keeps its stars.
    const AttributedText text = parser.parse(R"(<span class="mark-marker">*x*</span> ^[y](1))");
    // Stops the test here on a mismatch, because front() below needs a run to exist.
    ASSERT_EQ(text.runs().size(), 1u);
    EXPECT_TRUE(text.runs().front().attributes.empty());
    EXPECT_EQ(text.characters(), "*x* ^[y](1)");
}

// If each of the 10000 levels repeated the references around it, the runs would hold 1 + 2 + … +
// 10000 = 50,005,000 of them; the cap of 32 styled levels leaves 528.
TEST(ParserTest, DeepNestingStaysBounded) {
    std::string text;
    for (int i = 0; i < 10000; ++i) text += R"(<span class="mark-marker">)";
    text += "core";
    for (int i = 0; i < 10000; ++i) text += "</span>";
    const AttributedText parsed = Parser().parse(text);
    EXPECT_EQ(parsed.characters(), "core");
    ASSERT_EQ(parsed.runs().size(), 1u);
    const auto& marker = parsed.runs().front().attributes.value<Rules::Marker::Attribute>();
    ASSERT_TRUE(marker.has_value());
    // The innermost styled run carries one reference per styled level. The inline reader forms
    // nested runs to the same depth of 32, so the two limits should be changed together.
    EXPECT_EQ(marker->references.size(), TagProcessor::kMaxStyledDepth);
}

TEST(AttributedTextTest, MergesEqualNeighboursAndFindsValuesByKeyName) {
    AttributeContainer marked;
    marked.setValue<Rules::Marker::Attribute>(Rules::Marker::Attribute::Value{{{2, "mark-marker"}}});
    marked.setValue<Rules::Foreground::Attribute>(
        Rules::Foreground::Attribute::Value{{{1, "foreground-mark-marker"}}});
    AttributedText pieces;
    pieces.append("a", marked);
    pieces.append("b", marked);
    // Appending empty text must not add a run, or the comparison with whole would fail.
    pieces.append("", AttributeContainer{});
    pieces.append("c", AttributeContainer{});
    AttributedText whole;
    whole.append("ab", marked);
    whole.append("c", AttributeContainer{});
    EXPECT_EQ(pieces, whole);
    EXPECT_EQ(std::hash<AttributedText>{}(pieces), std::hash<AttributedText>{}(whole));
    // "a" and "b" have equal attributes and become one run; "c" is the other.
    EXPECT_EQ(pieces.runs().size(), 2u);
    EXPECT_EQ(pieces.characters(), "abc");
    // Equality covers attributes as well as characters.
    EXPECT_NE(whole, AttributedText("abc"));

    // The result does not follow the order of setting: Marker was set first but holds id 2 and
    // comes after Foreground with id 1.
    EXPECT_EQ(Rules::references(marked),
              (std::vector<Reference>{{1, "foreground-mark-marker"}, {2, "mark-marker"}}));
    EXPECT_TRUE(Rules::references(AttributeContainer{}).empty());
    // Lookup goes by the "Markup." key, so the Markdown name finds nothing, just as a key whose
    // value was not set.
    EXPECT_EQ(marked.references("mark-marker"), nullptr);
    ASSERT_NE(marked.references("Markup.Marker"), nullptr);
    EXPECT_EQ(marked.references("Markup.Marker")->front().id, 2);
    EXPECT_EQ(marked.references("Markup.Selection"), nullptr);
}

}  // namespace
}  // namespace lumora::markupparser
