#pragma once

#include <string>

#include "FernhollowLogger/LogLevel.h"

namespace lumora::fernhollowlogger {

// A destination for log messages. The logging hub calls a provider only from
// its serial delivery queue, one message at a time, so a provider needs no
// lock against the hub. A provider keeps its own failures to itself.
class LogProvider {
public:
    virtual ~LogProvider() = default;
    virtual void log(LogLevel level, const std::string& category, const std::string& message) = 0;
};

}  // namespace lumora::fernhollowlogger
