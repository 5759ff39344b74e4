/*
 * Gives the remote-config tests readable failure output, short builders for raw values, two
 * sources to put behind a consumer, and time-bounded reads of a change stream. The remote source
 * keeps live and staged values in two maps under one mutex. Its change signal is built without any
 * value, so a consumer woken by one has to read back through value or snapshot. The counting
 * wrapper holds no entries itself and shares the override layer with whoever else holds it.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "RemoteConfig/ConfigValueSource.h"
#include "RemoteConfig/FeatureConfigValue.h"
#include "ConcurrencyKit/Multicast.h"
#include "RemoteConfig/OverrideValueProvider.h"
#include "RemoteConfig/RawConfigValue.h"
#include "RemoteConfig/RemoteConfigProviding.h"

namespace lumora::remoteconfig {

// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads must stay in the
// namespace of the types they print, outside testsupport.
inline void PrintTo(ConfigValueSource source, std::ostream* out) { *out << toString(source); }

// An absent variant or payload prints as none and an empty one as a pair of quotes, so a mismatch
// between the two shows in the failure text.
inline void PrintTo(const RawConfigValue& raw, std::ostream* out) {
    *out << "{enabled " << raw.enabled << ", variant "
         << (raw.variant ? "\"" + *raw.variant + "\"" : std::string("none")) << ", payload "
         << (raw.payload ? "'" + std::string(raw.payload->begin(), raw.payload->end()) + "'" : std::string("none"))
         << "}";
}

template <class Value>
void PrintTo(const FeatureConfigValue<Value>& value, std::ostream* out) {
    *out << "{value ";
    // A Value with no stream operator, such as std::optional, would not compile in the first
    // branch, so GoogleTest's own printer handles it.
    if constexpr (requires { *out << value.value; }) {
        *out << value.value;
    } else {
        *out << ::testing::PrintToString(value.value);
    }
    *out << ", enabled " << value.enabled << ", variant " << (value.variant ? *value.variant : std::string("none"))
         << ", source " << toString(value.source) << "}";
}

namespace testsupport {

inline PayloadBytes bytes(std::string_view text) { return PayloadBytes(text.begin(), text.end()); }

// Leaving out the payload keeps it absent, while passing "" gives a payload that is present with
// zero bytes. The two compare as different.
inline RawConfigValue raw(bool enabled, std::optional<std::string> variant = std::nullopt,
                          std::optional<std::string_view> payload = std::nullopt) {
    RawConfigValue value{enabled, std::move(variant), std::nullopt};
    if (payload) value.payload = bytes(*payload);
    return value;
}

// Stands in for the feature-flag source: values are set by the test; a
// signal goes out on `publish` and on each `refresh`, which first applies the
// values staged for the reload.
class TestRemoteSource final : public RemoteConfigProviding {
public:
    void set(const std::string& name, RawConfigValue value) {
        std::lock_guard lock(mutex_);
        values_.insert_or_assign(name, std::move(value));
    }
    void remove(const std::string& name) {
        std::lock_guard lock(mutex_);
        values_.erase(name);
    }
    void publish(const std::string& name, RawConfigValue value) {
        set(name, std::move(value));
        // The value is stored before the signal so that a woken reader finds it, and set has
        // already released the mutex, so that reader can call value without waiting on this
        // thread.
        signals_->yield(ChangeSignal{});
    }
    void signal() { signals_->yield(ChangeSignal{}); }
    // Applied by the next refresh.
    void stage(const std::string& name, RawConfigValue value) {
        std::lock_guard lock(mutex_);
        // A staged value stays out of value and snapshot until a refresh. Staging a name twice
        // before that keeps the later value.
        staged_.insert_or_assign(name, std::move(value));
    }
    std::size_t subscriberCount() const { return signals_->subscriberCount(); }
    int refreshCount() const {
        std::lock_guard lock(mutex_);
        return refreshes_;
    }

    std::optional<RawConfigValue> value(const std::string& name) const override {
        std::lock_guard lock(mutex_);
        auto found = values_.find(name);
        if (found == values_.end()) return std::nullopt;
        // Returns a copy, because a reference into the map would outlive the lock.
        return found->second;
    }
    std::map<std::string, RawConfigValue> snapshot() const override {
        std::lock_guard lock(mutex_);
        return values_;
    }
    concurrencykit::AsyncStream<ChangeSignal> changes() override { return signals_->subscribe(); }
    concurrencykit::Task<void> refresh() override { return reload(signals_, this); }

private:
    // The signal object is passed as a shared pointer, so the coroutine keeps it alive by itself.
    // The source comes as a plain pointer and must stay alive until the staged values are applied.
    static concurrencykit::Task<void> reload(std::shared_ptr<concurrencykit::Multicast<ChangeSignal>> changeSignals, TestRemoteSource* self) {
        {
            std::lock_guard lock(self->mutex_);
            for (auto& [name, value] : self->staged_) self->values_.insert_or_assign(name, value);
            // Clearing keeps a later refresh from undoing newer values: stage 6, refresh, set 9,
            // refresh again, and the value is still 9.
            self->staged_.clear();
            ++self->refreshes_;
        }
        // Sent outside the lock, and also when nothing was staged.
        changeSignals->yield(ChangeSignal{});
        co_return;
    }

    mutable std::mutex mutex_;
    std::map<std::string, RawConfigValue> values_;
    std::map<std::string, RawConfigValue> staged_;
    int refreshes_ = 0;
    std::shared_ptr<concurrencykit::Multicast<ChangeSignal>> signals_ = concurrencykit::Multicast<ChangeSignal>::make();
};

// The real override layer, with a count of the entry look-ups made through it,
// so a test can tell when a consumer has taken a signal for a key with an entry.
class CountingOverrides final : public OverrideProviding {
public:
    explicit CountingOverrides(std::shared_ptr<OverrideValueProvider> layer) : layer_(std::move(layer)) {}
    int lookups() const { return lookups_.load(); }

    std::optional<RawConfigValue> value(const std::string& name) const override { return layer_->value(name); }
    std::map<std::string, RawConfigValue> snapshot() const override { return layer_->snapshot(); }
    concurrencykit::AsyncStream<ChangeSignal> changes() override { return layer_->changes(); }
    concurrencykit::Task<void> refresh() override { return layer_->refresh(); }
    std::optional<OverriddenConfigValue> override(const std::string& name) const override {
        // Counts before forwarding, so look-ups of names without an entry count too, and a higher
        // count means a look-up has begun, not that it has finished. The counter is atomic and
        // mutable because this const method may run on a consumer's thread.
        ++lookups_;
        return layer_->override(name);
    }
    void setOverride(const RawConfigValue& value, const std::string& name) override { layer_->setOverride(value, name); }
    void freeze(const RawConfigValue& value, const std::string& name) override { layer_->freeze(value, name); }
    void removeOverride(const std::string& name) override { layer_->removeOverride(name); }
    void removeAllOverrides() override { layer_->removeAllOverrides(); }
    std::map<std::string, RawConfigValue> manualOverrides() const override { return layer_->manualOverrides(); }

private:
    std::shared_ptr<OverrideValueProvider> layer_;
    mutable std::atomic<int> lookups_{0};
};

using concurrencykit::testing::eventually;

// The element a reading task gives; absent (and a test failure) when none
// arrives within the bound.
template <class T>
std::optional<T> awaitElement(concurrencykit::TaskHandle<std::optional<T>>& reading) {
    // Two outcomes give an absent result: a timeout, which also records a failure, and a read that
    // completes without an element, which does not.
    if (!eventually([&] { return reading.isDone(); })) {
        ADD_FAILURE() << "no element arrived";
        reading.cancel();
        // The cancelled read gets a second bounded wait to finish, since the sequence it reads
        // belongs to the caller and may be gone soon after this returns.
        eventually([&] { return reading.isDone(); });
        return std::nullopt;
    }
    return reading.result();
}

// The next element of `sequence`, read by a task on the global executor.
template <class Sequence>
std::optional<typename Sequence::Element> nextElement(Sequence& sequence) {
    // The read runs on another executor, which leaves the test's thread free to watch the time
    // limit.
    auto reading = concurrencykit::spawn(concurrencykit::globalExecutor(), sequence.next());
    return awaitElement(reading);
}

}  // namespace testsupport

}  // namespace lumora::remoteconfig
