/*
 * Collects log lines as "category: message" in memory, so that a test can search them. install()
 * bootstraps the logging system with a new collector and opens the level to trace; log() then
 * appends and lines() returns a copy, both under one mutex.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FernhollowLogger/LogProvider.h"
#include "FernhollowLogger/LoggerSystem.h"

namespace lumora::platform::testing {

// Everything logged at any level, to check what the store lets out.
class CapturedLog final : public fernhollowlogger::LogProvider {
public:
    static std::shared_ptr<CapturedLog> install() {
        auto log = std::make_shared<CapturedLog>();
        fernhollowlogger::LoggerSystem::bootstrap({log});
        fernhollowlogger::LoggerSystem::setMaxLogLevel(fernhollowlogger::LogLevel::trace);
        return log;
    }

    void log(fernhollowlogger::LogLevel, const std::string& category, const std::string& message) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(category + ": " + message);
    }

    std::vector<std::string> lines() {
        // Flushed before locking: log() needs the same mutex, so lines delivered during the flush
        // could not be added while it is held.
        fernhollowlogger::LoggerSystem::flush();
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace lumora::platform::testing
