#pragma once

// A single-consumer asynchronous stream fed by any number of producers, with
// the buffering policies of an unbounded queue, the oldest n or the newest n.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Task.h"

namespace lumora::concurrencykit {

struct BufferingPolicy {
    enum class Kind { unbounded, bufferingOldest, bufferingNewest };
    Kind kind = Kind::unbounded;
    std::size_t limit = 0;

    static BufferingPolicy unbounded() { return {Kind::unbounded, 0}; }
    // Keeps at most n waiting elements; newer ones are dropped.
    static BufferingPolicy bufferingOldest(std::size_t n) { return {Kind::bufferingOldest, n}; }
    // Keeps at most n waiting elements; the oldest make room for newer ones.
    static BufferingPolicy bufferingNewest(std::size_t n) { return {Kind::bufferingNewest, n}; }
    bool operator==(const BufferingPolicy&) const = default;
};

// Why a stream ended: its producer finished it, or its consumer went away (cancelled or released).
enum class StreamTermination { finished, cancelled };

template <class T>
struct YieldResult {
    enum class Kind { enqueued, dropped, terminated };
    Kind kind = Kind::enqueued;
    std::size_t remaining = 0;      // enqueued: free places left (unbounded: 0)
    std::optional<T> dropped;       // dropped: the element the policy threw away
};

namespace detail {

template <class T>
class StreamState {
public:
    explicit StreamState(BufferingPolicy policy) : policy_(policy) {}

    YieldResult<T> yield(T element) {
        using Kind = typename YieldResult<T>::Kind;
        std::unique_lock lock(mutex_);
        if (terminated_) return {Kind::terminated, 0, std::nullopt};
        if (waiter_) {
            auto waiter = std::move(*waiter_);
            waiter_.reset();
            lock.unlock();
            waiter.resume(std::optional<T>(std::move(element)));
            return {Kind::enqueued, freePlaces(0), std::nullopt};
        }
        switch (policy_.kind) {
        case BufferingPolicy::Kind::unbounded:
            buffer_.push_back(std::move(element));
            return {Kind::enqueued, 0, std::nullopt};
        case BufferingPolicy::Kind::bufferingOldest:
            if (buffer_.size() >= policy_.limit) return {Kind::dropped, 0, std::move(element)};
            buffer_.push_back(std::move(element));
            return {Kind::enqueued, policy_.limit - buffer_.size(), std::nullopt};
        case BufferingPolicy::Kind::bufferingNewest:
            if (policy_.limit == 0) return {Kind::dropped, 0, std::move(element)};
            std::optional<T> evicted;
            if (buffer_.size() >= policy_.limit) {
                evicted = std::move(buffer_.front());
                buffer_.pop_front();
            }
            buffer_.push_back(std::move(element));
            if (evicted) return {Kind::dropped, 0, std::move(evicted)};
            return {Kind::enqueued, policy_.limit - buffer_.size(), std::nullopt};
        }
        return {Kind::terminated, 0, std::nullopt};
    }

    void terminate(StreamTermination reason) {
        std::optional<Continuation<std::optional<T>>> waiter;
        std::function<void(StreamTermination)> onTermination;
        {
            std::lock_guard lock(mutex_);
            if (terminated_) return;
            terminated_ = true;
            if (reason == StreamTermination::cancelled) buffer_.clear();
            waiter.swap(waiter_);
            onTermination.swap(onTermination_);
            reason_ = reason;
        }
        if (waiter) waiter->resume(std::optional<T>());
        if (onTermination) onTermination(reason);
    }

    void setOnTermination(std::function<void(StreamTermination)> handler) {
        std::unique_lock lock(mutex_);
        if (!terminated_) {
            onTermination_ = std::move(handler);
            return;
        }
        auto reason = reason_;
        lock.unlock();
        if (handler) handler(reason);  // ended already: tell at once
    }

    // How many elements wait for the consumer.
    std::size_t bufferedCount() const {
        std::lock_guard lock(mutex_);
        return buffer_.size();
    }

    // Called with the number still buffered each time the consumer takes a
    // buffered element, on the consumer's thread and outside the lock; lets a
    // producer of an unbounded stream pause while its consumer lags.
    void setOnConsumed(std::function<void(std::size_t)> handler) {
        std::lock_guard lock(mutex_);
        onConsumed_ = std::make_shared<std::function<void(std::size_t)>>(std::move(handler));
    }

    static Task<std::optional<T>> next(std::shared_ptr<StreamState> self) {
        if (isCancelled()) {
            self->terminate(StreamTermination::cancelled);
            co_return std::nullopt;
        }
        {
            std::unique_lock lock(self->mutex_);
            if (!self->buffer_.empty()) {
                auto element = self->popFront();
                const auto remaining = self->buffer_.size();
                auto consumed = self->onConsumed_;
                lock.unlock();
                if (consumed) (*consumed)(remaining);
                co_return element;
            }
            if (self->terminated_) co_return std::nullopt;
        }
        co_return co_await withCancellationHandler(
            withContinuation<std::optional<T>>([&](Continuation<std::optional<T>> continuation) {
                std::unique_lock lock(self->mutex_);
                if (!self->buffer_.empty()) {
                    auto element = self->popFront();
                    lock.unlock();
                    continuation.resume(std::move(element));
                } else if (self->terminated_) {
                    lock.unlock();
                    continuation.resume(std::optional<T>());
                } else {
                    self->waiter_ = std::move(continuation);
                }
            }),
            [weak = std::weak_ptr<StreamState>(self)] {
                if (auto state = weak.lock()) state->terminate(StreamTermination::cancelled);
            });
    }

private:
    std::optional<T> popFront() {
        std::optional<T> element(std::move(buffer_.front()));
        buffer_.pop_front();
        return element;
    }
    std::size_t freePlaces(std::size_t used) const {
        return policy_.kind == BufferingPolicy::Kind::unbounded ? 0 : policy_.limit - used;
    }

    mutable std::mutex mutex_;
    const BufferingPolicy policy_;
    std::deque<T> buffer_;
    bool terminated_ = false;
    StreamTermination reason_ = StreamTermination::finished;
    std::optional<Continuation<std::optional<T>>> waiter_;
    std::function<void(StreamTermination)> onTermination_;
    std::shared_ptr<std::function<void(std::size_t)>> onConsumed_;
};

// Finishes the stream when the last copy of its producer handle is released,
// so that a consumer never waits for a producer that no longer exists.
template <class T>
struct ProducerLink {
    std::shared_ptr<StreamState<T>> state;
    explicit ProducerLink(std::shared_ptr<StreamState<T>> s) : state(std::move(s)) {}
    ~ProducerLink() { state->terminate(StreamTermination::finished); }
};

}  // namespace detail

// The producer side of an AsyncStream. Copyable; yields never wait.
template <class T>
class StreamContinuation {
public:
    StreamContinuation() = default;
    explicit StreamContinuation(std::shared_ptr<detail::StreamState<T>> state)
        : link_(std::make_shared<detail::ProducerLink<T>>(std::move(state))) {}

    YieldResult<T> yield(T element) const { return link_->state->yield(std::move(element)); }
    // Ends the stream: the consumer gets what is buffered, then the end.
    void finish() const { link_->state->terminate(StreamTermination::finished); }
    // Runs once when the stream ends, on the thread that ends it; at once when it already has.
    void setOnTermination(std::function<void(StreamTermination)> handler) const {
        link_->state->setOnTermination(std::move(handler));
    }
    // Elements yielded and not yet taken by the consumer.
    std::size_t bufferedCount() const { return link_->state->bufferedCount(); }
    // See StreamState::setOnConsumed.
    void setOnConsumed(std::function<void(std::size_t)> handler) const {
        link_->state->setOnConsumed(std::move(handler));
    }

private:
    std::shared_ptr<detail::ProducerLink<T>> link_;
};

// The consumer side: one reader, `co_await stream.next()` at a time. Releasing
// the stream, or cancelling the reading task, ends it as cancelled.
template <class T>
class AsyncStream {
public:
    using Element = T;

    AsyncStream() = default;
    explicit AsyncStream(std::shared_ptr<detail::StreamState<T>> state) : state_(std::move(state)) {}
    AsyncStream(AsyncStream&&) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    ~AsyncStream() { release(); }

    // The next element; empty once the stream has ended or the task is cancelled.
    Task<std::optional<T>> next() { return detail::StreamState<T>::next(state_); }

private:
    void release() {
        if (state_) state_->terminate(StreamTermination::cancelled);
        state_.reset();
    }
    std::shared_ptr<detail::StreamState<T>> state_;
};

template <class T>
struct StreamPair {
    AsyncStream<T> stream;
    StreamContinuation<T> continuation;
};

template <class T>
StreamPair<T> makeStream(BufferingPolicy policy = BufferingPolicy::unbounded()) {
    auto state = std::make_shared<detail::StreamState<T>>(policy);
    return {AsyncStream<T>(state), StreamContinuation<T>(state)};
}

}  // namespace lumora::concurrencykit
