#pragma once

// A bounded ring that hands every value sent to every subscriber. Producers
// never wait; a subscriber that falls more than one ring behind silently
// continues at the oldest value still held.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Task.h"

namespace lumora::concurrencykit {

template <class T>
class Broadcast : public std::enable_shared_from_this<Broadcast<T>> {
    struct Token {};

public:
    class Updates;

    // What a waiting receiver is resumed with: nothing but the news that
    // something may have changed; it reads the ring again itself.
    struct Wake {};

    // A capacity below 1 stops the process; others are rounded up to a power of two.
    static std::shared_ptr<Broadcast> make(std::int64_t capacity) {
        return std::make_shared<Broadcast>(Token{}, capacity);
    }

    Broadcast(Token, std::int64_t capacity)
        : capacity_(roundedCapacity(capacity)), mask_(capacity_ - 1), slots_(new Cell[capacity_]) {}
    Broadcast(const Broadcast&) = delete;
    Broadcast& operator=(const Broadcast&) = delete;

    // Copies `value` into the ring for every current subscriber; drops it when
    // there is none. Never waits. Any thread.
    void send(T value) {
        {
            std::lock_guard tailLock(tailMutex_);
            if (tail_.subscriberCount < 1) return;
            std::uint64_t p = tail_.pos++;
            {
                Cell& cell = slots_[p & static_cast<std::uint64_t>(mask_)];
                std::lock_guard cellLock(cell.mutex);
                cell.slot.pos = p;
                cell.slot.rem = tail_.subscriberCount;
                cell.slot.value = std::move(value);
            }
            published_.value.store(tail_.pos, std::memory_order_seq_cst);
        }
        // Only receivers that parked are woken, each once: one that is awake
        // takes this value with the others queued, at no cost to the writer.
        // (Seen here, or the parking receiver sees the value published.)
        if (published_.parked.load(std::memory_order_seq_cst) > 0) wakeParked();
    }

    // A new subscription that sees exactly the values sent after this call.
    // Releasing it ends the subscription.
    std::shared_ptr<Updates> subscribe() {
        // Made first, so that a failed allocation leaves the count alone.
        auto updates = std::make_shared<Updates>(Token{}, this->shared_from_this());
        std::uint64_t cursor;
        {
            std::lock_guard tailLock(tailMutex_);
            ++tail_.subscriberCount;
            cursor = tail_.pos;
        }
        updates->setCursor(cursor);
        return updates;
    }

    std::int64_t capacity() const noexcept { return capacity_; }
    std::int64_t mask() const noexcept { return mask_; }
    std::int64_t subscriberCount() const {
        std::lock_guard tailLock(tailMutex_);
        return tail_.subscriberCount;
    }
    // The next position to write: the number of values accepted so far.
    std::uint64_t tailPosition() const {
        std::lock_guard tailLock(tailMutex_);
        return tail_.pos;
    }
    // Receivers registered as waiting (pending, parked or cancelled).
    std::size_t waiterCount() const {
        std::lock_guard waitersLock(waitersMutex_);
        return waiters_.size();
    }
    // Runs on the receiver's thread right after it registers as a waiter and
    // before it installs its continuation. Set it before anything waits.
    void setWaiterRegisteredHookForTesting(std::function<void()> hook) { waiterRegisteredHook_ = std::move(hook); }

private:
    static constexpr std::uint64_t kNoPosition = std::numeric_limits<std::uint64_t>::max();
    static constexpr std::int64_t kLargestCapacity = std::int64_t{1} << 62;

    struct Slot {
        std::uint64_t pos = kNoPosition;  // the position last written here
        std::int64_t rem = 0;             // readers still expected for `pos`
        std::optional<T> value;           // released once the last expected reader took it
    };

    // Held for a copy of one value at most. Waiters spin: a sleeping mutex
    // would make every reader that meets the writer or the other reader at a
    // slot pay a wake-up, and on a busy machine a woken thread (or one that
    // yields) may wait a whole scheduler slice for its core, thousands of
    // copies' time. Only a holder that lost its core makes them yield.
    class CellLock {
    public:
        void lock() noexcept {
            for (int spins = 0; held_.exchange(true, std::memory_order_acquire);) {
                while (held_.load(std::memory_order_relaxed)) {
                    if (++spins < (1 << 16)) {
                        pause();
                    } else {
                        std::this_thread::yield();
                    }
                }
            }
        }
        void unlock() noexcept { held_.store(false, std::memory_order_release); }

    private:
        std::atomic<bool> held_{false};
    };

    // Aligned so that readers of neighbouring slots do not share a cache line.
    struct alignas(64) Cell {
        CellLock mutex;
        Slot slot;
    };

    struct Waiter {
        enum class Kind { parked, pending, cancelled };
        Kind kind = Kind::pending;
        std::optional<Continuation<Wake>> continuation;  // parked only
    };

    struct Tail {
        std::uint64_t pos = 0;
        std::int64_t subscriberCount = 0;
    };

    // What a receiver found at its cursor.
    struct Read {
        std::optional<T> value;
        std::uint64_t laggedTo = kNoPosition;  // overwritten: the oldest position that may still be held
    };

    // How long a receiver that caught up looks for the next value before it
    // parks: a few values' time of a dense stream, no more. Looking longer
    // does not help on a busy machine: a receiver that spins through a
    // writer's lost scheduler slice uses up its own share of the core and
    // loses the core later, just when the writer waits for it. Parked, it
    // costs nothing, and once woken it takes everything queued meanwhile.
    static constexpr std::chrono::nanoseconds kLook = std::chrono::microseconds(5);

    static void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    // Whether a receiver that caught up at `c` saw the value at `c` published
    // within the look. False at once when it had not caught up (it lags).
    bool publishedSoon(std::uint64_t c) const {
        if (published_.value.load(std::memory_order_acquire) != c) return false;
        const auto deadline = std::chrono::steady_clock::now() + kLook;
        do {
            for (int i = 0; i < 32; ++i) {
                if (published_.value.load(std::memory_order_acquire) > c) return true;
                pause();
            }
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    static std::int64_t roundedCapacity(std::int64_t requested) {
        if (requested < 1) preconditionFailure("Broadcast capacity must be at least 1");
        if (requested > kLargestCapacity) preconditionFailure("Broadcast capacity is too large");
        std::int64_t capacity = 1;
        while (capacity < requested) capacity <<= 1;
        return capacity;
    }

    [[noreturn]] static void preconditionFailure(const char* message) {
        std::fprintf(stderr, "Precondition failed: %s\n", message);
        std::fflush(stderr);
        std::abort();
    }

    // Takes the value of position `c` once it is published, if the slot still
    // holds it. The last expected reader takes it out of the ring.
    Read readSlot(std::uint64_t c) {
        if (published_.value.load(std::memory_order_acquire) <= c) return {};  // leaves the writer's next slot alone
        Cell& cell = slots_[c & static_cast<std::uint64_t>(mask_)];
        std::lock_guard cellLock(cell.mutex);
        Slot& slot = cell.slot;
        if (slot.pos != c) {
            // Written over: the writer is more than a ring ahead.
            const auto capacity = static_cast<std::uint64_t>(capacity_);
            return {std::nullopt, slot.pos + 1 - capacity};
        }
        if (!slot.value) return {};
        if (--slot.rem > 0) return {slot.value};
        Read last{std::move(slot.value)};
        slot.value.reset();
        return last;
    }

    std::uint64_t registerWaiter() {
        std::lock_guard waitersLock(waitersMutex_);
        std::uint64_t id = nextWaiterID_++;
        waiters_.emplace(id, Waiter{});
        return id;
    }

    // Runs while the receiver suspends; resumes it at once unless it has to
    // park. Takes no lock a writer takes.
    void install(std::uint64_t id, std::uint64_t c, Continuation<Wake> continuation) {
        {
            std::lock_guard waitersLock(waitersMutex_);
            auto it = waiters_.find(id);
            if (it != waiters_.end() && it->second.kind == Waiter::Kind::pending) {
                it->second.kind = Waiter::Kind::parked;
                it->second.continuation.emplace(std::move(continuation));
                published_.parked.fetch_add(1, std::memory_order_seq_cst);
            } else {
                if (it != waiters_.end()) waiters_.erase(it);
                continuation.resume(Wake{});
                return;
            }
        }
        // A writer that published before it could see the mark did not wake
        // this receiver: it leaves again at once.
        if (published_.value.load(std::memory_order_seq_cst) > c) resumeWaiter(id);
    }

    // Resumes waiter `id` if it is parked; marks it otherwise, so that it
    // leaves as soon as it installs.
    void resumeWaiter(std::uint64_t id) {
        std::optional<Continuation<Wake>> parked;
        {
            std::lock_guard waitersLock(waitersMutex_);
            auto it = waiters_.find(id);
            if (it == waiters_.end()) return;  // already resumed
            switch (it->second.kind) {
            case Waiter::Kind::pending:
                it->second.kind = Waiter::Kind::cancelled;
                break;
            case Waiter::Kind::parked:
                parked = std::move(it->second.continuation);
                waiters_.erase(it);
                published_.parked.fetch_sub(1, std::memory_order_seq_cst);
                break;
            case Waiter::Kind::cancelled:
                break;
            }
        }
        if (parked) parked->resume(Wake{});
    }

    void wakeParked() {
        std::vector<Continuation<Wake>> woken;
        {
            std::lock_guard waitersLock(waitersMutex_);
            for (auto it = waiters_.begin(); it != waiters_.end();) {
                if (it->second.kind == Waiter::Kind::parked) {
                    woken.push_back(std::move(*it->second.continuation));
                    it = waiters_.erase(it);
                } else {
                    ++it;
                }
            }
            published_.parked.fetch_sub(woken.size(), std::memory_order_seq_cst);
        }
        for (auto& continuation : woken) continuation.resume(Wake{});
    }

    // Suspends until something may have changed at cursor `c`.
    static Task<Wake> waitAt(std::shared_ptr<Broadcast> self, std::uint64_t c) {
        std::uint64_t id = self->registerWaiter();
        if (self->waiterRegisteredHook_) self->waiterRegisteredHook_();
        // The handler goes in before the continuation exists, so a cancellation
        // at any point from here on either marks the entry or resumes it.
        co_return co_await withCancellationHandler(
            withContinuation<Wake>([&self, id, c](Continuation<Wake> continuation) {
                self->install(id, c, std::move(continuation));
            }),
            [weak = std::weak_ptr<Broadcast>(self), id] {
                if (auto broadcast = weak.lock()) broadcast->resumeWaiter(id);
            });
    }

    const std::int64_t capacity_;
    const std::int64_t mask_;
    const std::unique_ptr<Cell[]> slots_;
    // The writers' lock and state, what receivers poll, and the waiters each
    // on lines of their own: a receiver looking at `published_` would
    // otherwise take the line from the writer at every lock and unlock.
    alignas(64) mutable std::mutex tailMutex_;
    Tail tail_;
    alignas(64) struct {
        // `tail_.pos` once the value before it is in its slot.
        std::atomic<std::uint64_t> value{0};
        // Waiters that parked: a writer that sees none wakes nobody.
        std::atomic<std::size_t> parked{0};
    } published_;
    alignas(64) mutable std::mutex waitersMutex_;
    std::uint64_t nextWaiterID_ = 0;
    std::map<std::uint64_t, Waiter> waiters_;
    std::function<void()> waiterRegisteredHook_;

public:
    // One subscription: an asynchronous sequence of the values sent after it
    // began. Driven by one task at a time; its sequence ends only when the
    // reading task is cancelled.
    class Updates : public std::enable_shared_from_this<Updates> {
    public:
        using Element = T;

        Updates(Token, std::shared_ptr<Broadcast> broadcast) : broadcast_(std::move(broadcast)) {}
        Updates(const Updates&) = delete;
        Updates& operator=(const Updates&) = delete;
        ~Updates() {
            std::lock_guard tailLock(broadcast_->tailMutex_);
            --broadcast_->tail_.subscriberCount;
        }

        // The next value; empty only when the calling task is cancelled.
        Task<std::optional<T>> next() { return nextValue(this->shared_from_this()); }

    private:
        friend class Broadcast;

        std::uint64_t cursor() const {
            std::lock_guard cursorLock(cursorMutex_);
            return cursor_;
        }
        void setCursor(std::uint64_t c) {
            std::lock_guard cursorLock(cursorMutex_);
            cursor_ = c;
        }

        static Task<std::optional<T>> nextValue(std::shared_ptr<Updates> self) {
            if (isCancelled()) co_return std::nullopt;
            for (;;) {
                const std::uint64_t c = self->cursor();
                auto read = self->broadcast_->readSlot(c);
                if (read.value) {
                    self->setCursor(c + 1);
                    co_return std::move(read.value);
                }
                if (read.laggedTo != kNoPosition) {
                    // Invisible to the consumer: the next value is the oldest one held.
                    self->setCursor(read.laggedTo);
                    continue;
                }
                if (self->broadcast_->publishedSoon(c)) continue;
                co_await waitAt(self->broadcast_, c);
                if (isCancelled()) co_return std::nullopt;
            }
        }

        const std::shared_ptr<Broadcast> broadcast_;
        mutable std::mutex cursorMutex_;
        std::uint64_t cursor_ = 0;
    };
};

}  // namespace lumora::concurrencykit
