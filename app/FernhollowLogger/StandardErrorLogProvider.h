#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "FernhollowLogger/LogProvider.h"

namespace lumora::fernhollowlogger {

// Writes each message as one line on a file descriptor it does not own
// (standard error unless told otherwise), for a person watching a terminal:
// "2025-06-01 14:03:07.123 warning app-lifecycle: message", local time, the
// logger's own level words. Line feeds inside a message are written as "\n",
// so a record never spans lines. `off` writes nothing.
class StandardErrorLogProvider final : public LogProvider {
public:
    explicit StandardErrorLogProvider(int fd);

    void log(LogLevel level, const std::string& category, const std::string& message) override;

private:
    int fd_;
};

// The line StandardErrorLogProvider writes for a message logged at `time`, with its line feed.
std::string standardErrorLine(std::chrono::system_clock::time_point time, LogLevel level, std::string_view category,
                              std::string_view message);

}  // namespace lumora::fernhollowlogger
