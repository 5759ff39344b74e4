/*
 * Holds two process-wide slots, one for the provider and one for screen tracking, and routes the
 * static functions through them. Each starts with a default, so calls made before bootstrap have a
 * target.
 */
#include "Analytics/AnalyticsConfiguration.h"

#include "Analytics/AnalyticsOSLogProvider.h"
#include "Analytics/NoopScreenTracking.h"
#include "Analytics/ServiceSlot.h"

namespace lumora::analytics {

namespace {

ServiceSlot<AnalyticsProvider>& providerSlot() {
    // Created on first use and never deleted, so code that runs during static destruction can
    // still reach it.
    static auto* const slot = new ServiceSlot<AnalyticsProvider>(std::make_shared<AnalyticsOSLogProvider>());
    return *slot;
}

ServiceSlot<AnalyticsScreenTracking>& screenTrackingSlot() {
    static auto* const slot = new ServiceSlot<AnalyticsScreenTracking>(std::make_shared<NoopScreenTracking>());
    return *slot;
}

}  // namespace

void AnalyticsConfiguration::bootstrap(std::shared_ptr<AnalyticsProvider> provider,
                                       std::shared_ptr<AnalyticsScreenTracking> screenTracking) {
    // These are two separate stores, so another thread may briefly see the new provider with the
    // old screen tracking.
    setProvider(std::move(provider));
    setScreenTracking(std::move(screenTracking));
}

std::shared_ptr<AnalyticsProvider> AnalyticsConfiguration::provider() { return providerSlot().load(); }

void AnalyticsConfiguration::setProvider(std::shared_ptr<AnalyticsProvider> provider) {
    providerSlot().store(std::move(provider));
}

std::shared_ptr<AnalyticsScreenTracking> AnalyticsConfiguration::screenTracking() {
    return screenTrackingSlot().load();
}

void AnalyticsConfiguration::setScreenTracking(std::shared_ptr<AnalyticsScreenTracking> screenTracking) {
    screenTrackingSlot().store(std::move(screenTracking));
}

// The provider is loaded anew for each call, and the returned shared_ptr keeps it alive until the
// call ends.
void AnalyticsConfiguration::identify(const std::string& userId) { provider()->identify(userId); }

void AnalyticsConfiguration::reset() { provider()->reset(); }

void AnalyticsConfiguration::flush() { provider()->flush(); }

std::optional<std::string> AnalyticsConfiguration::sessionId() { return provider()->sessionId(); }

}  // namespace lumora::analytics
