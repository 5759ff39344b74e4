#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FernhollowLogger/LogLevel.h"

namespace lumora::fernhollowlogger {

// The kinds of entry the system log distinguishes.
enum class SystemLogType { fault, error, info, debug };

// fault for critical, error for error and warning, info for info, debug for
// debug and trace; nothing for `off` (or a value outside the enumeration).
std::optional<SystemLogType> systemLogType(LogLevel level) noexcept;
// "fault", "error", "info", "debug".
std::string_view toString(SystemLogType type) noexcept;
// The syslog priority: LOG_CRIT, LOG_ERR, LOG_INFO, LOG_DEBUG.
int syslogPriority(SystemLogType type) noexcept;

struct SystemLogEntry {
    SystemLogType type;
    std::string_view subsystem;
    std::string_view category;
    std::string_view message;
};

// Where system-log entries end up. Implementations are safe to call from any thread.
class SystemLogWriter {
public:
    virtual ~SystemLogWriter() = default;
    virtual void write(const SystemLogEntry& entry) noexcept = 0;
};

// The systemd journal, through sd_journal_sendv.
class JournalLogWriter final : public SystemLogWriter {
public:
    void write(const SystemLogEntry& entry) noexcept override;
};

// One line per entry on a file descriptor it does not own:
// "<type> <subsystem> <category>: <message>". A reader that went away is ignored.
class StreamLogWriter final : public SystemLogWriter {
public:
    explicit StreamLogWriter(int fd) noexcept : fd_(fd) {}
    void write(const SystemLogEntry& entry) noexcept override;

private:
    int fd_;
};

// Writes all of `data` to `fd` with SIGPIPE held back on this thread: a
// reader that went away (standard error piped into a closed program) must not
// kill the process. Other write errors drop the rest.
void writeWithoutSigpipe(int fd, std::string_view data) noexcept;

// The journal's fields for an entry: MESSAGE, PRIORITY, SYSLOG_IDENTIFIER
// ("lumora"), LUMORA_SUBSYSTEM and LUMORA_CATEGORY, each as "NAME=value".
std::vector<std::string> journalFields(const SystemLogEntry& entry);
// The line StreamLogWriter writes, with its line feed.
std::string streamLine(const SystemLogEntry& entry);

inline constexpr std::string_view kJournalSocketPath = "/run/systemd/journal/socket";

// Whether journald listens on `socketPath`.
bool journalAvailable(const std::string& socketPath = std::string(kJournalSocketPath)) noexcept;

// The journal when journald listens on `socketPath`, otherwise lines on `fallbackFd`.
std::shared_ptr<SystemLogWriter> makeSystemLogWriter(const std::string& socketPath, int fallbackFd);

// The process's writer: the journal, or standard error without journald. Chosen once.
std::shared_ptr<SystemLogWriter> systemLogWriter();

}  // namespace lumora::fernhollowlogger
