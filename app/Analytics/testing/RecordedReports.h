#pragma once

// For tests: an error reporter that keeps what it was given, one line a
// report: "domain code {key=value, ...}" for domain errors, else the text.
// `Scoped` installs one as the process-wide reporter for its lifetime.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Analytics/DomainError.h"
#include "Analytics/ErrorReporter.h"

namespace lumora::analytics::testing {

class RecordedReports final : public ErrorReporting {
public:
    void report(const std::exception& error) override {
        std::string line = error.what();
        if (const auto* domain = dynamic_cast<const DomainError*>(&error)) {
            line = domain->domain() + " " + std::to_string(domain->code()) + " {";
            bool first = true;
            for (const auto& [key, value] : domain->userInfo()) {
                line += (first ? "" : ", ") + key + "=" + value;
                first = false;
            }
            line += "}";
        }
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    void report(const std::string& message) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(message);
    }
    void reportWarning(const std::string& warning) override { report(warning); }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Installs a RecordedReports for its lifetime, then puts the earlier reporter back.
class ScopedRecordedReports {
public:
    ScopedRecordedReports() : previous_(ErrorReporter::current()) { ErrorReporter::setCurrent(reports_); }
    ~ScopedRecordedReports() { ErrorReporter::setCurrent(previous_); }
    ScopedRecordedReports(const ScopedRecordedReports&) = delete;
    ScopedRecordedReports& operator=(const ScopedRecordedReports&) = delete;

    std::vector<std::string> lines() const { return reports_->lines(); }
    const std::shared_ptr<RecordedReports>& reports() const { return reports_; }

private:
    std::shared_ptr<ErrorReporting> previous_;
    std::shared_ptr<RecordedReports> reports_ = std::make_shared<RecordedReports>();
};

}  // namespace lumora::analytics::testing
