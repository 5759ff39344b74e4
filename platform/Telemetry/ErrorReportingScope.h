#pragma once

// What the error-reporting client attaches to every event: tags, the user
// and the most recent breadcrumbs.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora::platform {

enum class ErrorReportingLevel { debug, info, warning, error, fatal };

// "debug", "info", "warning", "error", "fatal": the wire names.
const char* toString(ErrorReportingLevel level) noexcept;

struct ErrorReportingBreadcrumb {
    ErrorReportingLevel level = ErrorReportingLevel::info;
    std::string category;
    std::string type;
    std::string message;
    // Seconds since the Unix epoch; 0 lets the client stamp it when added.
    double timestamp = 0;

    bool operator==(const ErrorReportingBreadcrumb&) const = default;
};

struct ErrorReportingUser {
    std::string userId;

    bool operator==(const ErrorReportingUser&) const = default;
};

struct ErrorReportingScope {
    // In the order first set; setting a key again replaces its value in place.
    std::vector<std::pair<std::string, std::string>> tags;
    std::optional<ErrorReportingUser> user;
    // Oldest first; the client keeps at most its options' `maxBreadcrumbs`.
    std::deque<ErrorReportingBreadcrumb> breadcrumbs;

    void setTag(std::string key, std::string value);
    void removeTag(std::string_view key);
    std::optional<std::string> tag(std::string_view key) const;

    bool operator==(const ErrorReportingScope&) const = default;
};

}  // namespace lumora::platform
