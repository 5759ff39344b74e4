/*
 * Checks the inline Markdown reader on its own, without the tag and normalizer steps. A table
 * compares the described result for emphasis, code, links and attribute runs; malformed links stay
 * literal, whereas malformed attribute lists must throw. The last test fixes how deep runs may
 * nest.
 */
#include <gtest/gtest.h>

#include "MarkupParser/InlineMarkdown.h"
#include "app/MarkupParser/tests/Describe.h"

namespace lumora::markupparser {
namespace {

using testing::describe;

// Some rows show partial matches: in "**a*" the closer uses up one of the two opening stars and
// the other stays as text, while "~~a~" stays whole because tilde runs must be equally long. Block
// syntax such as "# title" is left as text. In the nested run the inner value 1:u+2:v replaces the
// outer 1:u instead of being added to it, so an inner run has to repeat the references around it.
TEST(InlineMarkdownTest, ReadsInlineSyntax) {
    const struct {
        const char* input;
        const char* output;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"*a*", "[a|em]"},
        {"_a_", "[a|em]"},
        {"**a**", "[a|strong]"},
        {"__a__", "[a|strong]"},
        {"***a***", "[a|em,strong]"},
        {"**a*", "*[a|em]"},
        {"*a **b** c*", "[a |em][b|em,strong][ c|em]"},
        {"a * b *", "a * b *"},
        {"snake_case_name", "snake_case_name"},
        {"2*3*4", "2[3|em]4"},
        {"*(*a*)*", "[(a)|em]"},
        {"~a~ ~~b~~", "[a|strike] [b|strike]"},
        {"~~a~", "~~a~"},
        {"~~~a~~~", "~~~a~~~"},
        {"**~~a~~**", "[a|strong,strike]"},
        {"\\*not\\*", "*not*"},
        {"\\a \\\\", "\\a \\"},
        {"`code *x*`", "[code *x*|code]"},
        {"`` a ` b ``", "[a ` b|code]"},
        {"` a `", "[a|code]"},
        {"`open", "`open"},
        {"*a `*` b*", "[a |em][*|em,code][ b|em]"},
        {"[a](http://x.y/z)", "[a|link=http://x.y/z]"},
        {"[*a*](u \"title\")", "[a|em,link=u]"},
        {"[a](<u v>)", "[a|link=u v]"},
        {"[a](u\\)v)", "[a|link=u)v]"},
        {"[a](f(x))", "[a|link=f(x)]"},
        {"[a](b c)", "[a](b c)"},
        {"[a] (b)", "[a] (b)"},
        {"[a", "[a"},
        {"a]", "a]"},
        {"[[a](b)](c)", "[[a|link=b]](c)"},
        {"<http://a.b/c>", "[http://a.b/c|link=http://a.b/c]"},
        {"<me@example.com>", "[me@example.com|link=mailto:me@example.com]"},
        {"<nope>", "<nope>"},
        {"# title\n- item\n> quote", "# title\n- item\n> quote"},
        {"  two  spaces\n\nkept  ", "  two  spaces\n\nkept  "},
        {"^[x]('mark-marker': {\"references\":[{\"id\":1,\"key\":\"mark-marker\"}]})", "[x|Marker=1:mark-marker]"},
        {"^[x](\"font\": {\"references\":[]}, other: [1, {\"a\": \")\"}], 'n': null,)", "[x|Font=]"},
        {"^[x]()", "x"},
        {"^[**b**]('foreground': {\"references\":[{\"id\":2,\"key\":\"foreground-a\"}]})",
         "[b|strong,Foreground=2:foreground-a]"},
        {"^[a ^[b]('mark-underline': {\"references\":[{\"id\":1,\"key\":\"u\"},{\"id\":2,\"key\":\"v\"}]})]"
         "('mark-underline': {\"references\":[{\"id\":1,\"key\":\"u\"}]})",
         "[a |Underline=1:u][b|Underline=1:u+2:v]"},
        {"^[a \\] b](font: {\"references\":[]})", "[a ] b|Font=]"},
        {"^[x] y", "^[x] y"},
        {"a^b", "a^b"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(parseInlineMarkdown(c.input)), c.output) << c.input;
}

// Once "^[x](" opens a list, a mistake in it fails the whole text. That holds for names no rule
// knows, whose values must still be valid JSON, and for known names whose JSON has the wrong
// shape, such as an id given as a string.
TEST(InlineMarkdownTest, FailsOnBadAttributeLists) {
    for (const char* bad : {
             "^[x](font)",
             "^[x](font: )",
             "^[x]('font' {\"references\":[]})",
             "^[x]('font': {\"references\":[]}",
             "^[x]('font': {\"references\":[]} 'b': 1)",
             "^[x]('other': {bad json})",
             "^[x]('other': nul)",
             "^[x]('font: 1)",
             "^[x]('font': {\"reference\":[]})",
             "^[x]('mark-marker': {\"references\":[{\"id\":\"1\",\"key\":\"k\"}]})",
             "^[x]('foreground': [])",
         }) {
        EXPECT_THROW(parseInlineMarkdown(bad), InlineMarkdownError) << bad;
    }
    // Nesting beyond the JSON reader's bound is a failure too.
    EXPECT_THROW(parseInlineMarkdown("^[x]('other': " + std::string(300, '[') + std::string(300, ']') + ")"),
                 InlineMarkdownError);
}

TEST(InlineMarkdownTest, BracketsNestAtMostThirtyTwoDeep) {
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += "^[";
    deep += "x";
    for (int i = 0; i < 40; ++i) deep += "]('mark-marker': {\"references\":[]})";
    // The outer 32 runs form; the 8 innermost openers stay literal and their
    // closers leave the attribute text behind as literal text.
    std::string inner;
    std::string tail;
    // 40 openers less the 32 that form leave 8. The first 32 closers go to the formed runs, so the
    // leftover lists stand at the end, outside the styled text.
    for (int i = 0; i < 8; ++i) {
        inner += "^[";
        tail += "]('mark-marker': {\"references\":[]})";
    }
    // The 32 nested runs carry the same empty value, so they show as a single piece.
    EXPECT_EQ(describe(parseInlineMarkdown(deep)), "[" + inner + "x|Marker=]" + tail);
}

}  // namespace
}  // namespace lumora::markupparser
