/*
 * Turns parsed text into one string that a test can compare with a literal. The text overload
 * walks the runs and asks the container overload for the attributes, which come in a fixed order:
 * intents, link, then rule values.
 */
#pragma once

// A compact text form of attributed text for case tables: plain runs as
// they are, others as "[text|attribute,…]".

#include <string>

#include "MarkupParser/AttributedText.h"

namespace lumora::markupparser::testing {

inline std::string describe(const AttributeContainer& attributes) {
    std::string out;
    // The comma depends on out being non-empty, so the first item gets none.
    const auto add = [&out](const std::string& item) {
        if (!out.empty()) out += ',';
        out += item;
    };
    if (attributes.has(InlineIntent::emphasis)) add("em");
    if (attributes.has(InlineIntent::strong)) add("strong");
    if (attributes.has(InlineIntent::strikethrough)) add("strike");
    if (attributes.has(InlineIntent::code)) add("code");
    if (attributes.link()) add("link=" + *attributes.link());
    std::apply(
        [&](const auto&... values) {
            const auto one = [&]<class Value>(const std::optional<Value>& value, std::string_view name) {
                // A missing value prints nothing, while one with an empty reference list prints as
                // "Font=", which keeps the two apart in a test.
                if (!value) return;
                std::string item(name);
                item += '=';
                for (std::size_t i = 0; i < value->references.size(); ++i) {
                    if (i > 0) item += '+';
                    item += std::to_string(value->references[i].id) + ":" + value->references[i].key;
                }
                add(item);
            };
            std::size_t index = 0;
            // Must follow the order of the tuple from ruleValues(): the comma fold below runs left
            // to right and pairs values with names by index alone.
            constexpr std::string_view names[] = {"Font", "Foreground", "Highlight", "Background",
                                                  "Selection", "Underline", "Marker"};
            (one(values, names[index++]), ...);
        },
        attributes.ruleValues());
    return out;
}

inline std::string describe(const AttributedText& text) {
    std::string out;
    for (const auto& run : text.runs()) {
        const std::string attributes = describe(run.attributes);
        if (attributes.empty()) {
            out += text.text(run);
        } else {
            out += "[" + std::string(text.text(run)) + "|" + attributes + "]";
        }
    }
    return out;
}

}  // namespace lumora::markupparser::testing
