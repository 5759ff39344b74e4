/*
 * Rebuilds a JSON tree with converted keys: the walk recurses through objects and arrays and
 * passes each object key to the string converter, while strings, numbers and other leaves are
 * copied unchanged.
 */
#include "Foundation/JSONKeyConversion.h"

#include "Foundation/ASCII.h"

namespace lumora::platform {

std::string convertFromSnakeCase(std::string_view key) {
    const auto first = key.find_first_not_of('_');
    if (first == std::string_view::npos) return std::string(key);
    const auto last = key.find_last_not_of('_');
    // For "_private_key_" first is 1 and last is 11, so inner is "private_key"; the outer
    // underscores are put back around the result.
    const std::string_view inner = key.substr(first, last - first + 1);
    if (inner.find('_') == std::string_view::npos) return std::string(key);

    std::string result(key.substr(0, first));
    result.reserve(key.size());
    bool firstWord = true;
    std::size_t position = 0;
    while (position < inner.size()) {
        const auto end = std::min(inner.find('_', position), inner.size());
        // In "a__b" the stretch between the underscores is empty and adds nothing.
        if (end > position) {
            for (std::size_t i = position; i < end; ++i) {
                const char c = inner[i];
                result += (i == position && !firstWord) ? asciiUppercased(c) : asciiLowercased(c);
            }
            firstWord = false;
        }
        position = end + 1;
    }
    result += key.substr(last + 1);
    return result;
}

nlohmann::json convertingKeysFromSnakeCase(const nlohmann::json& json) {
    if (json.is_object()) {
        nlohmann::json result = nlohmann::json::object();
        for (const auto& [key, value] : json.items()) {
            auto converted = convertFromSnakeCase(key);
            // Keys come in sorted order and 'I' sorts before '_', so of "callId" and "call_id" in
            // one object the value of "callId" stays.
            if (!result.contains(converted)) result.emplace(std::move(converted), convertingKeysFromSnakeCase(value));
        }
        return result;
    }
    if (json.is_array()) {
        nlohmann::json result = nlohmann::json::array();
        for (const auto& element : json) result.push_back(convertingKeysFromSnakeCase(element));
        return result;
    }
    return json;
}

}  // namespace lumora::platform
