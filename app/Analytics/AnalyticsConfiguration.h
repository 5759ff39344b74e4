#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Analytics/AnalyticsProvider.h"
#include "Analytics/AnalyticsScreenTracking.h"

namespace lumora::analytics {

// The process-wide analytics provider and screen tracker. Until the start-up
// bootstrap replaces them they are an AnalyticsOSLogProvider and a
// NoopScreenTracking, so analytics is safe to use from the first line of main.
// Every operation here reads the slot at the moment of the call.
class AnalyticsConfiguration {
public:
    AnalyticsConfiguration() = delete;

    // Installs the provider, then the screen tracker. Called once, by the bootstrap.
    static void bootstrap(std::shared_ptr<AnalyticsProvider> provider,
                          std::shared_ptr<AnalyticsScreenTracking> screenTracking);

    static std::shared_ptr<AnalyticsProvider> provider();
    // A null provider is ignored: the slot keeps its current one.
    static void setProvider(std::shared_ptr<AnalyticsProvider> provider);

    static std::shared_ptr<AnalyticsScreenTracking> screenTracking();
    // A null tracker is ignored: the slot keeps its current one.
    static void setScreenTracking(std::shared_ptr<AnalyticsScreenTracking> screenTracking);

    static void identify(const std::string& userId);
    static void reset();
    static void flush();
    static std::optional<std::string> sessionId();
};

}  // namespace lumora::analytics
