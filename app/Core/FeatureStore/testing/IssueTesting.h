#pragma once

// Issues in tests: once this header is in a test program, an issue reported
// while a test runs fails that test (on whatever thread it was reported),
// unless an ExpectIssue in scope matches it; an ExpectIssue that nothing
// matched fails the test when it goes.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <mutex>
#include <source_location>
#include <string>
#include <vector>

#include "Core/FeatureStore/IssueReporting.h"

namespace lumora::core::testing {

class ExpectIssue;

namespace issue_testing {

struct Expectations {
    std::mutex mutex;
    std::vector<ExpectIssue*> open;
};

inline Expectations& expectations() {
    static Expectations shared;
    return shared;
}

}  // namespace issue_testing

// Expects at least one issue whose message contains `part` while it lives.
class ExpectIssue {
public:
    explicit ExpectIssue(std::string part, std::source_location location = std::source_location::current())
        : part_(std::move(part)), location_(location) {
        auto& shared = issue_testing::expectations();
        std::lock_guard lock(shared.mutex);
        shared.open.push_back(this);
    }
    ExpectIssue(const ExpectIssue&) = delete;
    ExpectIssue& operator=(const ExpectIssue&) = delete;
    ~ExpectIssue() {
        int matched = 0;
        {
            auto& shared = issue_testing::expectations();
            std::lock_guard lock(shared.mutex);
            std::erase(shared.open, this);
            matched = matched_;
        }
        if (matched == 0) {
            ADD_FAILURE_AT(location_.file_name(), static_cast<int>(location_.line()))
                << "expected an issue containing \"" << part_ << "\", none was reported";
        }
    }

    // Under the expectations' lock.
    bool claim(const std::string& message) {
        if (message.find(part_) == std::string::npos) return false;
        ++matched_;
        return true;
    }

private:
    std::string part_;
    std::source_location location_;
    int matched_ = 0;
};

inline void installTestIssueReporting() {
    setIssueHandler([](const Issue& issue) {
        {
            auto& shared = issue_testing::expectations();
            std::lock_guard lock(shared.mutex);
            for (auto it = shared.open.rbegin(); it != shared.open.rend(); ++it) {
                if ((*it)->claim(issue.message)) return;
            }
        }
        if (::testing::UnitTest::GetInstance()->current_test_info() == nullptr) {
            std::cerr << "Issue reported outside a test: " << issue.message << '\n';
            return;
        }
        ADD_FAILURE_AT(issue.location.file_name(), static_cast<int>(issue.location.line()))
            << "Issue reported: " << issue.message;
    });
}

inline const bool testIssueReportingInstalled = (installTestIssueReporting(), true);

}  // namespace lumora::core::testing
