#pragma once

// What the model-bundle download tells the outside: log lines (category
// "InferenceModels"), product-analytics events and error reports, each
// carrying the bundle version and the download host. A value: copies share
// their analytics sender.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/Clock.h"
#include "Core/Analytics/InferenceModelsAnalytics.h"
#include "Core/Models/InferenceModels.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::core {

struct InferenceModelsTelemetry {
    std::string version;  // the manifest's version; empty without a manifest
    std::string host;     // the download host; empty when the address has none
    std::shared_ptr<InferenceModelsAnalyticsProtocol> analytics;
    std::shared_ptr<concurrencykit::Clock> clock;  // measures the download's duration

    static const fernhollowlogger::Logger& logger();

    // The whole download ended in an installed bundle.
    void completed(std::optional<concurrencykit::Clock::Instant> start, std::int64_t bytes, bool inBackground) const;
    // A warning that the bundle has waited for over two minutes.
    void stillWaiting(InferenceModelsState::WaitReason reason, double fraction) const;
    // A failure reason was set: logged, sent and reported.
    void failed(const InferenceModelsState::FailReason& reason, const std::optional<std::string>& file) const;
    void track(InferenceModelsAnalytics event) const;
};

}  // namespace lumora::core
