#pragma once

// A scripted platform transport (the platform interface, driven by the test
// the way a server would drive a real task) and an event recorder.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "HTTP/URLError.h"
#include "WebSocket/WebSocket.h"
#include "WebSocket/WebSocketSession.h"

namespace lumora::websocket::testing {

namespace ck = lumora::concurrencykit;

class ScriptedTransport final : public WebSocketTransport, public std::enable_shared_from_this<ScriptedTransport> {
public:
    // What the "server" does when the handshake starts.
    enum class OnResume { nothing, open, refuse503, refuse401, failUnreachable, failBadURL };

    ScriptedTransport(http::URLRequest request, std::shared_ptr<WebSocketTransportDelegate> delegate, OnResume onResume)
        : request(std::move(request)), delegate_(std::move(delegate)), onResume_(onResume) {
        auto pair = ck::makeStream<Message>();
        incoming_ = std::move(pair.stream);
        producer_ = pair.continuation;
    }

    const http::URLRequest request;

    void resume() override {
        resumed = true;
        switch (onResume_) {
        case OnResume::nothing: break;
        case OnResume::open: open(); break;
        case OnResume::refuse503: refuse(503); break;
        case OnResume::refuse401: refuse(401); break;
        case OnResume::failUnreachable:
            complete(std::nullopt, std::make_exception_ptr(http::URLError(http::URLError::Code::cannotConnectToHost)));
            break;
        case OnResume::failBadURL:
            complete(std::nullopt, std::make_exception_ptr(http::URLError(http::URLError::Code::badURL)));
            break;
        }
    }
    void cancel(std::int64_t closeCode, std::optional<std::vector<std::uint8_t>> reason) override {
        {
            std::lock_guard lock(mutex_);
            cancels_.emplace_back(closeCode, std::move(reason));
        }
        if (completeOnCancel) complete(std::nullopt, nullptr);
    }
    ck::Task<void> send(Message message) override {
        {
            std::lock_guard lock(mutex_);
            sent_.push_back(message);
        }
        if (failSends) throw http::URLError(http::URLError::Code::networkConnectionLost);
        co_return;
    }
    ck::Task<Message> receive() override {
        auto message = co_await incoming_.next();
        if (!message) {
            if (ck::isCancelled()) throw ck::CancellationError();
            throw http::URLError(http::URLError::Code::networkConnectionLost);
        }
        co_return std::move(*message);
    }
    void sendPing() override { ++pings; }
    TaskIdentity task() const override { return this; }

    // The server's side.
    void open() { delegate_->didOpen(this, std::nullopt); }
    void closeFrame(std::int64_t code, TaskIdentity as = nullptr) {
        delegate_->didClose(as ? as : this, code, std::nullopt);
    }
    void deliver(Message message) { producer_.yield(std::move(message)); }
    void refuse(int status) {
        http::HTTPURLResponse response;
        response.statusCode = status;
        response.url = request.url.value_or("");
        complete(response, std::make_exception_ptr(http::URLError(http::URLError::Code::badServerResponse)));
    }
    void complete(std::optional<http::HTTPURLResponse> response, std::exception_ptr error) {
        if (completed.exchange(true)) return;
        producer_.finish();
        delegate_->didComplete(this, std::move(response), error);
    }

    std::vector<Message> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::vector<std::pair<std::int64_t, std::optional<std::vector<std::uint8_t>>>> cancels() const {
        std::lock_guard lock(mutex_);
        return cancels_;
    }

    std::atomic<bool> resumed{false};
    std::atomic<bool> completed{false};
    std::atomic<bool> completeOnCancel{true};
    std::atomic<bool> failSends{false};
    std::atomic<int> pings{0};

private:
    std::shared_ptr<WebSocketTransportDelegate> delegate_;
    const OnResume onResume_;
    ck::AsyncStream<Message> incoming_;
    ck::StreamContinuation<Message> producer_;
    mutable std::mutex mutex_;
    std::vector<Message> sent_;
    std::vector<std::pair<std::int64_t, std::optional<std::vector<std::uint8_t>>>> cancels_;
};

// Makes scripted transports, each behaving as the next planned step says
// (the last step repeats), and keeps them for inspection.
class ScriptedSession final : public WebSocketSession {
public:
    explicit ScriptedSession(std::vector<ScriptedTransport::OnResume> plan = {ScriptedTransport::OnResume::nothing})
        : plan_(std::move(plan)) {}

    std::shared_ptr<WebSocketTransport> webSocketTask(const http::URLRequest& request,
                                                      std::shared_ptr<WebSocketTransportDelegate> delegate) override {
        std::lock_guard lock(mutex_);
        auto step = plan_.empty() ? ScriptedTransport::OnResume::nothing
                                  : plan_[std::min(transports_.size(), plan_.size() - 1)];
        auto transport = std::make_shared<ScriptedTransport>(request, std::move(delegate), step);
        transports_.push_back(transport);
        return transport;
    }

    void setPlan(std::vector<ScriptedTransport::OnResume> plan) {
        std::lock_guard lock(mutex_);
        // Steps count from the next transport on.
        std::vector<ScriptedTransport::OnResume> shifted(transports_.size(), ScriptedTransport::OnResume::nothing);
        shifted.insert(shifted.end(), plan.begin(), plan.end());
        plan_ = std::move(shifted);
    }

    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return transports_.size();
    }
    std::shared_ptr<ScriptedTransport> transport(std::size_t index) const {
        std::lock_guard lock(mutex_);
        return index < transports_.size() ? transports_[index] : nullptr;
    }
    std::shared_ptr<ScriptedTransport> last() const {
        std::lock_guard lock(mutex_);
        return transports_.empty() ? nullptr : transports_.back();
    }
    // Waits until at least `n` transports exist and returns the n-th (1-based).
    std::shared_ptr<ScriptedTransport> waitForTransport(std::size_t n) const {
        if (!ck::testing::eventually([&] { return count() >= n; })) return nullptr;
        return transport(n - 1);
    }

private:
    mutable std::mutex mutex_;
    std::vector<ScriptedTransport::OnResume> plan_;
    std::vector<std::shared_ptr<ScriptedTransport>> transports_;
};

// Ends a test's connection as the socket's owner would, and checks that
// nothing holds the socket afterwards. An open connection keeps its socket
// alive until the connection ends (the receive loop refers to it), and a
// scripted peer never ends one by itself: a test that leaves its connection
// open leaves the socket, its receive loop and the peer waiting for ever.
// `socket` is the one the test talks to (a wrapper, perhaps), `watched` the
// socket over the session's transports; every other reference to them must
// be gone by now.
inline bool endConnection(const ScriptedSession& session, std::shared_ptr<WebSocket>&& socket,
                          std::weak_ptr<WebSocket> watched) {
    auto closing = ck::spawn(ck::globalExecutor(), socket->disconnect());
    if (!ck::testing::eventually([&] { return closing.isDone(); })) {
        // A close the test told the peer not to answer (and left so): the peer hangs up instead.
        for (std::size_t i = 0; i < session.count(); ++i) session.transport(i)->complete(std::nullopt, nullptr);
    }
    socket.reset();
    return ck::testing::eventually([&] { return watched.expired(); });
}

// Records a socket's events from the moment it is made.
class EventRecorder {
public:
    explicit EventRecorder(const std::shared_ptr<WebSocket>& socket) : state_(std::make_shared<Shared>()) {
        auto events = socket->events();
        task_ = ck::spawn(ck::globalExecutor(), [state = state_, events = std::move(events)]() mutable -> ck::Task<void> {
            for (;;) {
                auto event = co_await events.next();
                if (!event) co_return;
                std::lock_guard lock(state->mutex);
                state->events.push_back(std::move(*event));
            }
        });
    }
    ~EventRecorder() { task_.cancel(); }

    std::vector<WebSocketEvent> events() const {
        std::lock_guard lock(state_->mutex);
        return state_->events;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> names;
        for (const auto& event : events()) names.push_back(describe(event));
        return names;
    }
    bool waitForCount(std::size_t n) const {
        return ck::testing::eventually([&] { return events().size() >= n; });
    }
    template <class E>
    bool waitFor() const {
        return ck::testing::eventually([&] {
            for (const auto& event : events()) {
                if (std::holds_alternative<E>(event)) return true;
            }
            return false;
        });
    }
    void stop() { task_.cancel(); }
    bool ended() const { return task_.isDone(); }

private:
    struct Shared {
        std::mutex mutex;
        std::vector<WebSocketEvent> events;
    };
    std::shared_ptr<Shared> state_;
    ck::TaskHandle<void> task_;
};

}  // namespace lumora::websocket::testing
