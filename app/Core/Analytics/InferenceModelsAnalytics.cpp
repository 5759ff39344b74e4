/*
 * Converts model download events into named events with snake_case parameters and sends them
 * through analytics_. Each case has its own eventFor(), chosen by type when track() visits the
 * variant. Values that always exist go into the braced property list, while optional ones are
 * added afterwards, so an event's set of keys can vary.
 */
#include "Core/Analytics/InferenceModelsAnalytics.h"

namespace lumora::core {

using analytics::AnalyticsEvent;
using analytics::AnalyticsProperties;
using analytics::insertIfPresent;

namespace {

using I = InferenceModelsAnalytics;

AnalyticsEvent eventFor(const I::InferenceModelsDownloadStart& e) {
    return AnalyticsEvent("inference_models_download_start", AnalyticsProperties{
                                                                 {"version", e.version},
                                                                 {"missing_files", e.missingFiles},
                                                                 {"missing_bytes", e.missingBytes},
                                                                 {"trigger", e.trigger},
                                                             });
}

AnalyticsEvent eventFor(const I::InferenceModelsDownloadComplete& e) {
    // params is a named variable because the duration may still be added to it; events with fixed
    // keys build their properties in place.
    AnalyticsProperties params{
        {"version", e.version},
        {"bytes", e.bytes},
        {"completed_in_background", e.completedInBackground},
    };
    insertIfPresent(params, "duration_ms", e.durationMs);
    return AnalyticsEvent("inference_models_download_complete", std::move(params));
}

AnalyticsEvent eventFor(const I::InferenceModelsDownloadFail& e) {
    AnalyticsProperties params{{"version", e.version}, {"reason", e.reason}, {"host", e.host}};
    // File and status are independent: a failure may have either, both or neither. With a status
    // of 404 and no file, only the status is there to add.
    insertIfPresent(params, "file", e.file);
    insertIfPresent(params, "http_status", e.httpStatus);
    return AnalyticsEvent("inference_models_download_fail", std::move(params));
}

AnalyticsEvent eventFor(const I::InferenceModelsWait& e) {
    return AnalyticsEvent("inference_models_wait", AnalyticsProperties{
                                                       {"version", e.version},
                                                       {"reason", e.reason},
                                                       {"fraction", e.fraction},
                                                   });
}

AnalyticsEvent eventFor(const I::InferenceModelsRetry& e) {
    // "from" is the event's free text, sent as the caller gave it.
    return AnalyticsEvent("inference_models_retry", AnalyticsProperties{{"version", e.version}, {"from", e.from}});
}

}  // namespace

// Adding an alternative to the variant without an eventFor() overload breaks the build here, so a
// new case cannot be dropped silently.
void InferenceModelsAnalyticsProvider::track(const InferenceModelsAnalytics& event) {
    std::visit([this](const auto& e) { analytics_.track(eventFor(e)); }, event.event);
}

}  // namespace lumora::core
