#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Task.h"
#include "RemoteConfig/ConfigPayloadCoder.h"
#include "RemoteConfig/FeatureConfigKey.h"
#include "RemoteConfig/FeatureConfigValue.h"
#include "RemoteConfig/OverrideProviding.h"
#include "RemoteConfig/RemoteConfigProviding.h"

namespace lumora::remoteconfig {

template <class Value>
class FeatureConfigUpdates;

// The resolver: a key's value comes from a local override when there is one,
// else from the remote source, else from the key's default. Immutable after
// construction, so copies are interchangeable and resolution needs no lock of
// its own; it runs on the caller's thread and relies on the two sources being
// safe to call from any thread.
class Store {
public:
    // Both sources are required.
    Store(std::shared_ptr<RemoteConfigProviding> remote, std::shared_ptr<OverrideProviding> overrides);

    const std::shared_ptr<RemoteConfigProviding>& remote() const noexcept { return remote_; }
    const std::shared_ptr<OverrideProviding>& overrides() const noexcept { return overrides_; }
    const ConfigPayloadCoder& coder() const noexcept { return coder_; }

    // Resolves `key` now. A key with the freeze option pins the remote value it
    // reads first: later reads report it as `frozen` until its entry is removed.
    template <class Value>
    FeatureConfigValue<Value> value(const FeatureConfigKey<Value>& key) const {
        if (std::optional<OverriddenConfigValue> entry = overrides_->override(key.name)) {
            return resolve(key, &entry->value, entry->source);
        }
        std::optional<RawConfigValue> remoteValue = remote_->value(key.name);
        if (!remoteValue) return resolve(key, nullptr, ConfigValueSource::defaultValue);
        // Stored only while the name still has no entry, so a manual override set
        // meanwhile on another thread is never replaced.
        if (key.options.contains(ConfigOptions::freeze)) overrides_->freeze(*remoteValue, key.name);
        return resolve(key, &*remoteValue, ConfigValueSource::remote);
    }

    // Awaits the remote source's reload; the override layer is not asked.
    concurrencykit::Task<void> refresh() const;

    // A new signal stream merging the change signals of both sources, in
    // arrival order; both subscriptions exist from this call on. It never ends
    // by itself; ending it from the consumer's side ends both subscriptions.
    concurrencykit::AsyncStream<ChangeSignal> changes() const;

    // A new sequence of `key`'s freshly resolved values, one whenever the raw
    // value behind the key changes (see FeatureConfigUpdates).
    template <class Value>
    FeatureConfigUpdates<Value> updates(const FeatureConfigKey<Value>& key) const {
        return FeatureConfigUpdates<Value>(*this, key);
    }

private:
    template <class Value>
    friend class FeatureConfigUpdates;

    // The raw value `name` would resolve from now; never freezes.
    std::optional<RawConfigValue> currentRawValue(const std::string& name) const {
        if (std::optional<OverriddenConfigValue> entry = overrides_->override(name)) return std::move(entry->value);
        return remote_->value(name);
    }

    template <class Value>
    FeatureConfigValue<Value> resolve(const FeatureConfigKey<Value>& key, const RawConfigValue* raw,
                                      ConfigValueSource source) const {
        const DefaultConfigValue<Value>& fallback = key.byDefault;
        if (!raw) return {fallback.value, fallback.enabled, std::nullopt, source};
        if (!raw->enabled) return {fallback.value, false, raw->variant, source};
        if (raw->payload) {
            if (std::optional<Value> decoded = coder_.decode<Value>(*raw->payload)) {
                return {std::move(*decoded), true, raw->variant, source};
            }
        }
        return {fallback.value, true, raw->variant, source};
    }

    std::shared_ptr<RemoteConfigProviding> remote_;
    std::shared_ptr<OverrideProviding> overrides_;
    ConfigPayloadCoder coder_;
};

}  // namespace lumora::remoteconfig

#include "RemoteConfig/FeatureConfigUpdates.h"
