/*
 * Keeps a scope's tags as a vector of pairs searched linearly, so the order of first setting
 * survives, and maps levels to their wire names; nothing here locks, so a scope shared between
 * threads needs its caller's synchronisation.
 */
#include "Telemetry/ErrorReportingScope.h"

#include <algorithm>

namespace lumora::platform {

const char* toString(ErrorReportingLevel level) noexcept {
    switch (level) {
        case ErrorReportingLevel::debug: return "debug";
        case ErrorReportingLevel::info: return "info";
        case ErrorReportingLevel::warning: return "warning";
        case ErrorReportingLevel::error: return "error";
        case ErrorReportingLevel::fatal: return "fatal";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "error";
}

void ErrorReportingScope::setTag(std::string key, std::string value) {
    auto it = std::find_if(tags.begin(), tags.end(), [&](const auto& tag) { return tag.first == key; });
    if (it != tags.end()) {
        it->second = std::move(value);
    } else {
        tags.emplace_back(std::move(key), std::move(value));
    }
}

void ErrorReportingScope::removeTag(std::string_view key) {
    std::erase_if(tags, [&](const auto& tag) { return tag.first == key; });
}

std::optional<std::string> ErrorReportingScope::tag(std::string_view key) const {
    auto it = std::find_if(tags.begin(), tags.end(), [&](const auto& tag) { return tag.first == key; });
    if (it == tags.end()) return std::nullopt;
    // A copy, so it stays valid after the tag is changed or removed.
    return it->second;
}

}  // namespace lumora::platform
