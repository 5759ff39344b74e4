/*
 * Delivers entries to the systemd journal or as lines on a file descriptor. A logger level maps to
 * an entry type, and the type to a word or a syslog priority. journalFields and streamLine build
 * the two output forms; the write methods send them and drop the entry on failure, because they
 * are noexcept. makeSystemLogWriter chooses between the two, and systemLogWriter makes that choice
 * once and keeps the result.
 */
#include "FernhollowLogger/SystemLogWriter.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <ctime>

namespace lumora::fernhollowlogger {

std::optional<SystemLogType> systemLogType(LogLevel level) noexcept {
    switch (level) {
        case LogLevel::critical: return SystemLogType::fault;
        case LogLevel::error:
        // Warnings share the error type, so they reach the journal as LOG_ERR and PRIORITY does
        // not tell the two apart.
        case LogLevel::warning: return SystemLogType::error;
        case LogLevel::info: return SystemLogType::info;
        case LogLevel::debug:
        case LogLevel::trace: return SystemLogType::debug;
        case LogLevel::off: break;
    }
    return std::nullopt;
}

std::string_view toString(SystemLogType type) noexcept {
    switch (type) {
        case SystemLogType::fault: return "fault";
        case SystemLogType::error: return "error";
        case SystemLogType::info: return "info";
        case SystemLogType::debug: return "debug";
    }
    // Reached only by a value outside the enumeration; syslogPriority falls back to debug in the
    // same way.
    return "debug";
}

int syslogPriority(SystemLogType type) noexcept {
    switch (type) {
        case SystemLogType::fault: return LOG_CRIT;
        case SystemLogType::error: return LOG_ERR;
        case SystemLogType::info: return LOG_INFO;
        case SystemLogType::debug: return LOG_DEBUG;
    }
    return LOG_DEBUG;
}

std::vector<std::string> journalFields(const SystemLogEntry& entry) {
    auto field = [](std::string_view name, std::string_view value) {
        std::string text;
        text.reserve(name.size() + 1 + value.size());
        text.append(name).append("=").append(value);
        return text;
    };
    return {
        field("MESSAGE", entry.message),
        field("PRIORITY", std::to_string(syslogPriority(entry.type))),
        field("SYSLOG_IDENTIFIER", "lumora"),
        field("LUMORA_SUBSYSTEM", entry.subsystem),
        field("LUMORA_CATEGORY", entry.category),
    };
}

std::string streamLine(const SystemLogEntry& entry) {
    std::string_view type = toString(entry.type);
    std::string line;
    // The 5 is two spaces, the colon with its space, and the line feed.
    line.reserve(type.size() + entry.subsystem.size() + entry.category.size() + entry.message.size() + 5);
    line.append(type).append(" ").append(entry.subsystem).append(" ").append(entry.category).append(": ");
    line.append(entry.message).append("\n");
    return line;
}

void JournalLogWriter::write(const SystemLogEntry& entry) noexcept {
    try {
        std::vector<std::string> fields = journalFields(entry);
        std::vector<iovec> parts;
        parts.reserve(fields.size());
        // The parts point into the strings of `fields`, which must stay alive and unchanged until
        // the send returns.
        for (auto& text : fields) parts.push_back({text.data(), text.size()});
        // Values may hold line feeds: sd_journal_sendv sends them in the binary-safe form.
        sd_journal_sendv(parts.data(), static_cast<int>(parts.size()));
    } catch (...) {
        // Out of memory: the entry is lost, the caller goes on.
    }
}

void writeWithoutSigpipe(int fd, std::string_view data) noexcept {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t pendingBefore;
    sigpending(&pendingBefore);
    // A SIGPIPE that was pending before belongs to someone else. It does not queue, so ours would
    // merge with it, and taking it back would lose theirs.
    bool wasPending = sigismember(&pendingBefore, SIGPIPE) == 1;
    sigset_t previousMask;
    // While blocked, a SIGPIPE raised by the write stays pending instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previousMask);

    bool brokenPipe = false;
    while (!data.empty()) {
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            brokenPipe = errno == EPIPE;
            break;
        }
        // A write may take only part: of 100 bytes with 60 accepted, the next round sends the
        // other 40.
        data.remove_prefix(static_cast<std::size_t>(written));
    }

    if (brokenPipe && !wasPending) {
        // Take our own SIGPIPE back before the mask is restored.
        timespec noWait{0, 0};
        // The zero timeout makes this a poll, so it returns at once when no signal is pending;
        // only an interruption repeats it.
        while (sigtimedwait(&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    // Restores the caller's mask rather than unblocking SIGPIPE, which the caller may have blocked
    // itself.
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
}

void StreamLogWriter::write(const SystemLogEntry& entry) noexcept {
    try {
        // One write per entry, so lines from several writers do not mix.
        writeWithoutSigpipe(fd_, streamLine(entry));
    } catch (...) {
        // Out of memory: the entry is lost, the caller goes on.
    }
}

bool journalAvailable(const std::string& socketPath) noexcept {
    struct stat info {};
    // The test is for a socket at the path; a missing path or an ordinary file gives false. No
    // connection is tried.
    return ::stat(socketPath.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::shared_ptr<SystemLogWriter> makeSystemLogWriter(const std::string& socketPath, int fallbackFd) {
    if (journalAvailable(socketPath)) return std::make_shared<JournalLogWriter>();
    return std::make_shared<StreamLogWriter>(fallbackFd);
}

std::shared_ptr<SystemLogWriter> systemLogWriter() {
    // Leaked on purpose: providers may write while static objects are destroyed.
    static auto* writer =
        new std::shared_ptr<SystemLogWriter>(makeSystemLogWriter(std::string(kJournalSocketPath), STDERR_FILENO));
    return *writer;
}

}  // namespace lumora::fernhollowlogger
