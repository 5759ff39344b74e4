#pragma once

// The text of one Markdown extended-attribute run, the contract between the
// span tag processor (writer) and the markup parser (reader):
//   "^[" span text with unbalanced brackets escaped "](" 'name': JSON, … ")"
// with the names in ascending byte order (scalar order in UTF-8) and each
// value the compact JSON of {"references": [...]}.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "MarkupParser/RuleValue.h"

namespace lumora::markupparser {

// Attribute name → references, outer spans first.
using Payload = std::map<std::string, std::vector<Reference>>;

// An empty payload gives the text unchanged.
std::string renderRun(std::string_view text, const Payload& payload);

// Puts a backslash before every bracket that would keep the run's own "]"
// from ending it, as the Markdown reader sees the text (code spans by the
// length of their backtick runs, link destinations skipped; strayBrackets in
// InlineMarkdown.h): a "]" without an opener, a "[" left open.
std::string escapeBrackets(std::string_view text);

}  // namespace lumora::markupparser
