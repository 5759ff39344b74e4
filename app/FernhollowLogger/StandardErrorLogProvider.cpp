/*
 * Formats a log record as one timestamped line and writes it to a file descriptor. log drops the
 * off level, takes the current time and hands the finished line to writeWithoutSigpipe.
 * standardErrorLine gets the time as an argument, so its text can be checked against a fixed
 * moment.
 */
#include "FernhollowLogger/StandardErrorLogProvider.h"

#include <cstdio>
#include <ctime>

#include "FernhollowLogger/SystemLogWriter.h"

namespace lumora::fernhollowlogger {

StandardErrorLogProvider::StandardErrorLogProvider(int fd) : fd_(fd) {}

void StandardErrorLogProvider::log(LogLevel level, const std::string& category, const std::string& message) {
    if (level == LogLevel::off) return;
    // One write per record, so lines of several writers do not mix.
    writeWithoutSigpipe(fd_, standardErrorLine(std::chrono::system_clock::now(), level, category, message));
}

std::string standardErrorLine(std::chrono::system_clock::time_point time, LogLevel level, std::string_view category,
                              std::string_view message) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    // localtime_r fills this local struct, so concurrent calls do not share a static buffer.
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[32];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(milliseconds < 0 ? milliseconds + 1000 : milliseconds));

    std::string line;
    // Only an estimate: each escaped line feed takes one byte more than it did in the message, and
    // the string grows when needed.
    line.reserve(length + 5 + 9 + category.size() + message.size() + 4);
    line.append(stamp, length).append(fraction).append(" ");
    line.append(toString(level)).append(" ").append(category).append(": ");
    for (const char c : message) {
        if (c == '\n') {
            line.append("\\n");
        } else {
            line.push_back(c);
        }
    }
    line.push_back('\n');
    return line;
}

}  // namespace lumora::fernhollowlogger
