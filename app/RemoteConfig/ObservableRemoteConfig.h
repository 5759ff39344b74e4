#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "RemoteConfig/FeatureConfigKey.h"
#include "RemoteConfig/FeatureConfigUpdates.h"
#include "RemoteConfig/FeatureConfigValue.h"
#include "RemoteConfig/RemoteConfig.h"

namespace lumora::remoteconfig {

// An observable holder of one key for user-interface code. It resolves the key
// on the first read of `value()` and from then on keeps its copy current by
// following the key's updates on the main executor; each new value is written
// there and its observers are told. Nothing happens before the first
// read. Releasing the holder cancels its update task. Create it with `make`.
template <class Value>
class ObservableRemoteConfig : public std::enable_shared_from_this<ObservableRemoteConfig<Value>> {
    struct MakeKey {};

public:
    using Token = concurrencykit::ChangeObservers::Token;

    static std::shared_ptr<ObservableRemoteConfig> make(FeatureConfigKey<Value> key) {
        return std::make_shared<ObservableRemoteConfig>(MakeKey{}, std::move(key));
    }

    ObservableRemoteConfig(MakeKey, FeatureConfigKey<Value> key) : key_(std::move(key)) {}
    ObservableRemoteConfig(const ObservableRemoteConfig&) = delete;
    ObservableRemoteConfig& operator=(const ObservableRemoteConfig&) = delete;
    ~ObservableRemoteConfig() {
        if (task_) task_->cancel();
    }

    const FeatureConfigKey<Value>& key() const noexcept { return key_; }

    // The last resolved value. The first read resolves now (on the calling
    // thread) and starts the updates; it needs a configured RemoteConfig.
    FeatureConfigValue<Value> value() {
        std::lock_guard lock(mutex_);
        if (value_) return *value_;
        value_ = RemoteConfig::value(key_);
        // Made now, so its subscriptions exist before the task first runs.
        FeatureConfigUpdates<Value> updates = RemoteConfig::updates(key_);
        task_ = concurrencykit::spawn(concurrencykit::mainExecutor(), follow(this->weak_from_this(), std::move(updates)),
                                      concurrencykit::SpawnOptions{.name = "RemoteConfig " + key_.name});
        return *value_;
    }

    Value resolvedValue() { return value().value; }
    bool isEnabled() { return value().enabled; }
    std::optional<std::string> variant() { return value().variant; }
    ConfigValueSource source() { return value().source; }

    // A new update sequence of the key.
    FeatureConfigUpdates<Value> updates() const { return RemoteConfig::updates(key_); }

    // `onChange` runs on the main executor after each value the updates write
    // (the first read's own resolution is returned to that reader instead).
    Token addObserver(std::function<void()> onChange) {
        std::lock_guard lock(observersMutex_);
        return observers_.add(std::move(onChange));
    }
    void removeObserver(Token token) {
        std::lock_guard lock(observersMutex_);
        observers_.remove(token);
    }

private:
    void write(FeatureConfigValue<Value> newValue) {
        {
            std::lock_guard lock(mutex_);
            value_ = std::move(newValue);
        }
        concurrencykit::ChangeObservers toTell;
        {
            std::lock_guard lock(observersMutex_);
            toTell = observers_;
        }
        toTell.notify();
    }

    // Holds the holder weakly: elements that arrive after it is gone are dropped.
    static concurrencykit::Task<void> follow(std::weak_ptr<ObservableRemoteConfig> weak,
                                             FeatureConfigUpdates<Value> updates) {
        for (;;) {
            std::optional<FeatureConfigValue<Value>> element = co_await updates.next();
            if (!element) co_return;
            if (auto self = weak.lock()) self->write(std::move(*element));
        }
    }

    const FeatureConfigKey<Value> key_;
    std::mutex mutex_;
    std::optional<FeatureConfigValue<Value>> value_;
    std::optional<concurrencykit::TaskHandle<void>> task_;
    std::mutex observersMutex_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::remoteconfig
