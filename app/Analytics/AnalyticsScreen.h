#pragma once

#include <string>

namespace lumora::analytics {

// A screen as reported to analytics, identified by the name that is sent.
// Screens are named constants next to the features that show them.
struct AnalyticsScreen {
    std::string rawValue;

    bool operator==(const AnalyticsScreen&) const = default;
};

}  // namespace lumora::analytics
