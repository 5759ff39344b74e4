#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Task.h"
#include "RemoteConfig/FeatureConfigKey.h"
#include "RemoteConfig/FeatureConfigValue.h"
#include "RemoteConfig/RawConfigValue.h"
#include "RemoteConfig/Store.h"

namespace lumora::remoteconfig {

// Follows one key: an asynchronous sequence of its resolved values that never
// ends by itself. It subscribes to both sources when made and yields nothing
// until a source signals. On each signal it reads the raw value behind the key
// (override entry, else remote value) at that moment and yields a fresh
// resolution when that raw value differs from the one read at the signal
// before; the first signal always yields. So signals about other keys stay
// quiet, and a burst read late yields at most one value per change.
// One consumer, one `next()` at a time; dropping it or cancelling the reading
// task ends its subscriptions.
template <class Value>
class FeatureConfigUpdates {
public:
    using Element = FeatureConfigValue<Value>;

    FeatureConfigUpdates(Store store, FeatureConfigKey<Value> key)
        : state_(std::make_shared<State>(std::move(store), std::move(key))) {}

    FeatureConfigUpdates(FeatureConfigUpdates&&) noexcept = default;
    FeatureConfigUpdates& operator=(FeatureConfigUpdates&&) noexcept = default;
    FeatureConfigUpdates(const FeatureConfigUpdates&) = delete;
    FeatureConfigUpdates& operator=(const FeatureConfigUpdates&) = delete;

    concurrencykit::Task<std::optional<Element>> next() { return step(state_); }

private:
    struct State {
        State(Store s, FeatureConfigKey<Value> k) : store(std::move(s)), key(std::move(k)), changeSignals(store.changes()) {}

        Store store;
        FeatureConfigKey<Value> key;
        concurrencykit::AsyncStream<ChangeSignal> changeSignals;
        bool hasPrevious = false;
        std::optional<RawConfigValue> previous;
    };

    static concurrencykit::Task<std::optional<Element>> step(std::shared_ptr<State> state) {
        for (;;) {
            std::optional<ChangeSignal> signal = co_await state->changeSignals.next();
            if (!signal) co_return std::nullopt;
            std::optional<RawConfigValue> raw = state->store.currentRawValue(state->key.name);
            if (state->hasPrevious && raw == state->previous) continue;
            state->hasPrevious = true;
            state->previous = std::move(raw);
            // May pin the remote value of a key with the freeze option; from then
            // on the raw value read above is the frozen entry.
            co_return state->store.value(state->key);
        }
    }

    std::shared_ptr<State> state_;
};

}  // namespace lumora::remoteconfig
