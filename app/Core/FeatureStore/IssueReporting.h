#pragma once

// Reporting a programming fault that the program survives (an operation that
// no one provided, an action that should not arrive): logged at error, and
// handed to the installed handler, through which a running test fails unless
// it expects the issue (testing/IssueTesting.h).

#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumora::core {

struct Issue {
    std::string message;
    std::source_location location;
};

void reportIssue(std::string_view message, std::source_location location = std::source_location::current());

using IssueHandler = std::function<void(const Issue&)>;
// Installs `handler` (may be empty) for the whole process and returns the one before.
IssueHandler setIssueHandler(IssueHandler handler);

// What an operation that was never provided throws after reporting its issue.
class UnimplementedError : public std::runtime_error {
public:
    explicit UnimplementedError(std::string operation)
        : std::runtime_error("unimplemented: " + operation), operation_(std::move(operation)) {}
    const std::string& operation() const noexcept { return operation_; }

private:
    std::string operation_;
};

}  // namespace lumora::core
