#pragma once

#include <mutex>
#include <optional>

#include "Analytics/AnalyticsScreen.h"

namespace lumora::analytics {

// The last screen reported. Reading and replacing it is one step, so two
// screens reported at once each see a consistent previous screen.
class AnalyticsScreenHistory {
public:
    // Stores `screen` as the last one and returns the one it replaced.
    std::optional<AnalyticsScreen> exchangeLast(AnalyticsScreen screen);

    std::optional<AnalyticsScreen> last() const;

private:
    mutable std::mutex mutex_;
    std::optional<AnalyticsScreen> last_;
};

}  // namespace lumora::analytics
