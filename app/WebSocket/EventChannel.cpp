/*
 * Fans events out to consumers, each with its own stream whose continuation is kept under an id in
 * a list. subscribe adds the entry and ties its removal to the stream's termination; yield works
 * on a copy of the list.
 */
#include "WebSocket/EventChannel.h"

#include <algorithm>

namespace lumora::websocket {

namespace ck = lumora::concurrencykit;

AnyAsyncSequence<WebSocketEvent> EventChannel::subscribe() {
    auto [stream, continuation] = ck::makeStream<WebSocketEvent>(policy_);
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextID_++;
        consumers_.emplace_back(id, continuation);
    }
    // Holds the channel weakly: the channel keeps the continuation, so a strong pointer here could
    // form a cycle.
    continuation.setOnTermination([weak = weak_from_this(), id](ck::StreamTermination) {
        if (auto channel = weak.lock()) channel->remove(id);
    });
    return AnyAsyncSequence<WebSocketEvent>(std::move(stream));
}

void EventChannel::yield(const WebSocketEvent& event) {
    std::vector<ck::StreamContinuation<WebSocketEvent>> targets;
    {
        std::lock_guard lock(mutex_);
        targets.reserve(consumers_.size());
        for (auto& consumer : consumers_) targets.push_back(consumer.second);
    }
    // Called without the lock, since a termination handler run from here would lock the same
    // non-recursive mutex in remove.
    for (auto& target : targets) target.yield(event);
}

std::size_t EventChannel::consumerCount() const {
    std::lock_guard lock(mutex_);
    return consumers_.size();
}

void EventChannel::remove(std::uint64_t id) {
    // Taken out under the lock, released outside it: the last release finishes the stream.
    ck::StreamContinuation<WebSocketEvent> removed;
    std::lock_guard lock(mutex_);
    auto it = std::find_if(consumers_.begin(), consumers_.end(), [id](const auto& c) { return c.first == id; });
    if (it == consumers_.end()) return;
    removed = std::move(it->second);
    consumers_.erase(it);
}

}  // namespace lumora::websocket
