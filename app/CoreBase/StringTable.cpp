/*
 * Loads a string table from JSON and builds display texts from it. The constructor fills the map
 * once and handles its own errors, so a bad table shows up later as missing keys rather than as an
 * exception. A lookup that finds a template passes it through the placeholder filler; a miss falls
 * back to the arguments or the key.
 */
#include "CoreBase/StringTable.h"

#include <nlohmann/json.hpp>

#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/UntrustedText.h"
#include "Foundation/JSONCoding.h"

namespace lumora::core {
namespace string_table {

const fernhollowlogger::Logger& stringTableLog() {
    static const fernhollowlogger::Logger log("StringTable");
    return log;
}

void appendArgument(std::string& out, const LocalizedArgument& argument) {
    if (const auto* text = std::get_if<std::string>(&argument)) {
        out += *text;
    } else {
        out += std::to_string(std::get<std::int64_t>(argument));
    }
}

// One pass over the template: inserted arguments are never scanned again.
std::string fill(std::string_view format, std::span<const LocalizedArgument> arguments) {
    std::string out;
    out.reserve(format.size());
    for (std::size_t at = 0; at < format.size();) {
        if (format[at] == '{') {
            std::size_t end = at + 1;
            std::size_t index = 0;
            // Reads at most three digits after the brace, which also keeps the index far from
            // overflow.
            while (end < format.size() && end - at <= 3 && format[end] >= '0' && format[end] <= '9') {
                index = index * 10 + static_cast<std::size_t>(format[end] - '0');
                ++end;
            }
            // Placeholders count from 1, so {1} takes arguments[0]. With two arguments, {0}, {3},
            // {} and {1234} fail this test and stay in the text as written.
            if (end > at + 1 && end < format.size() && format[end] == '}' && index >= 1 && index <= arguments.size()) {
                appendArgument(out, arguments[index - 1]);
                at = end + 1;
                continue;
            }
        }
        // Only the one character is copied when a brace opens no placeholder, so scanning resumes
        // right behind it: "{{1}" with the argument "x" gives "{x".
        out += format[at];
        ++at;
    }
    return out;
}

}  // namespace string_table

using string_table::appendArgument;
using string_table::fill;
using string_table::stringTableLog;

StringTable::StringTable(std::string_view json) {
    try {
        const auto object = platform::parseJSON(json);
        if (!object.is_object()) throw std::invalid_argument("not an object");
        for (const auto& [key, value] : object.items()) {
            if (value.is_string()) {
                texts_.emplace(key, value.get<std::string>());
            } else {
                // A value of another type costs only its own entry; the remaining texts are still
                // loaded.
                stringTableLog().error([key] { return "the value of \"" + fernhollowlogger::untrusted(key) + "\" is not a text"; });
            }
        }
    } catch (const std::exception& error) {
        texts_.clear();
        stringTableLog().error([what = std::string(error.what())] { return "unreadable string table: " + what; });
    }
}

const std::string* StringTable::find(std::string_view key) const {
    const auto found = texts_.find(key);
    return found == texts_.end() ? nullptr : &found->second;
}

std::string localized(const StringTable& table, std::string_view key, std::span<const LocalizedArgument> arguments) {
    if (const std::string* text = table.find(key)) return fill(*text, arguments);
    if (arguments.empty()) return std::string(key);
    std::string out;
    for (const auto& argument : arguments) appendArgument(out, argument);
    return out;
}

std::string LocalizedText::resolved() const {
    // Every lookup in this table misses, which sends the text down the missing-key path: the
    // arguments "Ann" and 3 give "Ann3".
    static const StringTable empty("{}");
    return localized(table != nullptr ? *table : empty, key, arguments);
}

}  // namespace lumora::core
