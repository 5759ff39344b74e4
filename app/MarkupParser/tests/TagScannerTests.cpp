/*
 * Runs the tag scanner over short texts and compares every tag found, with its range, lower-cased
 * name, closing and self-closing flags and attribute text. An empty list means that the text holds
 * no tag, as with escaped tags, code spans and malformed attributes.
 */
#include <gtest/gtest.h>

#include "MarkupParser/TagScanner.h"

namespace lumora::markupparser {
namespace {

using Tag = TagScanner::Tag;

// Ranges are half-open and count graphemes, not bytes: the LINE SEPARATOR case has seven bytes but
// ends at 5. Its literal is split because the hexadecimal escape would otherwise swallow the b.
// One backslash hides a tag, while two escape each other and leave it visible.
TEST(TagScannerTest, FindsTags) {
    const struct {
        const char* text;
        std::vector<Tag> tags;
    } cases[] = {
        {R"(<span class="a">x</span>)",
         {{{0, 16}, "span", false, false, R"(class="a")"}, {{17, 24}, "span", true, false, ""}}},
        {"<SPAN>", {{{0, 6}, "span", false, false, ""}}},
        {"<Span-2>", {{{0, 8}, "span-2", false, false, ""}}},
        {"<br/>", {{{0, 5}, "br", false, true, ""}}},
        {"<br />", {{{0, 6}, "br", false, true, ""}}},
        {"</b/>", {{{0, 5}, "b", true, true, ""}}},
        {"< span>", {}},
        {"<1a>", {}},
        {"<!-- note -->", {}},
        {"a < b > c", {}},
        {"\\<span>", {}},
        {"\\\\<span>", {{{2, 8}, "span", false, false, ""}}},
        {"`<span>`", {}},
        {"```\n<span>\n```", {}},
        {"`x <span>", {}},
        {R"(<span title="a > b">)", {{{0, 20}, "span", false, false, R"(title="a > b")"}}},
        {"<span  id=b   class='c' >", {{{0, 25}, "span", false, false, "id=b   class='c'"}}},
        {R"(\<a title="<b>">)", {}},
        {"<a href=x/>", {{{0, 11}, "a", false, false, "href=x/"}}},
        {"<a\ntitle='two\nlines'\n>", {{{0, 22}, "a", false, false, "title='two\nlines'"}}},
        {"<a b=\"open>", {}},
        {"<a b=>", {}},
        {"<a b = c disabled>", {{{0, 18}, "a", false, false, "b = c disabled"}}},
        {"<a\xE2\x80\xA8" "b>", {{{0, 5}, "a", false, false, "b"}}},  // LINE SEPARATOR is white space
        {"<a\xC2\xA0" "b>", {}},                                   // NO-BREAK SPACE is not
        {"<<b>>", {{{1, 4}, "b", false, false, ""}}},
    };
    const TagScanner scanner;
    for (const auto& c : cases) EXPECT_EQ(scanner.scan(std::string(c.text)), c.tags) << c.text;
}

}  // namespace
}  // namespace lumora::markupparser
