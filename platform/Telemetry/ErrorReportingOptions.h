#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Telemetry/ErrorReportingScope.h"

namespace lumora::platform {

class TelemetryTransport;

enum class ErrorReportingProfileLifecycle { manual, trace };

struct ErrorReportingProfilingOptions {
    float sessionSampleRate = 0;
    ErrorReportingProfileLifecycle lifecycle = ErrorReportingProfileLifecycle::manual;
};

// What the client starts with. The client reports and traces; the platform
// integrations a switch names (hang tracking, file I/O tracing, MetricKit,
// data swizzling, automatic performance tracing, failed-request capture,
// network breadcrumbs, structured logs) have no counterpart here, so their
// switches are kept as given and change nothing.
struct ErrorReportingOptions {
    // Empty: the client stays disabled and silent. Malformed: disabled with a warning.
    std::string dsn;
    // Empty: events carry no release.
    std::string releaseName;
    // Where a client that stores reports on disk would keep them; this one keeps them in memory.
    std::optional<std::string> cacheDirectoryPath;
    std::string environment = "production";
    // The client's own log messages below this level are not logged.
    ErrorReportingLevel diagnosticLevel = ErrorReportingLevel::debug;
    // Share of root transactions without a parent decision that are sampled; absent: none.
    std::optional<double> tracesSampleRate;
    // Called once at start with the profiling options.
    std::function<void(ErrorReportingProfilingOptions&)> configureProfiling;
    // Share of error events sent.
    double sampleRate = 1.0;
    bool enableAutoPerformanceTracing = true;
    bool enableCaptureFailedRequests = true;
    bool enableNetworkBreadcrumbs = true;
    bool enableLogs = false;
    bool enableAppHangTracking = true;
    bool enableFileIOTracing = true;
    bool enableDataSwizzling = true;
    bool enableMetricKit = false;
    // Called once at start with the empty scope; its result is the client's scope.
    std::function<ErrorReportingScope(ErrorReportingScope)> initialScope;
    // Recorded; this client installs no handler for uncaught exceptions.
    bool enableUncaughtExceptionReporting = false;

    std::size_t maxBreadcrumbs = 100;
    // Reports waiting for delivery; past it the oldest is dropped.
    std::size_t maxQueuedEnvelopes = 100;
    // Finished child spans kept per transaction; later ones are left out.
    std::size_t maxSpans = 1000;
    // The transport to deliver through; absent: the client makes its own when
    // the DSN is valid.
    std::shared_ptr<TelemetryTransport> transport;
};

}  // namespace lumora::platform
