/*
 * Checks how class names on HTML spans become styled runs of the form ^[text](attributes), and how
 * other tags are stripped. Each expected run is put together by refs, while exampleProcessor
 * supplies the rules that decide which class names count. The table covers nesting, numbering,
 * escaping and malformed tags; the later tests cover the depth limit, class name extraction and
 * plain stripping.
 */
#include <gtest/gtest.h>

#include "MarkupParser/TagProcessor.h"

namespace lumora::markupparser {
namespace {

using Rule = TagProcessor::Rule;

// The run text the processor writes for one name and its references.
std::string refs(std::initializer_list<std::pair<int, const char*>> references) {
    std::string json = R"({"references":[)";
    bool first = true;
    for (const auto& [id, key] : references) {
        if (!first) json += ',';
        first = false;
        // The key goes in unescaped, so it must hold no quotes or backslashes. Several references
        // are joined by commas in the order given, which the comparison with the output depends
        // on.
        json += R"({"id":)" + std::to_string(id) + R"(,"key":")" + key + R"("})";
    }
    return json + "]}";
}

// The prefix rule files a whole class name under "foreground", so "foreground-mark-selection"
// keeps its full text as the key. The bare prefix "foreground-" yields no style.
TagProcessor exampleProcessor() {
    return TagProcessor({
        {Rule::Match::prefix("foreground-"), "foreground"},
        {Rule::Match::exact("mark-selection"), "mark-selection"},
        {Rule::Match::exact("mark-underline"), "mark-underline"},
    });
}

// Ids count matched class names in reading order, so "mark-underline nothing mark-selection" gives
// 1 and 2, and the unmatched name takes no number. An inner run repeats the enclosing references,
// outer first. An unclosed br keeps the span's end tag from pairing, so the text stays plain,
// while a self-closed one does not.
TEST(TagProcessorTest, TransformsSpans) {
    const std::string u1 = "'mark-underline': " + refs({{1, "mark-underline"}});
    const struct {
        std::string input;
        std::string output;
    } cases[] = {
        {"no tags at all", "no tags at all"},
        {"<b>bold</b>", "bold"},
        {"a</span>b", "ab"},
        {R"(<span class="mark-underline">x)", "x"},
        {R"(<span class="mark-underline">x<br>y</span>)", "xy"},
        {R"(<span class="mark-underline">x<br/>y</span>)", "^[xy](" + u1 + ")"},
        {R"(<span class="mark-underline nothing mark-selection">t</span>)",
         "^[t]('mark-selection': " + refs({{2, "mark-selection"}}) + ", " + u1 + ")"},
        {R"(<span class="mark-underline">a</span><span class="mark-underline">b</span>)",
         "^[a](" + u1 + ")^[b]('mark-underline': " + refs({{2, "mark-underline"}}) + ")"},
        {R"(<span class="mark-underline">x <span class="mark-selection">y</span></span>)",
         "^[x ^[y]('mark-selection': " + refs({{2, "mark-selection"}}) + ", " + u1 + ")](" + u1 + ")"},
        {R"(<span class="mark-underline">x <span class='mark-underline'>y</span></span>)",
         "^[x ^[y]('mark-underline': " + refs({{1, "mark-underline"}, {2, "mark-underline"}}) + ")](" + u1 + ")"},
        {R"(<SPAN class="mark-underline">x</SPAN>)", "^[x](" + u1 + ")"},
        {R"(<span CLASS="mark-underline">x</span>)", "x"},
        {R"(<div class="mark-underline">x</div>)", "x"},
        {R"(<span class="foreground-">x</span>)", "x"},
        {R"(<span class="foreground-mark-selection">x</span>)",
         "^[x]('foreground': " + refs({{1, "foreground-mark-selection"}}) + ")"},
        {R"(<span data-class=mark-underline>x</span>)", "^[x](" + u1 + ")"},
        {"<span class=\"\tmark-underline\xE3\x80\x80mark-selection \">x</span>",  // IDEOGRAPHIC SPACE splits
         "^[x]('mark-selection': " + refs({{2, "mark-selection"}}) + ", " + u1 + ")"},
        {R"(<span class="mark-underline">a ] [b</span>)", R"(^[a \] \[b]()" + u1 + ")"},
        {R"(`<span class="mark-underline">x</span>`)", R"(`<span class="mark-underline">x</span>`)"},
        {R"(\<span>)", R"(\<span>)"},
        {"<<span>b>", "<b>"},
        {R"(<span class="mark-underline"><i>x</span></i>)", "x"},  // crossed tags close nothing
    };
    // One processor serves all the cases, so numbering has to restart at 1 with each call to
    // transform; the many cases that expect id 1 would fail otherwise.
    const TagProcessor processor = exampleProcessor();
    for (const auto& c : cases) EXPECT_EQ(processor.transform(c.input), c.output) << c.input;
}

TEST(TagProcessorTest, StylesAtMostThirtyTwoNestedLevels) {
    std::string input;
    for (int level = 0; level < 40; ++level) input += R"(<span class="mark-underline">)";
    // The text sits inside 40 spans, eight more than may be styled.
    input += "x";
    for (int level = 0; level < 40; ++level) input += "</span>";
    const std::string output = exampleProcessor().transform(input);
    // The innermost styled run lists the 32 enclosing references and no more.
    std::size_t runs = 0;
    for (std::size_t at = output.find("^["); at != std::string::npos; at = output.find("^[", at + 1)) ++runs;
    EXPECT_EQ(runs, TagProcessor::kMaxStyledDepth);
    EXPECT_NE(output.find(R"({"id":32,"key":"mark-underline"})"), std::string::npos);
    EXPECT_EQ(output.find(R"({"id":33,)"), std::string::npos);
    // The spans beyond the limit add no wrapper of their own, so the text follows directly after
    // the innermost opener.
    EXPECT_NE(output.find("^[x]("), std::string::npos);
}

TEST(TagProcessorTest, ClassNamesAndStripping) {
    const TagScanner scanner;
    // at(0) throws when the scanner finds no tag, so a malformed sample fails the test instead of
    // passing with an empty list.
    const auto names = [&](const char* tag) { return TagProcessor::classNames(scanner.scan(std::string(tag)).at(0)); };
    EXPECT_EQ(names(R"(<span class="a  b a">)"), (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(names(R"(<span id=x class = 'c'>)"), (std::vector<std::string>{"c"}));
    // The search takes the first "class=" in the attribute text, even one inside another
    // attribute's quoted value, so t wins over c.
    EXPECT_EQ(names(R"(<span title="class='t'" class="c">)"), (std::vector<std::string>{"t"}));
    EXPECT_EQ(names(R"(<span class="">)"), (std::vector<std::string>{}));
    EXPECT_EQ(names("<span>"), (std::vector<std::string>{}));

    const TagProcessor processor = exampleProcessor();
    EXPECT_EQ(processor.stripTags(R"(<span class="mark-underline">a</span> `<b>`)"), "a `<b>`");
    // Text is scanned once: the "<b>" that appears after the removal is not taken for a tag.
    EXPECT_EQ(processor.stripTags("<<span>b>"), "<b>");
    // A byte that is not valid UTF-8 comes out as U+FFFD, whose encoding is EF BF BD.
    EXPECT_EQ(processor.stripTags("\xFF<b>x"), "\xEF\xBF\xBDx");
}

}  // namespace
}  // namespace lumora::markupparser
