/*
 * Holds manual and frozen entries in one map, told apart by their source, and answers reads from
 * that map alone. Persistence is read once, at construction, and afterwards only written. Setting
 * and removing follow one path: change the map, save the manual subset under the same lock, then
 * signal once the lock is released.
 */
#include "RemoteConfig/OverrideValueProvider.h"

#include <utility>

#include "RemoteConfig/UserDefaultsConfigOverrideStore.h"

namespace lumora::remoteconfig {

OverrideValueProvider::OverrideValueProvider(std::unique_ptr<ConfigOverrideStore> persistence)
    : persistence_(std::move(persistence)), changes_(concurrencykit::Multicast<ChangeSignal>::make()) {
    // Loaded entries go straight into the map, with no save and no signal. Frozen entries are
    // never saved, so marking everything loaded as manual is correct.
    for (auto& [name, raw] : persistence_->load()) {
        state_.emplace(name, OverriddenConfigValue{std::move(raw), ConfigValueSource::manual});
    }
}

OverrideValueProvider::OverrideValueProvider(std::shared_ptr<platform::UserDefaults> defaults, std::string key)
    : OverrideValueProvider(std::make_unique<UserDefaultsConfigOverrideStore>(std::move(defaults), std::move(key))) {}

std::optional<RawConfigValue> OverrideValueProvider::value(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto found = state_.find(name);
    if (found == state_.end()) return std::nullopt;
    return found->second.value;
}

std::map<std::string, RawConfigValue> OverrideValueProvider::snapshot() const {
    std::map<std::string, RawConfigValue> values;
    std::lock_guard lock(mutex_);
    for (const auto& [name, entry] : state_) values.emplace(name, entry.value);
    return values;
}

concurrencykit::AsyncStream<ChangeSignal> OverrideValueProvider::changes() { return changes_->subscribe(); }

concurrencykit::Task<void> OverrideValueProvider::refresh() { co_return; }

std::optional<OverriddenConfigValue> OverrideValueProvider::override(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto found = state_.find(name);
    if (found == state_.end()) return std::nullopt;
    return found->second;
}

void OverrideValueProvider::setOverride(const RawConfigValue& value, const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        // Replaces a frozen entry too, which turns the name manual and so makes it part of the
        // saved set.
        state_.insert_or_assign(name, OverriddenConfigValue{value, ConfigValueSource::manual});
        saveManualEntries();
    }
    // Sent after the lock is released, because a consumer that reacts by reading an entry needs
    // mutex_ itself.
    changes_->yield(ChangeSignal{});
}

void OverrideValueProvider::freeze(const RawConfigValue& value, const std::string& name) {
    std::lock_guard lock(mutex_);
    // try_emplace leaves an existing entry alone, so the first pinned value stays and a manual one
    // wins. A save here would write the same set again, since frozen entries are filtered out.
    state_.try_emplace(name, OverriddenConfigValue{value, ConfigValueSource::frozen});
}

void OverrideValueProvider::removeOverride(const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        // Erasing a frozen entry also unpins the key: its next resolution reads the remote source
        // again.
        state_.erase(name);
        saveManualEntries();
    }
    changes_->yield(ChangeSignal{});
}

void OverrideValueProvider::removeAllOverrides() {
    {
        std::lock_guard lock(mutex_);
        state_.clear();
        saveManualEntries();
    }
    changes_->yield(ChangeSignal{});
}

std::map<std::string, RawConfigValue> OverrideValueProvider::manualOverrides() const {
    std::lock_guard lock(mutex_);
    return manualEntries();
}

std::map<std::string, RawConfigValue> OverrideValueProvider::manualEntries() const {
    std::map<std::string, RawConfigValue> values;
    for (const auto& [name, entry] : state_) {
        // With a manual entry "a" and a frozen entry "b", the result holds only "a".
        if (entry.source == ConfigValueSource::manual) values.emplace(name, entry.value);
    }
    return values;
}

// Passes the complete manual set, not a difference, so an entry missing from it is one that was
// removed or frozen. It takes no lock itself, as its callers already hold the non-recursive
// mutex_.
void OverrideValueProvider::saveManualEntries() { persistence_->save(manualEntries()); }

}  // namespace lumora::remoteconfig
