#pragma once

#include <optional>

#include "Analytics/AnalyticsScreen.h"
#include "Analytics/AnalyticsValue.h"

namespace lumora::analytics {

// Records that a screen was shown. Implementations accept calls from any thread.
class AnalyticsScreenTracking {
public:
    virtual ~AnalyticsScreenTracking() = default;

    virtual void trackScreen(const AnalyticsScreen& screen, const std::optional<AnalyticsProperties>& properties) = 0;
};

}  // namespace lumora::analytics
