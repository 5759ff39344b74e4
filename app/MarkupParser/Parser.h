#pragma once

// The one entry point by which character-written text becomes attributed
// text: the emphasis normalizer, then the span tag processor with the
// default rules, then the inline Markdown reader. When the Markdown fails
// (see InlineMarkdown.h for what fails), the result is the input with every
// tag the scanner finds removed and no attributes at all.
//
// A Parser is an immutable value: share one across threads or copy it.
// Every pass is linear in the text, so no text can stall a caller.

#include <memory>
#include <string_view>
#include <vector>

#include "MarkupParser/AttributedText.h"
#include "MarkupParser/TagProcessor.h"
#include "MarkupParser/TextTransformer.h"

namespace lumora::markupparser {

// The seven rules: prefixes "font-", "foreground-", "highlight-",
// "background-" and the exact classes "mark-selection", "mark-underline",
// "mark-marker", each setting the attribute of the same Markdown name.
// Built once per process.
const std::vector<TagProcessor::Rule>& defaultTagRules();

class Parser {
public:
    Parser();

    // Never throws but std::bad_alloc. Text that is not valid UTF-8 is
    // decoded lossily first. Occurrence ids start at 1 in every call.
    AttributedText parse(std::string_view text) const;

    const TagProcessor& tagProcessor() const noexcept { return tagProcessor_; }

private:
    TagProcessor tagProcessor_;
    std::vector<std::shared_ptr<const TextTransformer>> transformers_;
};

}  // namespace lumora::markupparser
