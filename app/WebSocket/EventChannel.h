#pragma once

// The events of one socket, handed to every consumer iterating at the time.
// Each consumer has its own stream with the socket's buffering policy, so a
// slow consumer only loses its own oldest events.

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "ConcurrencyKit/AsyncStream.h"
#include "WebSocket/AnyAsyncSequence.h"
#include "WebSocket/WebSocketEvent.h"

namespace lumora::websocket {

class EventChannel : public std::enable_shared_from_this<EventChannel> {
public:
    explicit EventChannel(concurrencykit::BufferingPolicy policy) : policy_(policy) {}

    // A new consumer that receives the events yielded from now on. It leaves
    // when its reading task is cancelled or the sequence is released.
    AnyAsyncSequence<WebSocketEvent> subscribe();

    // Hands `event` to every current consumer; never waits.
    void yield(const WebSocketEvent& event);

    std::size_t consumerCount() const;

private:
    void remove(std::uint64_t id);

    const concurrencykit::BufferingPolicy policy_;
    mutable std::mutex mutex_;
    std::uint64_t nextID_ = 1;
    std::vector<std::pair<std::uint64_t, concurrencykit::StreamContinuation<WebSocketEvent>>> consumers_;
};

}  // namespace lumora::websocket
