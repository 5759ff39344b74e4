#pragma once

// Fans values out to any number of asynchronous streams, each with its own
// buffer, so a slow consumer only loses (per its policy) its own values. A
// stream receives the values yielded while it is registered: from the moment
// `subscribe` returns until its consumer ends it (or the multicast finishes).
// Yielding never waits and never runs a consumer; no stream is touched while
// the lock is held. Make it with `make`: streams refer to it weakly.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "ConcurrencyKit/AsyncStream.h"

namespace lumora::concurrencykit {

template <class T>
class Multicast : public std::enable_shared_from_this<Multicast<T>> {
    struct Token {};

public:
    static std::shared_ptr<Multicast> make(BufferingPolicy policy = BufferingPolicy::unbounded()) {
        return std::make_shared<Multicast>(Token{}, policy);
    }

    Multicast(Token, BufferingPolicy policy) : policy_(policy) {}
    Multicast(const Multicast&) = delete;
    Multicast& operator=(const Multicast&) = delete;

    // A new stream, registered before this returns; already finished once the
    // multicast has finished.
    AsyncStream<T> subscribe() {
        auto [stream, continuation] = makeStream<T>(policy_);
        std::uint64_t id = 0;
        {
            std::lock_guard lock(mutex_);
            if (finished_) {
                continuation.finish();
                return std::move(stream);
            }
            id = nextID_++;
            subscribers_.emplace(id, continuation);
        }
        continuation.setOnTermination([weak = this->weak_from_this(), id](StreamTermination) {
            if (auto self = weak.lock()) self->remove(id);
        });
        return std::move(stream);
    }

    // `value` to every registered stream.
    void yield(const T& value) {
        for (const auto& continuation : targets()) continuation.yield(value);
    }

    // Ends every registered stream after its buffered values; later
    // subscriptions start finished.
    void finish() {
        std::map<std::uint64_t, StreamContinuation<T>> ended;
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
            ended.swap(subscribers_);
        }
        for (auto& [id, continuation] : ended) continuation.finish();
    }

    std::size_t subscriberCount() const {
        std::lock_guard lock(mutex_);
        return subscribers_.size();
    }

private:
    std::vector<StreamContinuation<T>> targets() const {
        std::vector<StreamContinuation<T>> copies;
        std::lock_guard lock(mutex_);
        copies.reserve(subscribers_.size());
        for (const auto& [id, continuation] : subscribers_) copies.push_back(continuation);
        return copies;
    }

    void remove(std::uint64_t id) {
        // Released after the lock: dropping the last sending end finishes its stream.
        std::optional<StreamContinuation<T>> removed;
        std::lock_guard lock(mutex_);
        const auto found = subscribers_.find(id);
        if (found == subscribers_.end()) return;
        removed.emplace(std::move(found->second));
        subscribers_.erase(found);
    }

    const BufferingPolicy policy_;
    mutable std::mutex mutex_;
    std::uint64_t nextID_ = 0;
    bool finished_ = false;
    std::map<std::uint64_t, StreamContinuation<T>> subscribers_;
};

}  // namespace lumora::concurrencykit
