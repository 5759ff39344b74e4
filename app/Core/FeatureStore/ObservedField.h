#pragma once

// Feature state fields that tell their own observers about a change: only a
// real change (by ==) notifies, unless the field is made to notify on every
// assignment. Inside a store's send the notifications wait until the reducer
// is done, so an observer sees the whole new state, and each changed field
// notifies once; observers then read the animation the change was sent with.
// Confined to the main thread, like the store.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "ConcurrencyKit/ChangeObservers.h"

namespace lumora::core {

// How views should move to a state change.
struct Animation {
    enum class Curve : std::uint8_t { linear, easeIn, easeOut, easeInOut };
    Curve curve = Curve::easeInOut;
    std::chrono::milliseconds duration{200};

    bool operator==(const Animation&) const = default;
};

// Collects the field notifications of one send; notifies when it ends.
class ChangeTransaction {
public:
    explicit ChangeTransaction(std::optional<Animation> animation) : animation_(animation), outer_(current()) {
        current() = this;
    }
    ChangeTransaction(const ChangeTransaction&) = delete;
    ChangeTransaction& operator=(const ChangeTransaction&) = delete;
    ~ChangeTransaction() {
        current() = outer_;
        const std::optional<Animation>* outerAnimation = notifying();
        notifying() = &animation_;
        for (const auto* observers : changed_) observers->notify();
        notifying() = outerAnimation;
    }

    // False when no transaction is open: the caller notifies at once.
    static bool defer(const concurrencykit::ChangeObservers& observers) {
        ChangeTransaction* open = current();
        if (open == nullptr) return false;
        if (std::find(open->changed_.begin(), open->changed_.end(), &observers) == open->changed_.end()) {
            open->changed_.push_back(&observers);
        }
        return true;
    }

    // While observers run: the animation of the send that changed the state.
    static std::optional<Animation> currentAnimation() {
        const std::optional<Animation>* animation = notifying();
        return animation ? *animation : std::nullopt;
    }

private:
    static ChangeTransaction*& current() {
        static thread_local ChangeTransaction* open = nullptr;
        return open;
    }
    static const std::optional<Animation>*& notifying() {
        static thread_local const std::optional<Animation>* animation = nullptr;
        return animation;
    }

    std::optional<Animation> animation_;
    ChangeTransaction* outer_;
    std::vector<const concurrencykit::ChangeObservers*> changed_;
};

enum class Notify : std::uint8_t { onChange, always };

template <class T>
class Observed {
public:
    Observed() = default;
    Observed(T value, Notify notify = Notify::onChange) : value_(std::move(value)), notify_(notify) {}
    // Copies carry the value, never the observers.
    Observed(const Observed& other) : value_(other.value_), notify_(other.notify_) {}
    Observed& operator=(const Observed& other) {
        set(other.value_);
        return *this;
    }
    Observed& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    const T& get() const noexcept { return value_; }
    const T& operator*() const noexcept { return value_; }
    const T* operator->() const noexcept { return &value_; }

    void set(T value) {
        if (notify_ == Notify::onChange && value_ == value) return;
        value_ = std::move(value);
        changed();
    }
    // Changes a copy and stores it, so the change is detected like an assignment.
    template <class F>
    void modify(F&& change) {
        T copy = value_;
        std::forward<F>(change)(copy);
        set(std::move(copy));
    }

    concurrencykit::ChangeObservers::Token observe(std::function<void()> onChange) const {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) const { observers_.remove(token); }

    bool operator==(const Observed& other) const { return value_ == other.value_; }
    bool operator==(const T& other) const { return value_ == other; }

private:
    void changed() const {
        if (!ChangeTransaction::defer(observers_)) observers_.notify();
    }

    T value_{};
    Notify notify_ = Notify::onChange;
    mutable concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::core
