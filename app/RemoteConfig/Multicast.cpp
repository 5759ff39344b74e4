/*
 * Keeps one sending end per stream under a running id: makeStream adds it, the stream's
 * termination handler takes it out through remove, and broadcast yields to a copy of the set, with
 * mutex_ guarding the map.
 */
#include "RemoteConfig/Multicast.h"

#include <optional>
#include <utility>
#include <vector>

namespace lumora::remoteconfig {

concurrencykit::AsyncStream<ChangeSignal> Multicast::makeStream() {
    auto [stream, continuation] = concurrencykit::makeStream<ChangeSignal>(concurrencykit::BufferingPolicy::unbounded());
    std::uint64_t id;
    {
        std::lock_guard lock(mutex_);
        id = nextID_++;
        subscribers_.emplace(id, continuation);
    }
    // The handler holds the multicast weakly, so an open stream does not keep it alive, and a
    // stream that ends after it is gone has nothing to remove.
    continuation.setOnTermination([weak = weak_from_this(), id](concurrencykit::StreamTermination) {
        if (auto self = weak.lock()) self->remove(id);
    });
    return std::move(stream);
}

void Multicast::broadcast() {
    std::vector<concurrencykit::StreamContinuation<ChangeSignal>> targets;
    {
        std::lock_guard lock(mutex_);
        targets.reserve(subscribers_.size());
        for (const auto& [id, continuation] : subscribers_) targets.push_back(continuation);
    }
    // mutex_ is not recursive, so a termination handler that reached remove from inside a yield
    // would deadlock if the lock were still held.
    for (const auto& continuation : targets) continuation.yield(ChangeSignal{});
}

std::size_t Multicast::subscriberCount() const {
    std::lock_guard lock(mutex_);
    return subscribers_.size();
}

void Multicast::remove(std::uint64_t id) {
    // Released after the lock: dropping the last sending end finishes its stream.
    std::optional<concurrencykit::StreamContinuation<ChangeSignal>> removed;
    std::lock_guard lock(mutex_);
    auto found = subscribers_.find(id);
    if (found == subscribers_.end()) return;
    removed.emplace(std::move(found->second));
    subscribers_.erase(found);
}

}  // namespace lumora::remoteconfig
