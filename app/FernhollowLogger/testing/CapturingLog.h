#pragma once

// For tests: a log provider that records what was logged.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FernhollowLogger/LogProvider.h"
#include "FernhollowLogger/LoggerSystem.h"

namespace lumora::fernhollowlogger::testing {

// A log provider that keeps every line as "Category: message".
class CapturingLog : public LogProvider {
public:
    void log(LogLevel, const std::string& category, const std::string& message) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(category + ": " + message);
    }
    // Every line logged before the call.
    std::vector<std::string> lines() {
        LoggerSystem::flush();
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // Installs a new capturing log as the only provider, with every level passing.
    static std::shared_ptr<CapturingLog> install() {
        auto log = std::make_shared<CapturingLog>();
        LoggerSystem::bootstrap({log});
        LoggerSystem::setMaxLogLevel(LogLevel::trace);
        return log;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace lumora::fernhollowlogger::testing
