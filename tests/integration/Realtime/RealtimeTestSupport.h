#pragma once

// Helpers of the realtime tests. SequenceRecorder records what an asynchronous sequence yields, from a task of its own, so a
// test can wait for values that a connection delivers on its threads.

#include <functional>
#include <mutex>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "WebSocket/AnyAsyncSequence.h"
#include "WebSocket/URLSessionWebSocket.h"
#include "WebSocketTask/QtWebSocketSession.h"

namespace lumora::testing {

template <class T>
class SequenceRecorder {
public:
    explicit SequenceRecorder(websocket::AnyAsyncSequence<T> sequence) : state_(std::make_shared<Shared>()) {
        task_ = concurrencykit::spawn(
            concurrencykit::globalExecutor(),
            [state = state_, sequence = std::move(sequence)]() mutable -> concurrencykit::Task<void> {
                for (;;) {
                    auto value = co_await sequence.next();
                    if (!value) co_return;
                    std::lock_guard lock(state->mutex);
                    state->values.push_back(std::move(*value));
                }
            });
    }
    ~SequenceRecorder() { task_.cancel(); }

    std::vector<T> values() const {
        std::lock_guard lock(state_->mutex);
        return state_->values;
    }
    bool waitForCount(std::size_t n) const {
        return concurrencykit::testing::eventually([&] { return values().size() >= n; });
    }

private:
    struct Shared {
        mutable std::mutex mutex;
        std::vector<T> values;
    };
    std::shared_ptr<Shared> state_;
    concurrencykit::TaskHandle<void> task_;
};

// Runs the main executor until `condition` holds; false when it never does
// within `eventually`'s bound.
inline bool runMainUntil(concurrencykit::ManualExecutor& main, const std::function<bool()>& condition) {
    return concurrencykit::testing::eventually([&] {
        main.runUntilIdle();
        return condition();
    });
}

// A real web socket to `url` over `session` (the process's by default), with
// no keep-alive of its own (so what a test counts is what the code under test sent).
inline std::shared_ptr<websocket::URLSessionWebSocket> plainWebSocketTo(
    const std::string& url, std::shared_ptr<platform::QtWebSocketSession> session = platform::QtWebSocketSession::shared()) {
    http::URLRequest request(url);
    request.timeoutInterval = 60;
    return websocket::URLSessionWebSocket::make(request, std::move(session),
                                                websocket::URLSessionWebSocket::Keepalive::none());
}

}  // namespace lumora::testing
