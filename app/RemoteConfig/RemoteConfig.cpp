/*
 * Publishes one process-wide store through an atomic pointer, while a separate list owns it.
 * configure builds and installs the store under a mutex; the other operations fetch it through
 * store() without locking and pass the call on. Since stores are never released from the list, a
 * reference obtained from store() stays valid even after resetForTesting.
 */
#include "RemoteConfig/RemoteConfig.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "RemoteConfig/OverrideValueProvider.h"
#include "RemoteConfig/UserDefaultsConfigOverrideStore.h"

namespace lumora::remoteconfig::RemoteConfig {

namespace {

// Set once; readers take it without a lock.
std::atomic<const Store*> installed{nullptr};

// Owns every store ever installed (one, outside tests) for the life of the process.
std::mutex& installMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<std::shared_ptr<const Store>>& installedStores() {
    static auto* stores = new std::vector<std::shared_ptr<const Store>>();  // never destroyed: readers may outlive exit
    return *stores;
}

}  // namespace

// Both arguments are checked before anything is built. The store is assembled outside the lock, so
// two racing calls may each build one; the loser's candidate is dropped on return.
void configure(std::shared_ptr<RemoteConfigProviding> provider, std::shared_ptr<platform::UserDefaults> userDefaults) {
    if (!provider || !userDefaults) {
        std::fputs("RemoteConfig: configure needs a remote source and a user-defaults store\n", stderr);
        std::abort();
    }
    auto overrides = std::make_shared<OverrideValueProvider>(std::move(userDefaults), UserDefaultsConfigOverrideStore::defaultKey);
    auto candidate = std::make_shared<const Store>(std::move(provider), std::move(overrides));
    std::lock_guard lock(installMutex());
    if (installed.load(std::memory_order_acquire)) return;  // the first configuration wins
    // Ownership is recorded before the pointer is published, so no reader can see a store that
    // only this call's local variable keeps alive.
    installedStores().push_back(candidate);
    installed.store(candidate.get(), std::memory_order_release);
}

const Store& store() {
    // Pairs with the release store in configure: a reader that sees the pointer also sees the
    // fully built store behind it.
    const Store* current = installed.load(std::memory_order_acquire);
    if (!current) {
        std::fputs("RemoteConfig: used before RemoteConfig::configure\n", stderr);
        std::abort();
    }
    return *current;
}

concurrencykit::AsyncStream<ChangeSignal> changes() { return store().changes(); }

concurrencykit::Task<void> refresh() { return store().refresh(); }

void resetOverrides() { store().overrides()->removeAllOverrides(); }

const std::shared_ptr<RemoteConfigProviding>& remote() { return store().remote(); }

const std::shared_ptr<OverrideProviding>& overrides() { return store().overrides(); }

void resetForTesting() {
    std::lock_guard lock(installMutex());
    // Clears only the pointer, not the list; the mutex keeps this from interleaving with a
    // configure that is between its check and its publication.
    installed.store(nullptr, std::memory_order_release);
}

}  // namespace lumora::remoteconfig::RemoteConfig
