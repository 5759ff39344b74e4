#pragma once

#include <memory>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Task.h"
#include "RemoteConfig/FeatureConfigKey.h"
#include "RemoteConfig/FeatureConfigUpdates.h"
#include "RemoteConfig/FeatureConfigValue.h"
#include "RemoteConfig/OverrideProviding.h"
#include "RemoteConfig/RemoteConfigProviding.h"
#include "RemoteConfig/Store.h"
#include "UserDefaults/UserDefaults.h"

// The process-wide entry point of remote configuration. The start-up bootstrap
// calls `configure` once; every other operation before that is a programming
// error and stops the process. Keys of the catalogue are members of this same
// namespace (RemoteConfig/FeatureConfigKeys.h).
namespace lumora::remoteconfig::RemoteConfig {

// Builds the override layer over `userDefaults` (key "remoteConfig.overrides";
// the stored manual overrides are read at once) and a store over it and
// `provider`, and installs that store for the rest of the process. Only the
// first call installs anything; a later one reads the stored overrides once
// more and changes nothing. The composition root passes the standard store.
void configure(std::shared_ptr<RemoteConfigProviding> provider, std::shared_ptr<platform::UserDefaults> userDefaults);

// The installed store. Stops the process when none is installed.
const Store& store();

// Resolves `key` now, on the calling thread.
template <class Value>
FeatureConfigValue<Value> value(const FeatureConfigKey<Value>& key) {
    return store().value(key);
}

// A new sequence following `key` (the key is read at the call).
template <class Value>
FeatureConfigUpdates<Value> updates(const FeatureConfigKey<Value>& key) {
    return store().updates(key);
}

// A new stream of the change signals of the remote source and the override layer.
concurrencykit::AsyncStream<ChangeSignal> changes();

// Completes when the remote source has reloaded. The store is checked at the call.
concurrencykit::Task<void> refresh();

// Removes every override, manual and frozen; stores the empty set and signals a change.
void resetOverrides();

const std::shared_ptr<RemoteConfigProviding>& remote();
const std::shared_ptr<OverrideProviding>& overrides();

// Tests only: uninstalls the store so the next `configure` installs a new one.
// The old store stays alive until the process ends, for any reader still using it.
void resetForTesting();

}  // namespace lumora::remoteconfig::RemoteConfig
