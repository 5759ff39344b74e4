/*
 * Stands in for real audio hardware behind the EngineBackend interface. One mutex guards the
 * scripted states, the queued errors and the records, so a test can script and inspect from its
 * own thread while the engine calls in from another. Devices and volumes live in shared cells
 * outside that mutex, and events run from `raise` through a continuation into a stream that is
 * handed out once.
 */
#pragma once

// For tests: a backend that realizes what it is asked (or fails with a
// scripted error), reports scripted bus and session states, records every
// apply and lets the test raise events.

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include "AudioEngineCore/EngineBackend.h"

namespace lumora::audioenginecore::testing {

class FakeBackend final : public EngineBackend {
public:
    FakeBackend() {
        // The stream is made up front so that `raise` has a continuation to yield to even before
        // `events` is called.
        auto pair = concurrencykit::makeStream<EngineEventValue>();
        stream_.emplace(std::move(pair.stream));
        continuation_ = pair.continuation;
    }

    // The next applies fail with these errors, in order.
    void failNextApply(AudioError error) {
        std::lock_guard lock(mutex_);
        failures_.push_back(std::move(error));
    }
    void setBusState(BusKind bus, BusState state) {
        std::lock_guard lock(mutex_);
        buses_[bus] = std::move(state);
    }
    void setSessionState(SessionState state) {
        std::lock_guard lock(mutex_);
        session_ = std::move(state);
    }
    void raise(EngineEventValue event) { continuation_.yield(event); }
    // Returns a copy taken under the lock, so a test can walk through it while further applies are
    // recorded.
    std::vector<Configuration> applied() const {
        std::lock_guard lock(mutex_);
        return applied_;
    }
    int observeCalls() const {
        std::lock_guard lock(mutex_);
        return observeCalls_;
    }

    Configuration apply(const Configuration& target, const std::function<void(const Configuration&)>& willApply) override {
        {
            std::lock_guard lock(mutex_);
            // Recorded ahead of the failure check, so `applied` also lists attempts that went on
            // to throw.
            applied_.push_back(target);
            // Each apply uses up one error. With two queued, the first two applies throw and the
            // third succeeds. The throw comes before `willApply`, which is therefore not called
            // for a failed attempt.
            if (!failures_.empty()) {
                auto error = failures_.front();
                failures_.pop_front();
                throw error;
            }
        }
        // Called after the lock is released: the mutex is not recursive, and a callback that asked
        // for `busStates` or `applied` would otherwise deadlock.
        if (willApply) willApply(target);
        return target;
    }
    std::map<BusKind, BusState> busStates() const override {
        std::lock_guard lock(mutex_);
        return buses_;
    }
    SessionState sessionState() const override {
        std::lock_guard lock(mutex_);
        return session_;
    }
    std::optional<TapStreamStatistics> tapStreamStatistics(BusKind) const override { return std::nullopt; }
    int rebuilds(BusKind) const override { return 0; }
    void startObserving() override {
        std::lock_guard lock(mutex_);
        ++observeCalls_;
    }
    std::shared_ptr<concurrencykit::Shared<DeviceState>> devices() const override { return devices_; }
    std::shared_ptr<concurrencykit::Shared<DeviceVolume>> volume(AudioPort port) const override {
        // The same cell is returned on each call, so whoever holds it sees later calls to
        // `setVolume`.
        return port == AudioPort::input ? inputVolume_ : outputVolume_;
    }
    void select(std::optional<AudioDevice> device, AudioPort port) override {
        // The preference is stored before the event is raised, so a listener that reacts by
        // reading `devices` finds the new choice. An empty `device` clears the preference.
        devices_->update([&](DeviceState& state) { state.preferred(port) = device; });
        raise({EngineEvent::changed, std::nullopt});
    }
    void setVolume(float level, AudioPort port) override {
        // Levels outside the range are pulled to its ends: 1.5 is stored as 1.0 and -0.2 as 0.0.
        volume(port)->setValue(DeviceVolume{std::clamp(level, 0.0F, 1.0F), true});
    }
    concurrencykit::AsyncStream<EngineEventValue> events() override {
        std::lock_guard lock(mutex_);
        // Moves the stream out and empties the member, so this may be called once per backend;
        // after that there is no stream left to dereference.
        auto stream = std::move(*stream_);
        stream_.reset();
        return stream;
    }

private:
    // Mutable because the const readers lock it too.
    mutable std::mutex mutex_;
    std::deque<AudioError> failures_;
    std::map<BusKind, BusState> buses_;
    SessionState session_;
    std::vector<Configuration> applied_;
    int observeCalls_ = 0;
    std::optional<concurrencykit::AsyncStream<EngineEventValue>> stream_;
    std::shared_ptr<concurrencykit::Shared<DeviceState>> devices_ = concurrencykit::Shared<DeviceState>::make({});
    std::shared_ptr<concurrencykit::Shared<DeviceVolume>> inputVolume_ = concurrencykit::Shared<DeviceVolume>::make({});
    std::shared_ptr<concurrencykit::Shared<DeviceVolume>> outputVolume_ = concurrencykit::Shared<DeviceVolume>::make({});
    concurrencykit::StreamContinuation<EngineEventValue> continuation_;
};

}  // namespace lumora::audioenginecore::testing
