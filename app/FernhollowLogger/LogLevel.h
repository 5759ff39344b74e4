#pragma once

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

}  // namespace lumora::fernhollowlogger
