#pragma once

// How the application process logs: what a person debugging may choose
// through the environment, and the providers that follow from it.

#include <string>
#include <vector>

#include "FernhollowLogger/LogLevel.h"
#include "FernhollowLogger/LoggerSystem.h"
#include "FernhollowLogger/SystemLogWriter.h"

namespace lumora::fernhollowlogger {

// The maximum level by its name (error, warning, info, debug, or another of
// the logger's level words); unset, the hub's default stays.
inline constexpr const char* logLevelVariable = "LUMORA_LOG_LEVEL";
// "1": lines on standard error also when it is not a terminal; "0": none
// while the journal takes the messages.
inline constexpr const char* logStandardErrorVariable = "LUMORA_LOG_STDERR";

struct ProcessLogSettings {
    LogLevel maxLevel = LogLevel::warning;
    bool standardError = false;
    // One text per variable whose value was not understood (and ignored).
    std::vector<std::string> problems;

    bool operator==(const ProcessLogSettings&) const = default;
};

// The settings for the two variables' values (null: unset) and whether
// standard error is a terminal.
ProcessLogSettings processLogSettings(const char* level, const char* standardError, bool standardErrorIsTerminal);

struct ProcessLogOutputs {
    std::string journalSocketPath = std::string(kJournalSocketPath);
    int standardErrorFd = 2;
};

// Installs the process's providers and level from its environment: the
// systemd journal where journald listens, and lines on standard error
// (StandardErrorLogProvider) when the settings ask for them or no journal
// listens. Each problem is logged once, as a warning.
ProcessLogSettings bootstrapProcessLogging(const ProcessLogOutputs& outputs = {});

// The same providers again, for a later hub that passes its messages on to
// them (start-up's error-tracking provider).
LogProviders processLogProviders(const ProcessLogOutputs& outputs = {});

}  // namespace lumora::fernhollowlogger
