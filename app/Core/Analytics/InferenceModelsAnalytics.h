/*
 * Declares the events of a model download, from start through waiting and retry to completion or
 * failure, with the interface and provider that send them. The cases are plain aggregates held by
 * one variant, so their member order is part of how callers build them.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "Analytics/Analytics.h"

namespace lumora::core {

// Events of the on-device model download. The free texts (version, trigger,
// reason, host, file, from) come from the downloader and pass unchanged.
struct InferenceModelsAnalytics {
    struct InferenceModelsDownloadStart {
        std::string version;
        // This and missingBytes share a type, so swapping them in a braced initializer compiles.
        // In {"v", 3, 1500, "t"} 3 is the file count and 1500 the byte count. Neither has a
        // default value.
        std::int64_t missingFiles;
        std::int64_t missingBytes;
        std::string trigger;
        bool operator==(const InferenceModelsDownloadStart&) const = default;
    };
    struct InferenceModelsDownloadComplete {
        std::string version;
        // Comes before bytes, so {"v", 100, 200, true} means 100 ms and 200 bytes. Pass
        // std::nullopt when the duration is not known.
        std::optional<std::int64_t> durationMs;
        std::int64_t bytes;
        bool completedInBackground;
        bool operator==(const InferenceModelsDownloadComplete&) const = default;
    };
    struct InferenceModelsDownloadFail {
        std::string version;
        std::optional<std::string> file;
        std::string reason;
        // Empty when there is no status to report, which differs from a status of 0.
        std::optional<std::int64_t> httpStatus;
        std::string host;
        bool operator==(const InferenceModelsDownloadFail&) const = default;
    };
    struct InferenceModelsWait {
        std::string version;
        std::string reason;
        // Compared exactly by the defaulted operator==, so a NaN here makes the event unequal even
        // to itself.
        double fraction;
        bool operator==(const InferenceModelsWait&) const = default;
    };
    struct InferenceModelsRetry {
        std::string version;
        std::string from;
        bool operator==(const InferenceModelsRetry&) const = default;
    };

    using Event = std::variant<InferenceModelsDownloadStart, InferenceModelsDownloadComplete,
                               InferenceModelsDownloadFail, InferenceModelsWait, InferenceModelsRetry>;

    // Takes the case by value and moves it into the variant, so a temporary's strings are not
    // copied.
    template <class Case>
        requires std::is_constructible_v<Event, Case>
    InferenceModelsAnalytics(Case event) : event(std::move(event)) {}

    Event event;
    bool operator==(const InferenceModelsAnalytics&) const = default;
};

class InferenceModelsAnalyticsProtocol {
public:
    // Virtual, so a provider can be deleted through a pointer to this interface.
    virtual ~InferenceModelsAnalyticsProtocol() = default;
    virtual void track(const InferenceModelsAnalytics& event) = 0;
};

class InferenceModelsAnalyticsProvider final : public InferenceModelsAnalyticsProtocol {
public:
    explicit InferenceModelsAnalyticsProvider(analytics::Analytics analytics = analytics::Analytics())
        : analytics_(std::move(analytics)) {}

    const analytics::Analytics& analytics() const noexcept { return analytics_; }
    void track(const InferenceModelsAnalytics& event) override;

private:
    analytics::Analytics analytics_;
};

}  // namespace lumora::core
