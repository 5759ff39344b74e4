#include "Analytics/ScreenViewProvider.h"

#include "Analytics/AnalyticsConfiguration.h"

namespace lumora::analytics {

ScreenViewProvider::ScreenViewProvider(bool tracksHistory)
    : history_(tracksHistory ? std::make_shared<AnalyticsScreenHistory>() : nullptr) {}

void ScreenViewProvider::trackScreen(const AnalyticsScreen& screen,
                                     const std::optional<AnalyticsProperties>& properties) {
    AnalyticsProperties params = properties.value_or(AnalyticsProperties{});
    // The tracker's own keys win over a caller's values under the same names.
    params.insert_or_assign("screen_name", screen.rawValue);
    if (history_) {
        if (std::optional<AnalyticsScreen> previous = history_->exchangeLast(screen)) {
            params.insert_or_assign("previous_screen_name", previous->rawValue);
        }
    }
    // Sent outside the history's lock: a slow provider never holds up other screens.
    AnalyticsConfiguration::provider()->track(AnalyticsEvent("screen_view", std::move(params)));
}

}  // namespace lumora::analytics
