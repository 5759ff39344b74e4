#pragma once

// The process-wide error-reporting client pointed at a real local collector,
// and what the collector received.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "LMErrorTrackingAdapter/ErrorTrackingConfiguration.h"
#include "Telemetry/ErrorReportingClient.h"
#include "Telemetry/tests/LocalCollector.h"

namespace lumora::lmerrortrackingadapter::testing {

using platform::testing::LocalCollector;
using platform::testing::spinUntil;

inline std::string localDsn(const LocalCollector& server) {
    return "http://testkey@127.0.0.1:" + std::to_string(server.port()) + "/1";
}

inline ErrorTrackingConfiguration sampleConfiguration(std::string dsn = "https://key@errors.example.com/1") {
    return ErrorTrackingConfiguration{
        .releaseName = "com.fernhollow.lumora@2.4.0+2400",
        .dsn = std::move(dsn),
        .environment = analytics::AnalyticsEnvironment::development,
        .appVersion = "2.4.0",
        .appBuild = "2400",
        .platform = "Linux",
        .osName = "Debian GNU/Linux",
        .languageCode = "de",
        .distributionChannel = "direct",
        .sampling = {0.25, 0.5, 0.0, 1.0},
        .diagnostics = {true, false, true, false, true},
    };
}

// Installs a client that delivers to `server` and samples transactions at `rate`.
inline std::shared_ptr<platform::ErrorReportingClient> startLocalClient(const LocalCollector& server, double rate = 1.0) {
    return platform::ErrorReportingClient::start([&](platform::ErrorReportingOptions& options) {
        options.dsn = localDsn(server);
        options.tracesSampleRate = rate;
    });
}

// Waits until everything the client captured has been answered, running the
// collector meanwhile.
inline bool settle(const std::shared_ptr<platform::ErrorReportingClient>& client) {
    std::atomic<bool> finished{false};
    bool done = false;
    std::thread waiter([&] {
        done = client->flush(std::chrono::seconds(20));
        finished = true;
    });
    spinUntil([&] { return finished.load(); });
    waiter.join();
    return done;
}

// The items of the given type ("event" or "transaction") the collector received.
inline std::vector<nlohmann::json> received(const LocalCollector& server, const std::string& type) {
    std::vector<nlohmann::json> items;
    for (const auto& request : server.requests()) {
        nlohmann::json envelope = request.json();
        if (envelope.value("type", "") == type) items.push_back(envelope["item"]);
    }
    return items;
}

}  // namespace lumora::lmerrortrackingadapter::testing
