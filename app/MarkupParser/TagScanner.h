#pragma once

// Finds the HTML-like tags of markup text: "<", an optional "/", a name (an
// ASCII letter, then letters, digits and "-"), attributes (white space, a
// name of [A-Za-z_:][A-Za-z0-9:._-]*, optionally "=" and a double-quoted,
// single-quoted or unquoted value), optional white space, an optional "/"
// and ">". White space is space, tab and the vertical whitespace set.
//
// This is the grammar of the tag pattern matched by a linear scan: every
// part of it is forced (a shorter name or value would leave a character the
// next part cannot take), so the first parse that fails means no tag starts
// there. Tags whose "<" is escaped or that overlap code are dropped whole.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "MarkupParser/GraphemeText.h"

namespace lumora::markupparser {

class TagScanner {
public:
    struct Tag {
        GraphemeRange range;    // from "<" to just after ">"
        std::string name;       // ASCII lower-cased
        bool isClosing = false;
        bool isSelfClosing = false;
        std::string attributes;  // trimmed of white space at both ends

        bool operator==(const Tag&) const = default;
    };

    // Every tag, ascending and never overlapping.
    std::vector<Tag> scan(const GraphemeText& text) const;
    std::vector<Tag> scan(const std::string& text) const { return scan(GraphemeText(text)); }

    // The match of the tag pattern at `position`, before the escape and code
    // checks; `attributes` is the untrimmed capture.
    static std::optional<Tag> matchAt(const GraphemeText& text, std::size_t position);
};

// The value after "=" at `position`, shared with the class attribute: a
// double- or single-quoted text (which may span lines and hold "<" and ">")
// or an unquoted run without white space, quotes, "=", "<", ">" or "`".
// Gives the end of the value and the value without its quotes.
struct AttributeValueMatch {
    std::size_t end = 0;
    GraphemeRange value;
};
std::optional<AttributeValueMatch> matchAttributeValue(const GraphemeText& text, std::size_t position);

}  // namespace lumora::markupparser
