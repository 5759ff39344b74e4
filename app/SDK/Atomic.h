#pragma once

// A value shared between threads behind a reader-writer lock: any number of
// reads run together, an update runs alone. Both are synchronous.

#include <concepts>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace lumora::sdk {

template <class T>
class Atomic {
public:
    explicit Atomic(T value) : value_(std::move(value)) {}
    Atomic(const Atomic&) = delete;
    Atomic& operator=(const Atomic&) = delete;

    T value() const {
        std::shared_lock lock(mutex_);
        return value_;
    }

    // Applies `change` to the held value alone; `change` must not touch this Atomic.
    template <class F>
        requires std::invocable<F&, T&>
    void mutate(F&& change) {
        std::unique_lock lock(mutex_);
        change(value_);
    }

private:
    mutable std::shared_mutex mutex_;
    T value_;
};

}  // namespace lumora::sdk
