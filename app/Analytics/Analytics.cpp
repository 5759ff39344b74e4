/*
 * Forwards events and properties to one provider that is settled in the constructor, so later
 * calls do not consult AnalyticsConfiguration again.
 */
#include "Analytics/Analytics.h"

namespace lumora::analytics {

Analytics::Analytics(std::shared_ptr<AnalyticsTracking> provider)
    : provider_(provider ? std::move(provider) : AnalyticsConfiguration::provider()) {}

void Analytics::track(const AnalyticsEvent& event) { provider_->track(event); }

void Analytics::set(const std::string& property, const AnalyticsValue& value) { provider_->set(property, value); }

}  // namespace lumora::analytics
