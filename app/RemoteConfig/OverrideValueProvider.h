#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "RemoteConfig/ConfigOverrideStore.h"
#include "ConcurrencyKit/Multicast.h"
#include "RemoteConfig/OverrideProviding.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::remoteconfig {

// The override layer: manual overrides that persist through a
// ConfigOverrideStore, and frozen entries that live only as long as the
// process. Entries are kept in memory under a lock; every write other than
// `freeze` saves the manual entries while holding it (so saves happen one at a
// time, in the order of the changes) and signals the change after releasing it.
class OverrideValueProvider final : public OverrideProviding {
public:
    // Reads the persisted entries at once, as manual entries.
    explicit OverrideValueProvider(std::unique_ptr<ConfigOverrideStore> persistence);
    // Over a UserDefaultsConfigOverrideStore with the given key.
    OverrideValueProvider(std::shared_ptr<platform::UserDefaults> defaults, std::string key);

    std::optional<RawConfigValue> value(const std::string& name) const override;
    std::map<std::string, RawConfigValue> snapshot() const override;
    concurrencykit::AsyncStream<ChangeSignal> changes() override;
    // Completes at once: there is nothing to reload.
    concurrencykit::Task<void> refresh() override;

    std::optional<OverriddenConfigValue> override(const std::string& name) const override;
    void setOverride(const RawConfigValue& value, const std::string& name) override;
    // Never saves and never signals.
    void freeze(const RawConfigValue& value, const std::string& name) override;
    // Saves and signals even when `name` had no entry.
    void removeOverride(const std::string& name) override;
    void removeAllOverrides() override;
    std::map<std::string, RawConfigValue> manualOverrides() const override;

    // The fan-out behind `changes()`.
    const concurrencykit::Multicast<ChangeSignal>& multicast() const noexcept { return *changes_; }

private:
    std::map<std::string, RawConfigValue> manualEntries() const;  // with the lock held
    void saveManualEntries();                                     // with the lock held

    std::unique_ptr<ConfigOverrideStore> persistence_;
    mutable std::mutex mutex_;
    std::map<std::string, OverriddenConfigValue> state_;
    std::shared_ptr<concurrencykit::Multicast<ChangeSignal>> changes_;
};

}  // namespace lumora::remoteconfig
