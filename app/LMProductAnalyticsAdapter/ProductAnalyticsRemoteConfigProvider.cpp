#include "LMProductAnalyticsAdapter/ProductAnalyticsRemoteConfigProvider.h"

#include <mutex>
#include <optional>
#include <utility>

#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/Logger.h"
#include "RemoteConfig/ConfigPayloadCoder.h"

namespace lumora::lmproductanalyticsadapter {

namespace ck = concurrencykit;
using platform::FeatureFlagsReceived;
using remoteconfig::ChangeSignal;
using remoteconfig::RawConfigValue;

namespace {

// Passes one change signal on for every flag load the client announces.
ck::Task<void> forwardFlagLoads(ck::AsyncStream<FeatureFlagsReceived> loads, ck::StreamContinuation<ChangeSignal> changes) {
    while (co_await loads.next()) changes.yield(ChangeSignal{});
    changes.finish();
}

// Resumes the waiting refresh once the refresh timeout has passed on the refreshing task's clock.
ck::Task<void> expireRefresh(ck::Continuation<bool> waiting, ck::Clock::Duration timeout) {
    co_await ck::sleepFor(timeout);
    waiting.resume(false);
}

// Where a refresh waits: resumed by the client's answer, the timeout or the
// caller's cancellation, whichever comes first (a continuation counts only its first resume).
struct RefreshWait {
    std::mutex mutex;
    std::optional<ck::Continuation<bool>> continuation;
    bool cancelled = false;
    std::optional<ck::TaskHandle<void>> timeout;

    // Once the refresh is over its timeout has nothing left to end: stopped
    // here, it frees its timer at once instead of holding it (and, on a clock
    // that never reaches the deadline, itself) until the deadline.
    void stopTimeout() {
        std::optional<ck::TaskHandle<void>> pending;
        {
            std::lock_guard lock(mutex);
            pending.swap(timeout);
            continuation.reset();
        }
        if (pending) pending->cancel();
    }
};

// Stops the timeout however the wait ends, a thrown cancellation included.
struct StopTimeoutOnExit {
    std::shared_ptr<RefreshWait> wait;
    ~StopTimeoutOnExit() { wait->stopTimeout(); }
};

// A free function holding the client by value: the provider may be gone before the task runs.
ck::Task<void> refreshFlags(std::shared_ptr<platform::ProductAnalyticsClient> client, ck::Clock::Duration timeout) {
    if (!client) co_return;
    auto wait = std::make_shared<RefreshWait>();
    StopTimeoutOnExit stopTimeout{wait};
    bool answered = co_await ck::withCancellationHandler(
        ck::withContinuation<bool>([&](ck::Continuation<bool> continuation) {
            {
                std::lock_guard lock(wait->mutex);
                if (wait->cancelled) {
                    continuation.resumeThrowing(ck::CancellationError());
                    return;
                }
                wait->continuation = continuation;
            }
            client->reloadFeatureFlags([continuation] { continuation.resume(true); });
            auto expiry = ck::spawn(ck::globalExecutor(), expireRefresh(continuation, timeout),
                                    ck::SpawnOptions{.name = "ProductAnalyticsRemoteConfigProvider.refresh",
                                                     .clock = ck::currentClock()});
            std::lock_guard lock(wait->mutex);
            wait->timeout = std::move(expiry);
        }),
        [wait] {
            std::optional<ck::Continuation<bool>> continuation;
            {
                std::lock_guard lock(wait->mutex);
                wait->cancelled = true;
                continuation.swap(wait->continuation);
            }
            if (continuation) continuation->resumeThrowing(ck::CancellationError());
        });
    wait->stopTimeout();
    if (!answered) {
        fernhollowlogger::Logger("ProductAnalytics").warning([&] {
            return "feature flags did not load within " +
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count()) +
                   " ms; the flags loaded before stay in use";
        });
    }
}

}  // namespace

ProductAnalyticsRemoteConfigProvider::ProductAnalyticsRemoteConfigProvider(
    std::shared_ptr<platform::ProductAnalyticsClient> client, ck::Clock::Duration refreshTimeout)
    : client_(std::move(client)), refreshTimeout_(refreshTimeout) {}

RawConfigValue ProductAnalyticsRemoteConfigProvider::rawValue(const platform::FeatureFlagResult& result) {
    RawConfigValue value;
    value.enabled = result.enabled;
    value.variant = result.variant;
    if (result.payload) value.payload = remoteconfig::ConfigPayloadCoder::encodePayload(*result.payload);
    return value;
}

std::optional<RawConfigValue> ProductAnalyticsRemoteConfigProvider::value(const std::string& name) const {
    if (!client_) return std::nullopt;
    auto result = client_->featureFlagResult(name);
    if (!result) return std::nullopt;
    return rawValue(*result);
}

std::map<std::string, RawConfigValue> ProductAnalyticsRemoteConfigProvider::snapshot() const {
    std::map<std::string, RawConfigValue> values;
    if (!client_) return values;
    auto results = client_->featureFlagResults();
    if (!results) return values;
    for (const auto& result : *results) values.insert_or_assign(result.key, rawValue(result));
    return values;
}

ck::AsyncStream<ChangeSignal> ProductAnalyticsRemoteConfigProvider::changes() {
    auto [stream, continuation] = ck::makeStream<ChangeSignal>(ck::BufferingPolicy::unbounded());
    if (!client_) {
        continuation.finish();
        return std::move(stream);
    }
    // Subscribed here, not when the task starts, so no load after this call is missed.
    auto handle = ck::spawn(ck::globalExecutor(), forwardFlagLoads(client_->featureFlagsReceived(), continuation),
                            ck::SpawnOptions{.name = "ProductAnalyticsRemoteConfigProvider.changes"});
    continuation.setOnTermination([handle](ck::StreamTermination) { handle.cancel(); });
    return std::move(stream);
}

ck::Task<void> ProductAnalyticsRemoteConfigProvider::refresh() {
    return refreshFlags(client_, refreshTimeout_);
}

}  // namespace lumora::lmproductanalyticsadapter
