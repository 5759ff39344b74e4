#pragma once

// Removes every tag from markup text and turns each span tag that is closed
// and whose class names match a rule into an extended-attribute run. Runs
// nest as spans do; an inner run also carries the references of the styled
// spans around it, outer first. Each matching class name of a span gets the
// next occurrence id (from 1 in every call), shared by all rules it matches.
//
// Spans nested deeper than kMaxStyledDepth styled levels are not styled:
// every inner run repeats the references of all enclosing ones, so deep
// nesting would grow the output quadratically. Their tags are removed as
// usual, their text kept, and their classes spend no ids.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "MarkupParser/AttributeRun.h"
#include "MarkupParser/TagScanner.h"
#include "MarkupParser/TextTransformer.h"

namespace lumora::markupparser {

class TagProcessor final : public TextTransformer {
public:
    static constexpr std::size_t kMaxStyledDepth = 32;

    struct Rule {
        struct Match {
            enum class Kind { exact, prefix };
            Kind kind = Kind::exact;
            std::string text;

            static Match exact(std::string text) { return {Kind::exact, std::move(text)}; }
            // Matches a class name that begins with `text` and is longer.
            static Match prefix(std::string text) { return {Kind::prefix, std::move(text)}; }
            bool matches(std::string_view className) const noexcept;
        };

        Match match;
        std::string attribute;  // the Markdown name the matching class sets
    };

    explicit TagProcessor(std::vector<Rule> rules);

    const std::vector<Rule>& rules() const noexcept { return rules_; }

    std::string transform(const std::string& text) const override;
    // The text with every tag the scanner finds left out.
    std::string stripTags(const std::string& text) const;

    // The class names of a tag: the first class="…", class='…' or class=…
    // anywhere in its attribute text ("class" case-sensitive), split at
    // White_Space characters, empty pieces dropped, duplicates kept.
    static std::vector<std::string> classNames(const TagScanner::Tag& tag);

private:
    std::vector<Rule> rules_;
    TagScanner scanner_;
};

}  // namespace lumora::markupparser
