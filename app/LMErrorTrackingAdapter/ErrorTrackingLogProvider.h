#pragma once

#include <string>

#include "FernhollowLogger/LogProvider.h"

namespace lumora::lmerrortrackingadapter {

// Turns log messages into breadcrumbs of the process-wide error-reporting
// client, so a later report shows what was logged before it.
class ErrorTrackingLogProvider : public fernhollowlogger::LogProvider {
public:
    void log(fernhollowlogger::LogLevel level, const std::string& category, const std::string& message) override;
};

}  // namespace lumora::lmerrortrackingadapter
