#pragma once

// A product-analytics client talking to a real local analytics server, and
// what the server received, for the adapter's tests.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ConcurrencyKit/Executor.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "LMProductAnalyticsAdapter/ProductAnalyticsConfiguration.h"
#include "Telemetry/ProductAnalyticsClient.h"
#include "Telemetry/tests/LocalCollector.h"

namespace lumora::lmproductanalyticsadapter::testing {

inline ProductAnalyticsConfiguration fullConfiguration(const std::string& host) {
    return ProductAnalyticsConfiguration{
        .projectToken = "token-123",
        .host = host,
        .appVersion = "2.4.0",
        .appBuild = "2400",
        .platform = "Linux",
        .osName = "Debian GNU/Linux",
        .languageCode = "de",
        .appLanguage = "en",
        .idfv = "7C1B0A9E-0000-4000-8000-000000000001",
        .deviceModel = "ThinkPad",
        .distributionChannel = "direct",
    };
}

// Jobs queued for the main executor (a manual one in tests), such as the launch event.
inline void runMainJobs() {
    if (auto* main = dynamic_cast<concurrencykit::ManualExecutor*>(concurrencykit::mainExecutor().get())) main->runUntilIdle();
}

class AnalyticsServer {
public:
    AnalyticsServer() { log = fernhollowlogger::testing::CapturingLog::install(); }

    std::string host() const { return server.url(""); }

    std::vector<platform::testing::ReceivedRequest> requestsTo(const std::string& path) const {
        std::vector<platform::testing::ReceivedRequest> found;
        for (const auto& request : server.requests())
            if (request.path == path) found.push_back(request);
        return found;
    }

    // Every delivered event, in order.
    std::vector<nlohmann::json> events() const {
        std::vector<nlohmann::json> all;
        for (const auto& request : requestsTo("/batch/")) {
            const nlohmann::json body = request.json();
            if (body.is_object() && body.contains("batch"))
                for (const auto& event : body["batch"]) all.push_back(event);
        }
        return all;
    }

    // The delivered event named `name`; null when there is none (yet).
    nlohmann::json event(const std::string& name) const {
        for (const auto& event : events())
            if (event["event"] == name) return event;
        return nullptr;
    }

    // Flushes the client and waits until the event named `name` has arrived.
    nlohmann::json flushUntil(platform::ProductAnalyticsClient& client, const std::string& name) {
        runMainJobs();
        client.flush();
        platform::testing::spinUntil([&] { return !event(name).is_null(); });
        return event(name);
    }

    std::shared_ptr<fernhollowlogger::testing::CapturingLog> log;
    platform::testing::LocalCollector server;
};

}  // namespace lumora::lmproductanalyticsadapter::testing
