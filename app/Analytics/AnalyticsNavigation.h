#pragma once

#include "Analytics/AnalyticsScreenTracking.h"

namespace lumora::analytics {

// Reports screens to the process-wide screen tracker held at the moment of
// each call. Window-level code without a view to decorate uses it directly.
class AnalyticsNavigation final : public AnalyticsScreenTracking {
public:
    void trackScreen(const AnalyticsScreen& screen, const std::optional<AnalyticsProperties>& properties) override;
};

}  // namespace lumora::analytics
