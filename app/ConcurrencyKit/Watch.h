#pragma once

// A versioned value that readers follow at their own pace: each reader gets the
// current value first and afterwards always the newest one, skipping whatever
// changed while it was busy. Readers that find nothing new wait; an update
// wakes them all.

#include <atomic>
#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Task.h"

namespace lumora::concurrencykit {

template <class T>
class Watch : public std::enable_shared_from_this<Watch<T>> {
    struct Token {};

    struct Parked {
        Continuation<void> continuation;
    };
    struct Pending {};
    struct Cancelled {};
    using Waiter = std::variant<Parked, Pending, Cancelled>;

    struct State {
        T value;
        std::uint64_t nextWaiterID = 0;
        std::map<std::uint64_t, Waiter> waiters;
    };

public:
    class Updates;

    static std::shared_ptr<Watch> make(T initial) { return std::make_shared<Watch>(Token{}, std::move(initial)); }

    Watch(Token, T initial) : state_{std::move(initial), 0, {}} {}
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    T value() const {
        std::lock_guard lock(mutex_);
        return state_.value;
    }

    // Counts as a change even when `newValue` equals the current value.
    void setValue(T newValue) {
        update([&](T& current) { current = std::move(newValue); });
    }

    // Runs `change` on the value under the lock (it must not touch this watch
    // or suspend), then wakes every parked reader.
    template <class F>
        requires std::invocable<F&, T&>
    void update(F&& change) {
        std::vector<Continuation<void>> woken;
        {
            std::lock_guard lock(mutex_);
            change(state_.value);
            version_.fetch_add(1, std::memory_order_release);
            for (auto it = state_.waiters.begin(); it != state_.waiters.end();) {
                if (auto* parked = std::get_if<Parked>(&it->second)) {
                    woken.push_back(std::move(parked->continuation));
                    it = state_.waiters.erase(it);
                } else {
                    ++it;  // pending and cancelled readers settle at their install step
                }
            }
        }
        for (auto& continuation : woken) continuation.resume();
    }

    // A new reader of this watch, following it independently of all others.
    Updates updates() { return Updates(this->shared_from_this()); }

private:
    struct Reader {
        std::shared_ptr<Watch> watch;
        std::uint64_t seen = 0;
        bool first = true;
    };

    // Copies the value together with the version it belongs to.
    std::optional<T> take(Reader& reader) const {
        std::lock_guard lock(mutex_);
        reader.seen = version_.load(std::memory_order_acquire);
        return state_.value;
    }

    static Task<std::optional<T>> next(std::shared_ptr<Reader> reader) {
        Watch& watch = *reader->watch;
        if (reader->first) {
            // The current value comes at once, even to a cancelled reader.
            reader->first = false;
            co_return watch.take(*reader);
        }
        for (;;) {
            if (isCancelled()) co_return std::nullopt;
            if (watch.version_.load(std::memory_order_acquire) != reader->seen) co_return watch.take(*reader);

            std::uint64_t id;
            {
                std::lock_guard lock(watch.mutex_);
                id = watch.state_.nextWaiterID++;
                watch.state_.waiters.emplace(id, Pending{});
            }
            // The handler is installed before the continuation exists; a
            // cancellation in between leaves a `Cancelled` mark for the install step.
            co_await withCancellationHandler(
                withContinuation<void>([&](Continuation<void> continuation) {
                    std::lock_guard lock(watch.mutex_);
                    auto found = watch.state_.waiters.find(id);
                    bool wake = found == watch.state_.waiters.end() ||
                                std::holds_alternative<Cancelled>(found->second) ||
                                watch.version_.load(std::memory_order_acquire) != reader->seen;
                    if (wake) {
                        if (found != watch.state_.waiters.end()) watch.state_.waiters.erase(found);
                        continuation.resume();  // resumed while suspending: the reader simply goes on
                    } else {
                        found->second = Parked{std::move(continuation)};
                    }
                }),
                [weak = std::weak_ptr<Watch>(reader->watch), id] {
                    if (auto self = weak.lock()) self->cancelWaiter(id);
                });
        }
    }

    void cancelWaiter(std::uint64_t id) {
        std::optional<Continuation<void>> woken;
        {
            std::lock_guard lock(mutex_);
            auto found = state_.waiters.find(id);
            if (found == state_.waiters.end()) return;
            if (std::holds_alternative<Pending>(found->second)) {
                found->second = Cancelled{};
            } else if (auto* parked = std::get_if<Parked>(&found->second)) {
                woken.emplace(std::move(parked->continuation));
                state_.waiters.erase(found);
            }
        }
        if (woken) woken->resume();
    }

    mutable std::mutex mutex_;
    State state_;
    std::atomic<std::uint64_t> version_{0};  // written under the lock; read without it to skip the lock
};

// One reader of a Watch, an asynchronous sequence of T that never ends by
// itself: `next()` gives the current value first, then waits for a newer one;
// it gives nothing once the reading task is cancelled. Copies continue
// independently from where the original was. One `next()` at a time.
template <class T>
class Watch<T>::Updates {
public:
    using Element = T;

    explicit Updates(std::shared_ptr<Watch> watch)
        : reader_(std::make_shared<Reader>(Reader{std::move(watch), 0, true})) {}
    Updates(const Updates& other) : reader_(std::make_shared<Reader>(*other.reader_)) {}
    Updates& operator=(const Updates& other) {
        if (this != &other) reader_ = std::make_shared<Reader>(*other.reader_);
        return *this;
    }
    Updates(Updates&&) noexcept = default;
    Updates& operator=(Updates&&) noexcept = default;

    Task<std::optional<T>> next() { return Watch::next(reader_); }

private:
    std::shared_ptr<Reader> reader_;
};

}  // namespace lumora::concurrencykit
