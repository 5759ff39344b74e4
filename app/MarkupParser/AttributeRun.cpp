#include "MarkupParser/AttributeRun.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::markupparser {

std::string renderRun(std::string_view text, const Payload& payload) {
    std::string elements;
    for (const auto& [name, references] : payload) {
        std::string json;
        try {
            json = platform::encodeJSONText(rulevalue::encode(references));
        } catch (const platform::JSONEncodingError&) {
            continue;
        }
        if (!elements.empty()) elements += ", ";
        elements += '\'';
        elements += name;
        elements += "': ";
        elements += json;
    }
    if (elements.empty()) return std::string(text);
    std::string run = "^[";
    run += escapeBrackets(text);
    run += "](";
    run += elements;
    run += ')';
    return run;
}

std::string escapeBrackets(std::string_view text) {
    // By scalar, as the Markdown reader sees brackets, backslashes and
    // backticks (all ASCII: UTF-8 continuation bytes never equal them).
    std::vector<std::size_t> marked;
    std::vector<std::size_t> open;
    bool escape = false;
    bool inCode = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (escape) {
            escape = false;
        } else if (c == '\\') {
            escape = true;
        } else if (c == '`') {
            inCode = !inCode;
        } else if (inCode) {
        } else if (c == '[') {
            open.push_back(i);
        } else if (c == ']') {
            if (open.empty()) {
                marked.push_back(i);
            } else {
                open.pop_back();
            }
        }
    }
    marked.insert(marked.end(), open.begin(), open.end());
    if (marked.empty()) return std::string(text);
    std::sort(marked.begin(), marked.end());
    std::string escaped;
    escaped.reserve(text.size() + marked.size());
    std::size_t cursor = 0;
    for (const std::size_t at : marked) {
        escaped.append(text, cursor, at - cursor);
        escaped += '\\';
        cursor = at;
    }
    escaped.append(text, cursor, std::string_view::npos);
    return escaped;
}

}  // namespace lumora::markupparser
