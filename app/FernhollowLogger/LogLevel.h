#pragma once

#include <optional>
#include <string_view>

namespace lumora::fernhollowlogger {

// Severity of a message, from the most severe to the least. As a maximum
// level `off` silences everything; a message is never logged with `off`.
enum class LogLevel : int {
    off = 0,
    critical = 1,
    error = 2,
    warning = 3,
    info = 4,
    debug = 5,
    trace = 6,
};

// "off", "critical", "error", "warning", "info", "debug", "trace".
std::string_view toString(LogLevel level) noexcept;
// The level named by `name` as toString spells it, in any letter case.
std::optional<LogLevel> logLevelFromString(std::string_view name) noexcept;

}  // namespace lumora::fernhollowlogger
