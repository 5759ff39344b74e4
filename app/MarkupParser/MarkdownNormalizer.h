#pragma once

// Strike-through wrapped around emphasis («~~**word**~~») becomes emphasis
// wrapped around strike-through («**~~word~~**»), outside code.
//
// The match is that of (~{1,2})(\*{1,3})([^<>*]+)\2\1 over graphemes, found
// left to right without overlap, written as a linear scan: a content run
// holds no "*", so it always ends at its first "*", and a delimiter run that
// is longer than the pattern allows fails there (the search moves on by one
// character, where a shorter tail of the run may match).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "MarkupParser/GraphemeText.h"
#include "MarkupParser/TextTransformer.h"

namespace lumora::markupparser {

class MarkdownNormalizer final : public TextTransformer {
public:
    // One match of the pattern: the tilde run, the asterisk run, the content.
    struct Match {
        std::size_t start = 0;
        std::size_t tildes = 0;
        std::size_t asterisks = 0;
        GraphemeRange content;

        std::size_t end() const noexcept { return content.end + asterisks + tildes; }
        bool operator==(const Match&) const = default;
    };

    // Every match, before the escape and code checks.
    static std::vector<Match> matches(const GraphemeText& text);

    std::string transform(const std::string& text) const override;
};

}  // namespace lumora::markupparser
