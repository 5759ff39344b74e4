/*
 * Turns two environment values and a terminal check into logging settings, and those settings into
 * a list of providers. processLogSettings works on its arguments alone, while environmentSettings
 * makes the getenv and isatty calls. bootstrapProcessLogging reads the environment once, installs
 * the providers, then the level, and then logs the problems found. processLogProviders reads the
 * environment afresh and does not install anything.
 */
#include "FernhollowLogger/ProcessLogging.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/LoggerSystem.h"
#include "FernhollowLogger/OSLogProvider.h"
#include "FernhollowLogger/StandardErrorLogProvider.h"

namespace lumora::fernhollowlogger {

ProcessLogSettings processLogSettings(const char* level, const char* standardError, bool standardErrorIsTerminal) {
    ProcessLogSettings settings;
    // The terminal check is the starting value. "1" or "0" replaces it below; another text such as
    // "yes" keeps it and adds a problem.
    settings.standardError = standardErrorIsTerminal;
    // An empty value counts as unset, so it adds no problem.
    if (level != nullptr && *level != '\0') {
        if (const auto named = logLevelFromString(level)) {
            settings.maxLevel = *named;
        } else {
            settings.problems.push_back(std::string(logLevelVariable) + "=" + level +
                                        " is not a level (error, warning, info, debug); the level stays " +
                                        std::string(toString(settings.maxLevel)));
        }
    }
    if (standardError != nullptr && *standardError != '\0') {
        const std::string_view value = standardError;
        if (value == "1") {
            settings.standardError = true;
        } else if (value == "0") {
            settings.standardError = false;
        } else {
            settings.problems.push_back(std::string(logStandardErrorVariable) + "=" + standardError +
                                        " is neither 1 nor 0 and is ignored");
        }
    }
    return settings;
}

namespace {

ProcessLogSettings environmentSettings(const ProcessLogOutputs& outputs) {
    return processLogSettings(std::getenv(logLevelVariable), std::getenv(logStandardErrorVariable),
                              ::isatty(outputs.standardErrorFd) == 1);
}

// The list is never empty: without a journal, standard error is added even when the settings say
// "0".
LogProviders providersFor(const ProcessLogSettings& settings, const ProcessLogOutputs& outputs) {
    LogProviders providers;
    const bool journal = journalAvailable(outputs.journalSocketPath);
    if (journal) providers.push_back(std::make_shared<OSLogProvider>("com.fernhollow", std::make_shared<JournalLogWriter>()));
    // Without journald, standard error is where the system log would have gone.
    if (settings.standardError || !journal) {
        providers.push_back(std::make_shared<StandardErrorLogProvider>(outputs.standardErrorFd));
    }
    return providers;
}

}  // namespace

LogProviders processLogProviders(const ProcessLogOutputs& outputs) {
    return providersFor(environmentSettings(outputs), outputs);
}

ProcessLogSettings bootstrapProcessLogging(const ProcessLogOutputs& outputs) {
    ProcessLogSettings settings = environmentSettings(outputs);
    LoggerSystem::bootstrap(providersFor(settings, outputs));
    // Has to follow bootstrap, which sets the level back to warning.
    LoggerSystem::setMaxLogLevel(settings.maxLevel);
    const Logger log("logging");
    // The text is built during the call, so capturing by reference is enough.
    for (const std::string& problem : settings.problems) log.warning([&] { return problem; });
    return settings;
}

}  // namespace lumora::fernhollowlogger
