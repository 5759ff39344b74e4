/*
 * Pins down the written form of attribute runs and the values they carry. The first two tests
 * cover the writer: the order and spacing of the attribute list, and the brackets in the text that
 * need a backslash. The others cover the JSON form, equality and hash of a rule's value, and the
 * two names that each attribute goes by.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "MarkupParser/AttributeRun.h"
#include "MarkupParser/MarkupAttributes.h"

namespace lumora::markupparser {
namespace {

// Attributes are passed out of name order on purpose, since the output must be sorted by name;
// references within an attribute keep the order given. With no attributes the text comes back
// without any "^[".
TEST(AttributeRunTest, RendersSortedCompactRuns) {
    EXPECT_EQ(renderRun("Hi", {}), "Hi");
    EXPECT_EQ(renderRun("Hi", {{"mark-selection", {{1, "mark-selection"}}},
                               {"foreground", {{2, "foreground-mark-selection"}}}}),
              R"(^[Hi]('foreground': {"references":[{"id":2,"key":"foreground-mark-selection"}]}, )"
              R"('mark-selection': {"references":[{"id":1,"key":"mark-selection"}]}))");
    EXPECT_EQ(renderRun("x", {{"highlight", {{1, "highlight-a"}}}, {"background", {{2, "background-b"}}}}),
              R"(^[x]('background': {"references":[{"id":2,"key":"background-b"}]}, )"
              R"('highlight': {"references":[{"id":1,"key":"highlight-a"}]}))");
    // The text passes through bracket escaping, so "a]" becomes "a\]" and its bracket cannot close
    // the run early.
    EXPECT_EQ(renderRun("a]", {{"font", {{1, "font-a"}, {2, "font-b"}}}}),
              R"(^[a\]]('font': {"references":[{"id":1,"key":"font-a"},{"id":2,"key":"font-b"}]}))");
}

TEST(AttributeRunTest, EscapesUnbalancedBrackets) {
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"a [b] c", "a [b] c"},
        {"a ] b", "a \\] b"},
        {"[a", "\\[a"},
        {"]a[", "\\]a\\["},
        {"\\[a", "\\[a"},
        {"\\\\[a", "\\\\\\[a"},
        {"`[`", "`[`"},
        {"`a` ]", "`a` \\]"},
        {"``[``", "``[``"},  // one code span, as the reader matches runs by length
        {"[``]``", "\\[``]``"},
        {"`a``[`", "`a``[`"},  // a longer run inside does not end the span
        {"[a](b[)]", "[a](b[)\\]"},  // a link's destination holds no brackets
        {"[a](<b]>) ]", "[a](<b]>) \\]"},
        {"<http://h/a]> ]", "<http://h/a]> \\]"},
        {"end\\", "end\\"},
        {"x ^[y](z) z", "x ^[y](z) z"},
        {"[[a]", "\\[[a]"},
        {"", ""},
    };
    // Balance depends on order, not on counts: "]a[" has one of each and both get a backslash. One
    // backslash before "[" already escapes it and nothing is added, while two escape each other,
    // so that bracket gets a third. Brackets inside code spans, link destinations and autolinks
    // are no partners for those outside.
    for (const auto& c : cases) EXPECT_EQ(escapeBrackets(c.text), c.escaped) << c.text;
}

TEST(RuleValueTest, JSONEqualityAndHash) {
    using Value = Rules::Marker::Attribute::Value;
    const Value value{{{1, "mark-marker"}, {2, "b"}}};
    const nlohmann::json json = value;
    EXPECT_EQ(platform::encodeJSONText(json), R"({"references":[{"id":1,"key":"mark-marker"},{"id":2,"key":"b"}]})");
    EXPECT_EQ(platform::decodeValue<Value>(json), value);
    // Unknown keys are ignored and an empty list is a valid value, but "references" itself must be
    // present and be an array.
    EXPECT_EQ(platform::decodeValue<Value>(nlohmann::json::parse(R"({"other":1,"references":[]})")), Value{});
    for (const char* bad : {R"({})", R"({"reference":[]})", R"({"references":{}})", R"({"references":[{"id":1}]})",
                            R"([])", R"({"references":[{"id":1.5,"key":"a"}]})"}) {
        EXPECT_THROW(platform::decodeValue<Value>(nlohmann::json::parse(bad)), platform::DecodingError) << bad;
    }
    EXPECT_EQ(std::hash<Value>{}(value), std::hash<Value>{}(Value{{{1, "mark-marker"}, {2, "b"}}}));
    // The order of references counts in the hash, so code that builds a value must keep it stable
    // for equal content to hash alike.
    EXPECT_NE(std::hash<Value>{}(value), std::hash<Value>{}(Value{{{2, "b"}, {1, "mark-marker"}}}));
    EXPECT_NE(value, (Value{{{1, "mark-marker"}}}));
}

// The markdownName is what an attribute list in the text uses, as in 'mark-marker'; the "Markup."
// name is the key for lookups in a container. Changing the first would leave existing lists
// unmatched.
TEST(RuleValueTest, KeyAndMarkdownNames) {
    EXPECT_EQ(Rules::Font::Attribute::name, "Markup.Font");
    EXPECT_EQ(Rules::Font::Attribute::markdownName, "font");
    EXPECT_EQ(Rules::Foreground::Attribute::markdownName, "foreground");
    EXPECT_EQ(Rules::Highlight::Attribute::name, "Markup.Highlight");
    EXPECT_EQ(Rules::Background::Attribute::name, "Markup.Background");
    EXPECT_EQ(Rules::Selection::Attribute::name, "Markup.Selection");
    EXPECT_EQ(Rules::Selection::Attribute::markdownName, "mark-selection");
    EXPECT_EQ(Rules::Underline::Attribute::markdownName, "mark-underline");
    EXPECT_EQ(Rules::Marker::Attribute::name, "Markup.Marker");
    EXPECT_EQ(Rules::Marker::Attribute::markdownName, "mark-marker");
}

}  // namespace
}  // namespace lumora::markupparser
