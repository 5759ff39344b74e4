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

// Puts a backslash before every "]" without an opener and every "[" left
// open, so the run's own "]" ends it. Backslashes make the next character
// inert (inside code too); every backtick toggles code, whatever its run.
std::string escapeBrackets(std::string_view text);

}  // namespace lumora::markupparser
