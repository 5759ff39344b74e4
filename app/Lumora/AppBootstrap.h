#pragma once

// Start-up's one bootstrap: installs product analytics, remote configuration,
// error reporting, performance tracing, logging, the analytics facade and the
// Google sign-in client in that fixed order, and returns the renderer's extra
// environment. Once, on the main thread, before any window.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Core/App/SystemInfo.h"
#include "Core/Config/AppConfig.h"
#include "LMErrorTrackingAdapter/ErrorTrackingConfiguration.h"
#include "LMProductAnalyticsAdapter/ProductAnalyticsConfiguration.h"

namespace lumora::macosrendering {
class RemoteTraceHeaders;
}
namespace lumora::platform {
class UserDefaults;
}

namespace lumora::app {

struct AppBootstrap {
    using Environment = std::map<std::string, std::string>;

    // The configured identity of the build and what the system says of itself.
    static lmproductanalyticsadapter::ProductAnalyticsConfiguration productAnalyticsConfiguration(
        const core::AppConfig& config, const core::SystemInfo& system);
    // "<bundle identifier, or Lumora>@<version>+<build>".
    static std::string releaseName(const std::optional<std::string>& bundleIdentifier, const core::AppConfig& config);
    // The error-reporting client's configuration; the sampling and the
    // diagnostics are the two remote keys' values as resolved now.
    static lmerrortrackingadapter::ErrorTrackingConfiguration errorTrackingConfiguration(
        const core::AppConfig& config, const lmproductanalyticsadapter::ProductAnalyticsConfiguration& analytics,
        std::string releaseName);

    // The whole sequence; the remote configuration's overrides live in `defaults`.
    static Environment run(const core::AppConfig& config, std::shared_ptr<macosrendering::RemoteTraceHeaders> remoteTraces,
                           std::shared_ptr<platform::UserDefaults> defaults);
};

}  // namespace lumora::app
