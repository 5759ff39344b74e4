/*
 * Runs a separate probe program under chosen environments and compares what reaches its standard
 * error with the expected records. Each case passes through runProbe, which returns the exit
 * status and raw text, and then through records, which checks and strips the time stamps. A
 * separate process is needed because logging is set up once at its start, from its environment,
 * its descriptor 2 and the journal path. The last test calls the line formatter directly.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "FernhollowLogger/LogLevel.h"
#include "FernhollowLogger/StandardErrorLogProvider.h"
#include "LogTestSupport.h"

extern char** environ;

namespace lumora::fernhollowlogger {
namespace {

using testsupport::ListeningSocket;
using testsupport::Pipe;

enum class StandardError { pipe, terminal };

// `status` is the raw value from waitpid. It stays -1 when nothing was started, which does not
// count as a normal exit, so the caller's assertion fails instead of comparing empty output.
struct ProbeRun {
    int status = -1;
    std::string standardError;
};

// Runs the probe with `variables` added to this environment (without its own
// LUMORA_LOG_ variables) and standard error on a pipe or a terminal.
ProbeRun runProbe(const std::map<std::string, std::string>& variables, StandardError where,
                  const std::string& journalSocket) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // 11 is the length of the prefix. Dropping these entries keeps settings in the developer's
        // own shell from changing the expected results.
        if (std::strncmp(*entry, "LUMORA_LOG_", 11) != 0) entries.emplace_back(*entry);
    }
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    std::vector<char*> environment;
    // The pointers refer into the strings of `entries`, so that vector must be complete first:
    // growing it later could move the strings and leave the pointers dangling.
    for (auto& entry : entries) environment.push_back(entry.data());
    environment.push_back(nullptr);

    std::optional<Pipe> pipe;
    int terminal = -1, terminalSide = -1;
    if (where == StandardError::pipe) {
        pipe.emplace();
    } else if (::openpty(&terminal, &terminalSide, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is discarded, so whatever the probe prints there cannot mix with the test's
    // own report.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe ? pipe->writeEnd() : terminalSide, 2);
    std::string program = PROCESS_LOGGING_PROBE;
    std::string socketArgument = journalSocket;
    char* argv[] = {program.data(), socketArgument.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ProbeRun run;
    // The output is read only after the probe has exited, so it has to fit into the kernel's
    // buffer for the pipe or terminal; a few short lines do.
    if (spawned == 0) ::waitpid(pid, &run.status, 0);
    if (pipe) {
        run.standardError = pipe->drain();
    } else {
        ::close(terminalSide);
        // The parent's own copy of the terminal side is closed by now. While it was open, the loop
        // below would wait for more input instead of reaching the end.
        char buffer[4096];
        ssize_t got;
        // After the last writer is gone the terminal reads what is left, then fails with EIO.
        while ((got = ::read(terminal, buffer, sizeof buffer)) > 0) run.standardError.append(buffer, static_cast<std::size_t>(got));
        ::close(terminal);
        // A terminal turns each newline into carriage return plus newline; removing the former
        // makes both kinds of output comparable.
        std::erase(run.standardError, '\r');
    }
    return run;
}

// "level category: message" per line, after checking each line's time stamp.
std::vector<std::string> records(const std::string& text) {
    // The group leaves out the time stamp, which differs on each run, and keeps the rest, for
    // example "warning probe: at warning".
    static const std::regex line(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (\S+ \S+: .*)$)");
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string one = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::smatch match;
        if (std::regex_match(one, match, line)) {
            found.push_back(match[1]);
        } else {
            // A line in another format is kept under a marker rather than skipped, so that it
            // shows up as a mismatch even where no output is expected.
            found.push_back("unreadable: " + one);
        }
        // A last line without a newline still counts as a record. Empty text never enters the loop
        // and gives an empty list.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return found;
}

// Mirrors the probe's message: "error" becomes "error probe: at error".
std::vector<std::string> probeLines(std::initializer_list<std::string_view> levels) {
    std::vector<std::string> lines;
    for (std::string_view level : levels) lines.push_back(std::string(level) + " probe: at " + std::string(level));
    return lines;
}

TEST(ProcessLogging, StandardErrorAndTheLevelFollowTheTerminalAndTheEnvironment) {
    struct Case {
        std::string name;
        std::map<std::string, std::string> variables;
        StandardError where;
        bool journal;
        std::vector<std::string> expected;
    };
    // The probe logs six levels; with the level left at warning, trace, debug and info drop out.
    const auto defaults = probeLines({"warning", "error", "critical"});
    std::vector<std::string> unknownLevel = {
        "warning logging: LUMORA_LOG_LEVEL=loud is not a level (error, warning, info, debug); the level stays warning"};
    // The complaint about the setting comes first, since it is logged during setup, before the
    // probe's own messages.
    unknownLevel.insert(unknownLevel.end(), defaults.begin(), defaults.end());
    // Standard error is used on a terminal or when no journal listens, and LUMORA_LOG_STDERR
    // overrides that either way. So a pipe with a journal stays empty, "1" fills it, and "0"
    // silences even a terminal. An unusable value is reported and the default then applies.
    const std::vector<Case> cases = {
        {"a pipe with the journal", {}, StandardError::pipe, true, {}},
        {"a terminal", {}, StandardError::terminal, true, defaults},
        {"a pipe asked for", {{"LUMORA_LOG_STDERR", "1"}}, StandardError::pipe, true, defaults},
        {"a terminal declined", {{"LUMORA_LOG_STDERR", "0"}}, StandardError::terminal, true, {}},
        {"no journal", {}, StandardError::pipe, false, defaults},
        {"debug", {{"LUMORA_LOG_LEVEL", "debug"}}, StandardError::terminal, true,
         probeLines({"debug", "info", "warning", "error", "critical"})},
        {"info, any case", {{"LUMORA_LOG_LEVEL", "INFO"}, {"LUMORA_LOG_STDERR", "1"}}, StandardError::pipe, true,
         probeLines({"info", "warning", "error", "critical"})},
        {"error", {{"LUMORA_LOG_LEVEL", "error"}}, StandardError::terminal, true, probeLines({"error", "critical"})},
        {"warning", {{"LUMORA_LOG_LEVEL", "warning"}}, StandardError::pipe, false, defaults},
        {"an unknown level", {{"LUMORA_LOG_LEVEL", "loud"}}, StandardError::terminal, true, unknownLevel},
        {"an unknown switch", {{"LUMORA_LOG_STDERR", "yes"}}, StandardError::pipe, false,
         [&] {
             std::vector<std::string> lines = {"warning logging: LUMORA_LOG_STDERR=yes is neither 1 nor 0 and is ignored"};
             lines.insert(lines.end(), defaults.begin(), defaults.end());
             return lines;
         }()},
    };
    ListeningSocket journald;
    // Nothing exists at this path inside the socket's directory, which stands for a machine
    // without a journal.
    const std::string missing = (journald.dir() / "no-journal").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProbeRun run = runProbe(c.variables, c.where, c.journal ? journald.path() : missing);
        ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
        EXPECT_EQ(records(run.standardError), c.expected) << run.standardError;
    }
}

TEST(ProcessLogging, ALineHoldsOneRecordWhateverTheMessage) {
    const auto time = std::chrono::system_clock::now();
    const std::string line = standardErrorLine(time, LogLevel::warning, "url-handler", "two\nlines");
    // An assertion that stops the test, because back() on an empty string is undefined.
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    // The first newline found is also the last character, so the one inside the message was
    // escaped.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(records(line.substr(0, line.size() - 1)),
              std::vector<std::string>{"warning url-handler: two\\nlines"});
}

}  // namespace
}  // namespace lumora::fernhollowlogger
