// A process that sets up its logging as the application does, then logs one
// message per level under the category "probe". The journal's socket path is
// the first argument.

#include <string>

#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/LoggerSystem.h"
#include "FernhollowLogger/ProcessLogging.h"

using namespace lumora::fernhollowlogger;

int main(int argc, char** argv) {
    ProcessLogOutputs outputs;
    if (argc > 1) outputs.journalSocketPath = argv[1];
    bootstrapProcessLogging(outputs);
    const Logger log("probe");
    for (LogLevel level : {LogLevel::trace, LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error,
                           LogLevel::critical}) {
        log.log(level, [&] { return "at " + std::string(toString(level)); });
    }
    LoggerSystem::flush();
    return 0;
}
