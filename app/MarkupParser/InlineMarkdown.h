#pragma once

// Our inline Markdown reader: inline syntax only, with every space and line
// break kept and block syntax left as literal text. It reads
// - backslash escapes of ASCII punctuation;
// - "*" and "_" emphasis and strong emphasis with CommonMark's delimiter
//   rules, and "~" / "~~" strike-through (opener and closer of equal length);
// - backtick code spans;
// - inline links [text](destination "title") and autolinks <scheme:…>,
//   <address@host>, recorded as written (mailto: before an address);
// - extended-attribute runs ^[text]('name': JSON, …); the seven markup
//   attributes ("font", "foreground", …) become rule values, other names are
//   ignored; an inner run's value for a key replaces the outer one's.
// "[" openers nest at most kMaxBracketDepth deep inside the innermost
// extended-attribute run (or the text), and runs at most kMaxBracketDepth
// deep; deeper openers stay literal.
//
// A parse fails, with InlineMarkdownError, exactly when
// - the list of an extended-attribute run (the text after "^[…](") is not
//   pairs of a name ('quoted', "quoted" or bare) ":" and a JSON value
//   (nested at most platform::kMaxUntrustedJSONDepth deep), separated by
//   "," and closed by ")"; or
// - the value of a markup attribute does not decode as a RuleValue.
// Everything else that does not form syntax stays literal text.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "MarkupParser/AttributedText.h"

namespace lumora::markupparser {

class InlineMarkdownError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kMaxBracketDepth = 32;

// Text that is not valid UTF-8 is decoded lossily first.
AttributedText parseInlineMarkdown(std::string_view text);

// The positions, ascending, of the brackets of `text` that would not pair up
// when it is the text of an extended-attribute run: each "]" that would end
// the run early and each "[" left open or too deep to open. A backslash before
// each makes the run's own "]" the one that ends it, and shows the same text.
std::vector<std::size_t> strayBrackets(std::string_view text);

}  // namespace lumora::markupparser
