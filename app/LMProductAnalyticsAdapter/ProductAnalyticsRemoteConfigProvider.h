#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Task.h"
#include "RemoteConfig/RawConfigValue.h"
#include "RemoteConfig/RemoteConfigProviding.h"
#include "Telemetry/ProductAnalyticsClient.h"

namespace lumora::lmproductanalyticsadapter {

// The remote source of the remote configuration: the product-analytics
// client's feature flags as raw values. Nothing is cached here; every answer
// comes fresh from the client. Safe from any thread.
class ProductAnalyticsRemoteConfigProvider final : public remoteconfig::RemoteConfigProviding {
public:
    // How long `refresh` waits for the client before it gives up.
    static constexpr concurrencykit::Clock::Duration defaultRefreshTimeout = std::chrono::seconds(10);

    explicit ProductAnalyticsRemoteConfigProvider(
        std::shared_ptr<platform::ProductAnalyticsClient> client = platform::ProductAnalyticsClient::shared(),
        concurrencykit::Clock::Duration refreshTimeout = defaultRefreshTimeout);

    std::optional<remoteconfig::RawConfigValue> value(const std::string& name) const override;
    std::map<std::string, remoteconfig::RawConfigValue> snapshot() const override;
    // One signal per flag load of the client, from this call on.
    concurrencykit::AsyncStream<remoteconfig::ChangeSignal> changes() override;
    // Returns once the client has reloaded its flags, or after the refresh
    // timeout (measured on the calling task's clock) when it has not answered;
    // the flags loaded before then stay in use. Throws CancellationError when
    // the calling task is cancelled while waiting.
    concurrencykit::Task<void> refresh() override;

    // A flag result as a raw value: the payload written compact with sorted
    // keys (a bare string, number or boolean as a JSON fragment).
    static remoteconfig::RawConfigValue rawValue(const platform::FeatureFlagResult& result);

private:
    std::shared_ptr<platform::ProductAnalyticsClient> client_;
    concurrencykit::Clock::Duration refreshTimeout_;
};

}  // namespace lumora::lmproductanalyticsadapter
