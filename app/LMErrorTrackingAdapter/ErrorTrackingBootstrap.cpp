/*
 * Fills in the error-reporting client's options from an ErrorTrackingConfiguration and starts the
 * client. Sampling rates and the environment text are worked out first, then the options callback
 * applies them with the configured diagnostic switches and several fixed settings. The
 * initial-scope callback adds tags that describe the app and the machine.
 */
#include "LMErrorTrackingAdapter/ErrorTrackingBootstrap.h"

#include <cstdlib>
#include <filesystem>

#include "Telemetry/ErrorReportingClient.h"

namespace lumora::lmerrortrackingadapter {

namespace {

using platform::ErrorReportingOptions;
using platform::ErrorReportingScope;

// The user's caches directory of the app: $XDG_CACHE_HOME/lumora, or ~/.cache/lumora.
std::optional<std::filesystem::path> cachesDirectory() {
    // An empty or relative XDG_CACHE_HOME is skipped as if unset: "/var/c" gives /var/c/lumora,
    // while "cache" falls through to HOME. With neither usable there is no directory, and start
    // leaves the client's own cache path in place.
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg) / "lumora";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".cache" / "lumora";
    return std::nullopt;
}

}  // namespace

void ErrorTrackingBootstrap::start(const ErrorTrackingConfiguration& configuration,
                                   const std::optional<std::string>& processName) {
    // Single precision, as the client's profiling rate is.
    const bool local = configuration.environment == analytics::AnalyticsEnvironment::local;
    // A local environment traces and profiles everything, whatever sampling says.
    const float tracesRate = local ? 1.0f : static_cast<float>(configuration.sampling.tracesSampleRate);
    const float profilesRate = local ? 1.0f : static_cast<float>(configuration.sampling.profilesSampleRate);
    const std::string environment(analytics::rawText(configuration.environment));

    platform::ErrorReportingClient::start([&](ErrorReportingOptions& options) {
        options.dsn = configuration.dsn;
        if (configuration.releaseName) options.releaseName = *configuration.releaseName;
        if (processName) {
            // For process "helper" in production under ~/.cache this gives
            // ~/.cache/lumora/error-reporting/helper/production, so neither two processes nor two
            // environments share a folder.
            if (auto caches = cachesDirectory()) {
                options.cacheDirectoryPath = (*caches / (std::string(kCacheFolderName) + "/" + *processName + "/" + environment)).string();
            }
        }
        options.environment = environment;
        options.diagnosticLevel = platform::ErrorReportingLevel::warning;
        // Widening keeps the single-precision value: a configured 0.1 arrives as about
        // 0.1000000015.
        options.tracesSampleRate = static_cast<double>(tracesRate);
        // The rate is captured by value, so this callback does not depend on start's locals still
        // existing when it runs.
        options.configureProfiling = [profilesRate](platform::ErrorReportingProfilingOptions& profiling) {
            profiling.sessionSampleRate = profilesRate;
            profiling.lifecycle = platform::ErrorReportingProfileLifecycle::trace;
        };
        options.sampleRate = 1.0;
        options.enableAutoPerformanceTracing = true;
        options.enableCaptureFailedRequests = true;
        options.enableNetworkBreadcrumbs = true;
        options.enableLogs = false;
        options.enableAppHangTracking = configuration.diagnostics.enableAppHangTracking;
        options.enableFileIOTracing = configuration.diagnostics.enableFileIOTracing;
        options.enableDataSwizzling = configuration.diagnostics.enableDataSwizzling;
        options.enableMetricKit = configuration.diagnostics.enableMetricKit;
        // Holds its own copies of the configuration and process name, for the same reason. The
        // scope comes in by value, so the tags take effect only through the returned one.
        options.initialScope = [configuration, processName](ErrorReportingScope scope) {
            if (processName) scope.setTag("process", *processName);
            scope.setTag("app.version", configuration.appVersion);
            scope.setTag("app.build", configuration.appBuild);
            scope.setTag("platform", configuration.platform);
            scope.setTag("os.name", configuration.osName);
            scope.setTag("locale", configuration.languageCode);
            if (configuration.distributionChannel) scope.setTag("distribution_channel", *configuration.distributionChannel);
            return scope;
        };
        options.enableUncaughtExceptionReporting = true;
    });
}

}  // namespace lumora::lmerrortrackingadapter
