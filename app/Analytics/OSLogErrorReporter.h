#pragma once

#include "Analytics/ErrorReporting.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::analytics {

// The reporter in use until the bootstrap: writes each error, message and
// warning unchanged, as one error entry, through its logger.
class OSLogErrorReporter final : public ErrorReporting {
public:
    explicit OSLogErrorReporter(fernhollowlogger::Logger logger = fernhollowlogger::Logger("errors"));

    const fernhollowlogger::Logger& logger() const noexcept { return logger_; }

    void report(const std::exception& error) override;
    void report(const std::string& message) override;
    void reportWarning(const std::string& warning) override;

private:
    fernhollowlogger::Logger logger_;
};

}  // namespace lumora::analytics
