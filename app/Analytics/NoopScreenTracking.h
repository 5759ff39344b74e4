#pragma once

#include "Analytics/AnalyticsScreenTracking.h"

namespace lumora::analytics {

// The screen tracker until the bootstrap: drops every screen.
class NoopScreenTracking final : public AnalyticsScreenTracking {
public:
    void trackScreen(const AnalyticsScreen&, const std::optional<AnalyticsProperties>&) override {}
};

}  // namespace lumora::analytics
