/*
 * Runs text through the transformers in order, each reading the previous one's output, then
 * through the inline Markdown reader; if that throws either caught error, the tags are stripped
 * from the untransformed input and the result has no attributes.
 */
#include "MarkupParser/Parser.h"

#include "Foundation/JSONCoding.h"
#include "Foundation/Utf8.h"
#include "MarkupParser/InlineMarkdown.h"
#include "MarkupParser/MarkdownNormalizer.h"

namespace lumora::markupparser {

const std::vector<TagProcessor::Rule>& defaultTagRules() {
    using Match = TagProcessor::Rule::Match;
    static const std::vector<TagProcessor::Rule> rules{
        {Match::prefix("font-"), std::string(Rules::Font::Attribute::markdownName)},
        {Match::prefix("foreground-"), std::string(Rules::Foreground::Attribute::markdownName)},
        {Match::prefix("highlight-"), std::string(Rules::Highlight::Attribute::markdownName)},
        {Match::prefix("background-"), std::string(Rules::Background::Attribute::markdownName)},
        {Match::exact("mark-selection"), std::string(Rules::Selection::Attribute::markdownName)},
        {Match::exact("mark-underline"), std::string(Rules::Underline::Attribute::markdownName)},
        {Match::exact("mark-marker"), std::string(Rules::Marker::Attribute::markdownName)},
    };
    return rules;
}

// The normalizer must run first: its content may not hold angle brackets, so it has to see the
// tags before the tag processor replaces them. tagProcessor_ is declared before transformers_ and
// so is ready to be copied here.
Parser::Parser()
    : tagProcessor_(defaultTagRules()),
      transformers_{std::make_shared<MarkdownNormalizer>(), std::make_shared<TagProcessor>(tagProcessor_)} {}

AttributedText Parser::parse(std::string_view text) const {
    // The input is copied once (decoded where it is not UTF-8); the fallback
    // reads it from there.
    std::string input = platform::isValidUTF8(text) ? std::string(text) : platform::decodeUTF8Lossy(text);
    std::string transformed;
    for (std::size_t k = 0; k < transformers_.size(); ++k) {
        transformed = transformers_[k]->transform(k == 0 ? input : transformed);
    }
    try {
        return parseInlineMarkdown(transformed);
    } catch (const InlineMarkdownError&) {
    } catch (const platform::DecodingError&) {
    }
    // Reads input, since transformed may already hold rendered runs that would show as literal
    // text.
    return AttributedText(tagProcessor_.stripTags(input));
}

}  // namespace lumora::markupparser
