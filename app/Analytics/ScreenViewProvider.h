#pragma once

#include <memory>

#include "Analytics/AnalyticsScreenHistory.h"
#include "Analytics/AnalyticsScreenTracking.h"

namespace lumora::analytics {

// The screen tracker the bootstrap installs: turns each screen into a
// "screen_view" event with "screen_name" and, with history, from the second
// screen on "previous_screen_name", and sends it through the process-wide
// analytics provider held at the moment of the call.
class ScreenViewProvider final : public AnalyticsScreenTracking {
public:
    explicit ScreenViewProvider(bool tracksHistory);

    // Null without history.
    const std::shared_ptr<AnalyticsScreenHistory>& history() const noexcept { return history_; }

    void trackScreen(const AnalyticsScreen& screen, const std::optional<AnalyticsProperties>& properties) override;

private:
    const std::shared_ptr<AnalyticsScreenHistory> history_;
};

}  // namespace lumora::analytics
