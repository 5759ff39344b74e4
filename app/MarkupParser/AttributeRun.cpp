/*
 * Builds the text of one attribute run. Each payload entry is encoded to JSON and joined into a
 * list, then the span text is escaped and wrapped around it. The map's own order fixes the order
 * of the names.
 */
#include "MarkupParser/AttributeRun.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "MarkupParser/InlineMarkdown.h"

namespace lumora::markupparser {

std::string renderRun(std::string_view text, const Payload& payload) {
    std::string elements;
    for (const auto& [name, references] : payload) {
        std::string json;
        try {
            json = platform::encodeJSONText(rulevalue::encode(references));
        } catch (const platform::JSONEncodingError&) {
            // A value that cannot be encoded drops only its own attribute; the others are kept.
            continue;
        }
        if (!elements.empty()) elements += ", ";
        elements += '\'';
        elements += name;
        elements += "': ";
        elements += json;
    }
    // Reached for an empty payload and also when every value failed. The text then stays
    // unescaped, as no run encloses it.
    if (elements.empty()) return std::string(text);
    std::string run = "^[";
    run += escapeBrackets(text);
    run += "](";
    run += elements;
    run += ')';
    return run;
}

std::string escapeBrackets(std::string_view text) {
    // Judged as the Markdown reader will read the run, so both agree on
    // which "]" ends it.
    const std::vector<std::size_t> marked = strayBrackets(text);
    if (marked.empty()) return std::string(text);
    std::string escaped;
    escaped.reserve(text.size() + marked.size());
    std::size_t cursor = 0;
    for (const std::size_t at : marked) {
        // For "a]b" marked at 1, this copies "a", adds the backslash and leaves the cursor on the
        // bracket, so the next copy gives "a\]b". The positions must be ascending.
        escaped.append(text, cursor, at - cursor);
        escaped += '\\';
        cursor = at;
    }
    escaped.append(text, cursor, std::string_view::npos);
    return escaped;
}

}  // namespace lumora::markupparser
