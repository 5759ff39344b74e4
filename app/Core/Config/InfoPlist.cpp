/*
 * Turns the build configuration's JSON text into two maps and answers lookups from them. Parsing
 * puts each key into entries_, with text only for strings, and keeps other values as JSON text in
 * structured_, which stringList() parses again on demand. The compiled-in dictionary goes through
 * the same parser once, at the first call of main().
 */
#include "Core/Config/InfoPlist.h"

#include <nlohmann/json.hpp>

#include "CoreBase/FatalError.h"
#include "Foundation/JSONCoding.h"

namespace lumora::core {

namespace detail {
// Defined in the generated InfoPlistContents.cpp.
std::string_view compiledInfoPlistJSON() noexcept;
}  // namespace detail

std::optional<InfoPlist> InfoPlist::parse(std::string_view jsonText) {
    nlohmann::json object;
    try {
        object = platform::parseJSON(jsonText);
    } catch (const platform::DecodingError&) {
        return std::nullopt;
    }
    if (!object.is_object()) return std::nullopt;
    InfoPlist plist;
    for (const auto& [key, value] : object.items()) {
        // Given {"A":"x","B":["y"]}, entries_ holds A with "x" and B with nothing, and structured_
        // holds B as the text ["y"].
        plist.entries_.emplace(key, value.is_string() ? std::optional(value.get<std::string>()) : std::nullopt);
        if (!value.is_string()) plist.structured_.emplace(key, value.dump());
    }
    return plist;
}

const InfoPlist& InfoPlist::main() {
    static const InfoPlist compiled = [] {
        std::optional<InfoPlist> parsed = parse(detail::compiledInfoPlistJSON());
        // The build checks the flavour file, so this is a broken build rather than bad input.
        if (!parsed) fatalError("The compiled-in build configuration is not a JSON object");
        return std::move(*parsed);
    }();
    return compiled;
}

std::optional<std::string> InfoPlist::string(std::string_view key) const {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return std::nullopt;
    // A present key with a non-string value gives nothing here, just like a missing key;
    // contains() tells the two apart.
    return found->second;
}

bool InfoPlist::contains(std::string_view key) const { return entries_.find(key) != entries_.end(); }

std::vector<std::string> InfoPlist::stringKeys() const {
    std::vector<std::string> keys;
    for (const auto& [key, value] : entries_) {
        if (value) keys.push_back(key);
    }
    return keys;
}

}  // namespace lumora::core

namespace lumora::core {

std::optional<std::vector<std::string>> InfoPlist::stringList(std::initializer_list<std::string_view> path) const {
    if (path.size() == 0) return std::nullopt;
    const auto found = structured_.find(*path.begin());
    if (found == structured_.end()) return std::nullopt;
    // Our own dump of a value that parsed: it always parses again.
    nlohmann::json value = platform::parseJSON(found->second);
    for (auto step = path.begin() + 1; step != path.end(); ++step) {
        if (!value.is_object()) return std::nullopt;
        const auto entry = value.find(*step);
        if (entry == value.end()) return std::nullopt;
        // The copy must come first: entry points into value, so assigning from it directly would
        // read from the tree being replaced.
        nlohmann::json next = *entry;
        value = std::move(next);
    }
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> texts;
    // One non-string element rejects the whole list, while an empty array gives an empty list
    // rather than nothing.
    for (const auto& element : value) {
        if (!element.is_string()) return std::nullopt;
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

}  // namespace lumora::core
