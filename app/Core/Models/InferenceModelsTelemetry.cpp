/*
 * Turns the outcome of a model-bundle download into log lines, analytics events and error reports.
 * Analytics events pass through track, which drops them when no sender is set, while logs and
 * reports go out regardless. The methods are const and keep nothing between calls, so the caller
 * decides how often something is told.
 */
#include "Core/Models/InferenceModelsTelemetry.h"

#include <chrono>
#include <cmath>
#include <map>

#include "Analytics/DomainError.h"
#include "Analytics/ErrorReporter.h"
#include "FernhollowLogger/UntrustedText.h"

namespace lumora::core {

namespace ck = concurrencykit;

const fernhollowlogger::Logger& InferenceModelsTelemetry::logger() {
    static const fernhollowlogger::Logger logger("InferenceModels");
    return logger;
}

void InferenceModelsTelemetry::track(InferenceModelsAnalytics event) const {
    if (analytics) analytics->track(event);
}

void InferenceModelsTelemetry::completed(std::optional<ck::Clock::Instant> start, std::int64_t bytes,
                                         bool inBackground) const {
    std::optional<std::int64_t> durationMs;
    // Without a start instant the event carries no duration. The start must come from the same
    // clock as the one read here, or the difference means nothing.
    if (start) {
        const auto now = (clock ? clock : ck::Clock::system())->now();
        durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - *start).count();
    }
    track(InferenceModelsAnalytics::InferenceModelsDownloadComplete{version, durationMs, bytes, inBackground});
}

void InferenceModelsTelemetry::stillWaiting(InferenceModelsState::WaitReason reason, double fraction) const {
    // A NaN or infinite fraction becomes 0, since casting it to an integer is undefined.
    // Truncation keeps an unfinished bundle below 100: 0.999 gives 99.
    const double percent = std::isfinite(fraction) ? std::trunc(fraction * 100) : 0;
    analytics::ErrorReporter::reportWarning(std::string("Inference models waiting (") + toString(reason) +
                                            ") for over 2 minutes at " +
                                            std::to_string(static_cast<std::int64_t>(percent)) + "%");
}

void InferenceModelsTelemetry::failed(const InferenceModelsState::FailReason& reason,
                                      const std::optional<std::string>& file) const {
    const std::string code = telemetryCode(reason.kind);
    logger().error([&] { return "Inference models failed: " + fernhollowlogger::untrusted(code) + " file=" + fernhollowlogger::untrusted(file.value_or("-")); });
    const bool isHTTP = reason.kind == InferenceModelsState::FailReason::Kind::httpStatus;
    std::optional<std::int64_t> status;
    // The status stays absent for other kinds, so their default 0 is not sent as an HTTP status.
    if (isHTTP) status = reason.status;
    track(InferenceModelsAnalytics::InferenceModelsDownloadFail{version, file, code, status, host});

    std::map<std::string, std::string> info{{"reason", code}, {"host", host}};
    if (file) info.emplace("file", *file);
    if (isHTTP) info.emplace("http_status", std::to_string(reason.status));
    // The error code is the HTTP status, or 0 for other kinds, which the "reason" entry tells
    // apart.
    analytics::ErrorReporter::report(analytics::DomainError("InferenceModelsDownload", isHTTP ? reason.status : 0,
                                                            std::move(info)));
}

}  // namespace lumora::core
