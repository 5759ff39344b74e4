/*
 * Keeps no tracker of its own, so an instance made before the bootstrap needs no rebuilding after
 * it.
 */
#include "Analytics/AnalyticsNavigation.h"

#include "Analytics/AnalyticsConfiguration.h"

namespace lumora::analytics {

void AnalyticsNavigation::trackScreen(const AnalyticsScreen& screen,
                                      const std::optional<AnalyticsProperties>& properties) {
    AnalyticsConfiguration::screenTracking()->trackScreen(screen, properties);
}

}  // namespace lumora::analytics
