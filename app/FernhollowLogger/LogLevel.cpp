/*
 * Converts levels to their names and back. Parsing compares the input with toString's own
 * spellings, so the two directions cannot drift apart.
 */
#include "FernhollowLogger/LogLevel.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace lumora::fernhollowlogger {

namespace {

// The levels that parsing tries: one left out here would still have a name but could not be read
// back.
constexpr std::array<LogLevel, 7> allLevels = {LogLevel::off,  LogLevel::critical, LogLevel::error, LogLevel::warning,
                                               LogLevel::info, LogLevel::debug,    LogLevel::trace};

}  // namespace

std::string_view toString(LogLevel level) noexcept {
    switch (level) {
        case LogLevel::off: return "off";
        case LogLevel::critical: return "critical";
        case LogLevel::error: return "error";
        case LogLevel::warning: return "warning";
        case LogLevel::info: return "info";
        case LogLevel::debug: return "debug";
        case LogLevel::trace: return "trace";
    }
    // Reached only by a value that is no enumerator, such as one cast from an integer.
    return "off";
}

std::optional<LogLevel> logLevelFromString(std::string_view name) noexcept {
    for (const LogLevel level : allLevels) {
        const std::string_view spelled = toString(level);
        // The lengths must match too, so "warn" and an empty name find no level.
        const bool same = std::ranges::equal(name, spelled, [](char a, char b) {
            // Only the input is lowered, so toString's names must stay in lower case. The cast
            // matters because tolower is undefined for negative char values.
            return std::tolower(static_cast<unsigned char>(a)) == b;
        });
        if (same) return level;
    }
    return std::nullopt;
}

}  // namespace lumora::fernhollowlogger
