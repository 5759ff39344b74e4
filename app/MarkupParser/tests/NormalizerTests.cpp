/*
 * Covers the text view that the scanners share and the rewriting step built on it. The first two
 * tests fix how text is cut into user-perceived characters, which of them are escaped and which
 * lie in code; the last uses those rules to decide where strike marks may move inside emphasis.
 */
#include <gtest/gtest.h>

#include "MarkupParser/GraphemeText.h"
#include "MarkupParser/MarkdownNormalizer.h"

namespace lumora::markupparser {
namespace {

TEST(GraphemeTextTest, WalksUserPerceivedCharacters) {
    // e + combining acute, a flag (two regional indicators), CR LF, a family
    // emoji joined by ZWJ, and bytes that are not UTF-8.
    const GraphemeText text("ae\xCC\x81\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\r\nb\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7!\xFF");
    // The eight are a, e with its accent, the flag, CR LF, b, the family, "!" and the stray byte.
    ASSERT_EQ(text.size(), 8u);
    EXPECT_EQ(text[0], U'a');
    EXPECT_EQ(text[1], GraphemeText::kCompound);
    EXPECT_EQ(text.firstScalar(1), U'e');
    EXPECT_EQ(text[2], GraphemeText::kCompound);
    EXPECT_EQ(text[3], GraphemeText::kCRLF);
    EXPECT_TRUE(text.isPatternWhitespace(3));
    EXPECT_EQ(text[4], U'b');
    // Indices count characters, not bytes: this one character spans 11 bytes.
    EXPECT_EQ(text.bytes(5, 6), "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    EXPECT_EQ(text[6], U'!');
    EXPECT_EQ(text[7], U'\uFFFD');
    // A prepended mark joins the ASCII digit after it.
    EXPECT_EQ(GraphemeText("\xD8\x80" "1x").size(), 2u);
}

TEST(GraphemeTextTest, EscapesAndCodeRanges) {
    // Three tildes follow one, two and three backslashes, at 1, 5 and 10. Only an odd number
    // escapes, since backslashes pair up from the left.
    const GraphemeText escaped(R"(\~ \\~ \\\~)");
    EXPECT_TRUE(escaped.isEscaped(1));
    EXPECT_FALSE(escaped.isEscaped(5));
    EXPECT_TRUE(escaped.isEscaped(10));
    EXPECT_FALSE(escaped.isEscaped(0));

    const struct {
        const char* text;
        std::vector<GraphemeRange> code;
    } cases[] = {
        {"a `b` c", {{2, 5}}},
        {"``a`b``", {{0, 7}}},
        {"`a ~~**x**~~", {{0, 12}}},
        {"x ```\ny\n``` z", {{2, 11}}},
        {"```open", {{0, 7}}},
        {"`a ```b``` c", {{3, 10}}},  // the pending opener is dropped when a fence starts
        {"\\`a` b", {{3, 6}}},
        {"`a` ``b``", {{0, 3}, {4, 9}}},
        {"plain", {}},
    };
    // Ranges are half-open and include the backticks. An opener without a closer makes code up to
    // the end of the text, and an escaped backtick opens nothing, so in "\`a` b" code starts at 3.
    for (const auto& c : cases) EXPECT_EQ(codeRanges(GraphemeText(c.text)), c.code) << c.text;
    // The empty range {8, 8} overlaps nothing, even inside {5, 9}, and neither do ranges that
    // merely touch, such as {5, 9} after {2, 5}.
    const std::vector<GraphemeRange> code{{2, 5}, {8, 8}};
    EXPECT_TRUE(overlapsCode(code, {4, 6}));
    EXPECT_FALSE(overlapsCode(code, {5, 9}));
    EXPECT_FALSE(overlapsCode(code, {0, 2}));
    EXPECT_FALSE(overlapsCode(code, {3, 3}));
}

// The strike marks trade places with one to three stars. Text between them that holds "<" or a
// further "*", an escaped mark, or a place in code leaves the input as it is.
TEST(MarkdownNormalizerTest, RewritesStrikeAroundEmphasis) {
    const struct {
        const char* input;
        const char* output;
    } cases[] = {
        {"~~**bold**~~", "**~~bold~~**"},
        {"~*it*~", "*~it~*"},
        {"~~***both***~~", "***~~both~~***"},
        {"a ~~**b**~~ c ~~**d**~~", "a **~~b~~** c **~~d~~**"},
        {"~~**two\nlines**~~", "**~~two\nlines~~**"},
        {"~~~**x**~~", "~**~~x~~**"},  // a shorter tail of the tilde run matches
        {"~~**a<b**~~", "~~**a<b**~~"},
        {"~~**a*b**~~", "~~**a*b**~~"},
        {"~~****x****~~", "~~****x****~~"},
        {"~~**x*~~", "~~**x*~~"},
        {"~~**x**~", "~**~x~**"},  // the single closing tilde matches from the second
        {"\\~~**x**~~", "\\~~**x**~~"},
        {"~~**x\\**~~", "~~**x\\**~~"},
        {"\\\\~~**x**~~", "\\\\**~~x~~**"},
        {"`~~**x**~~`", "`~~**x**~~`"},
        {"```\n~~**x**~~\n```", "```\n~~**x**~~\n```"},
        {"`a ~~**x**~~", "`a ~~**x**~~"},
        {"~~**caf\xC3\xA9**~~", "**~~caf\xC3\xA9~~**"},
        {"", ""},
    };
    const MarkdownNormalizer normalizer;
    for (const auto& c : cases) EXPECT_EQ(normalizer.transform(c.input), c.output) << c.input;
}

}  // namespace
}  // namespace lumora::markupparser
