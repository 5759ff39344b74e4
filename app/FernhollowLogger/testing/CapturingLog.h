#pragma once

// For tests: a log provider that records what was logged.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "FernhollowLogger/LogProvider.h"
#include "FernhollowLogger/LoggerSystem.h"

namespace lumora::fernhollowlogger::testing {

// A log provider that keeps every message with its level and category. Every
// query first waits until what was logged before it has been delivered.
class CapturingLog : public LogProvider {
public:
    struct Entry {
        LogLevel level;
        std::string category;
        std::string message;

        bool operator==(const Entry&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Entry& entry) {
            return out << "{level " << static_cast<int>(entry.level) << ", " << entry.category << ": " << entry.message
                       << "}";
        }
    };

    void log(LogLevel level, const std::string& category, const std::string& message) override {
        std::lock_guard lock(mutex_);
        entries_.push_back({level, category, message});
    }

    // Every message logged before the call.
    std::vector<Entry> entries() {
        LoggerSystem::flush();
        std::lock_guard lock(mutex_);
        return entries_;
    }

    // Every message logged before the call, as "Category: message".
    std::vector<std::string> lines() {
        std::vector<std::string> lines;
        for (const auto& entry : entries()) lines.push_back(entry.category + ": " + entry.message);
        return lines;
    }

    // How many messages were logged at `level` (of `category`, when given).
    std::size_t count(LogLevel level, std::optional<std::string_view> category = std::nullopt) {
        const auto all = entries();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const Entry& entry) {
            return entry.level == level && (!category || entry.category == *category);
        }));
    }

    // The messages of `category` at `level` logged since they were last taken;
    // the other messages stay.
    std::vector<std::string> take(std::string_view category, LogLevel level) {
        LoggerSystem::flush();
        std::lock_guard lock(mutex_);
        std::vector<std::string> taken;
        std::erase_if(entries_, [&](const Entry& entry) {
            if (entry.category != category || entry.level != level) return false;
            taken.push_back(entry.message);
            return true;
        });
        return taken;
    }

    // Forgets everything logged before the call.
    void clear() {
        LoggerSystem::flush();
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

    // Installs a new capturing log as the only provider, with every level up
    // to `maxLevel` passing.
    static std::shared_ptr<CapturingLog> install(LogLevel maxLevel = LogLevel::trace) {
        auto log = std::make_shared<CapturingLog>();
        LoggerSystem::bootstrap({log});
        LoggerSystem::setMaxLogLevel(maxLevel);
        return log;
    }

private:
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

// Installs a capturing log for a scope, then puts the default providers back.
class ScopedCapturingLog {
public:
    explicit ScopedCapturingLog(LogLevel maxLevel = LogLevel::trace) : log_(CapturingLog::install(maxLevel)) {}
    ~ScopedCapturingLog() { LoggerSystem::bootstrap(LoggerSystem::defaultProviders()); }
    ScopedCapturingLog(const ScopedCapturingLog&) = delete;
    ScopedCapturingLog& operator=(const ScopedCapturingLog&) = delete;

    CapturingLog& operator*() const { return *log_; }
    CapturingLog* operator->() const { return log_.get(); }

private:
    std::shared_ptr<CapturingLog> log_;
};

}  // namespace lumora::fernhollowlogger::testing
