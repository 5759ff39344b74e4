#pragma once

#include <string>
#include <utility>

#include "FernhollowLogger/LogProvider.h"
#include "FernhollowLogger/LoggerSystem.h"

namespace lumora::lmerrortrackingadapter {

// Turns log messages into breadcrumbs of the process-wide error-reporting
// client, so a later report shows what was logged before it, and passes each
// on to `passOn` (the journal, or standard error), in their order.
class ErrorTrackingLogProvider : public fernhollowlogger::LogProvider {
public:
    explicit ErrorTrackingLogProvider(fernhollowlogger::LogProviders passOn = {}) : passOn_(std::move(passOn)) {}
    void log(fernhollowlogger::LogLevel level, const std::string& category, const std::string& message) override;

private:
    fernhollowlogger::LogProviders passOn_;
};

}  // namespace lumora::lmerrortrackingadapter
