#pragma once

// A player's state in one atomic byte that any thread can read; every real
// change is reported to the owner's block on the audio worker, in the order
// the changes were made (possibly after the state has moved on).

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "AudioEngineCore/AudioWorker.h"

namespace lumora::audioengine {

// Receives a player's state changes; callable from any thread.
template <class State>
struct PlayerStateBlock {
    std::function<void(State)> body;
};

// `State` is an 8-bit enumeration whose valid raw values are 0 … rawStateCount(State{}) - 1.
template <class State>
class PlaybackReport {
public:
    PlaybackReport(State initial, PlayerStateBlock<State> onState,
                   audioenginecore::AudioWorker& worker = audioenginecore::AudioWorker::shared())
        : current_(raw(initial)), initial_(initial), onState_(std::move(onState)), worker_(&worker) {}

    PlaybackReport(const PlaybackReport&) = delete;
    PlaybackReport& operator=(const PlaybackReport&) = delete;

    State state() const noexcept { return decode(current_.load(std::memory_order_acquire)); }

    // Stores `next`; reports it when the stored value changed. Returns the state before.
    State exchange(State next) {
        std::lock_guard order(order_);
        const auto before = current_.exchange(raw(next), std::memory_order_acq_rel);
        if (before != raw(next)) report(next);
        return decode(before);
    }

    // Changes `expected` to `next`; true (and reported when it differs) only when `expected` was stored.
    bool compareExchange(State expected, State next) {
        std::lock_guard order(order_);
        auto held = raw(expected);
        if (!current_.compare_exchange_strong(held, raw(next), std::memory_order_acq_rel)) return false;
        if (held != raw(next)) report(next);
        return true;
    }

private:
    static std::uint8_t raw(State state) noexcept { return static_cast<std::uint8_t>(state); }
    State decode(std::uint8_t value) const noexcept {
        return value < rawStateCount(State{}) ? static_cast<State>(value) : initial_;
    }
    void report(State state) {
        if (!onState_.body) return;
        worker_->submit([body = onState_.body, state] { body(state); });
    }

    std::atomic<std::uint8_t> current_;
    // A change and its report are made together: two threads' changes would
    // otherwise reach the worker in the other order (idle before finished).
    std::mutex order_;
    const State initial_;
    const PlayerStateBlock<State> onState_;
    audioenginecore::AudioWorker* worker_;
};

}  // namespace lumora::audioengine
