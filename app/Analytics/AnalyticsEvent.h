#pragma once

#include <optional>
#include <string>

#include "Analytics/AnalyticsValue.h"

namespace lumora::analytics {

// One named event. An absent parameter map and an empty one are different
// states: providers may treat "no parameters" differently from "none set".
struct AnalyticsEvent {
    std::string name;  // lower snake case, e.g. "sign_out"
    std::optional<AnalyticsProperties> params;

    explicit AnalyticsEvent(std::string name, std::optional<AnalyticsProperties> params = std::nullopt)
        : name(std::move(name)), params(std::move(params)) {}

    bool operator==(const AnalyticsEvent&) const = default;
};

}  // namespace lumora::analytics
