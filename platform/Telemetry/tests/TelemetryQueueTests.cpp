// The transport's queue, concurrency limit, cancellation and shutdown under
// concurrent use, without Qt (so the sanitizer trees run them). Its network
// behaviour is tested over a real HTTP session in TelemetryTransportTests.

#include "Telemetry/TelemetryTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "HTTP/Networking.h"

namespace lumora::platform {
namespace {

namespace ck = lumora::concurrencykit;
using ck::testing::eventually;

// A network whose exchanges wait until the test answers them. A cancelled
// exchange ends at once with CancellationError, as a real session's does.
class HeldNetworking final : public http::Networking {
public:
    // The coroutine gets its own shared pointer to the state, so a pending exchange doesn't depend
    // on this object staying alive.
    ck::Task<http::NetworkResult> perform(http::URLRequest request) override { return held(state_, std::move(request)); }

    // Answers every exchange waiting now with `status` and the request's body.
    void answerAll(int status) {
        // Takes the whole list under the lock and resumes after releasing it. A resumed caller may
        // start its next exchange at once, and that takes the same mutex. Exchanges that arrive
        // after the swap wait for the next call.
        std::vector<std::shared_ptr<Exchange>> open;
        {
            std::lock_guard lock(state_->mutex);
            open.swap(state_->open);
        }
        for (auto& exchange : open) {
            http::HTTPURLResponse response;
            response.statusCode = status;
            exchange->continuation->resume(http::NetworkResult{response, exchange->body});
        }
    }
    std::size_t waiting() const {
        std::lock_guard lock(state_->mutex);
        return state_->open.size();
    }
    std::size_t mostAtOnce() const {
        std::lock_guard lock(state_->mutex);
        return state_->mostAtOnce;
    }

private:
    // One pending request. The mutex in State guards cancelled and continuation, because
    // cancellation and registration can come in either order on different threads.
    struct Exchange {
        std::vector<std::uint8_t> body;
        bool cancelled = false;
        // Empty until the continuation body has registered the exchange; the cancellation handler
        // reads that as nothing to resume yet.
        std::optional<ck::Continuation<http::NetworkResult>> continuation;
    };
    struct State {
        mutable std::mutex mutex;
        std::vector<std::shared_ptr<Exchange>> open;
        // The longest that open has ever been. It is raised on arrival and never lowered.
        std::size_t mostAtOnce = 0;
    };

    // Suspends until answerAll or a cancellation resumes the continuation. Whichever of
    // registration and cancellation takes the lock second ends a cancelled exchange: the body if
    // it finds the flag set, the handler if it finds a continuation stored.
    static ck::Task<http::NetworkResult> held(std::shared_ptr<State> state, http::URLRequest request) {
        auto exchange = std::make_shared<Exchange>();
        exchange->body = request.body.value_or(std::vector<std::uint8_t>{});
        auto delivery = ck::withContinuation<http::NetworkResult>([state, exchange](ck::Continuation<http::NetworkResult> continuation) {
            std::unique_lock lock(state->mutex);
            // Cancelled before it was registered: the handler found no continuation to resume, so
            // the exchange ends here and never enters open.
            if (exchange->cancelled) {
                lock.unlock();
                continuation.resumeThrowing(ck::CancellationError());
                return;
            }
            exchange->continuation = continuation;
            state->open.push_back(exchange);
            state->mostAtOnce = std::max(state->mostAtOnce, state->open.size());
        });
        co_return co_await ck::withCancellationHandler(std::move(delivery), [state, exchange] {
            std::unique_lock lock(state->mutex);
            exchange->cancelled = true;
            auto continuation = exchange->continuation;
            // Does nothing if the exchange isn't in the list, as when cancellation comes before
            // registration.
            std::erase(state->open, exchange);
            lock.unlock();
            if (continuation) continuation->resumeThrowing(ck::CancellationError());
        });
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Every completion by request name; each must arrive exactly once.
class Outcomes {
public:
    // The callback keeps a bare pointer to this object, so an Outcomes must live until its last
    // completion has run.
    TelemetryTransport::Completion completion(std::string name) {
        return [this, name](const TelemetryResponse& response) {
            // Fails only if the callback runs on the thread that is inside post at that moment. A
            // completion on another thread sees its own flag, which stays false.
            EXPECT_FALSE(posting) << name << " completed inside post";
            std::lock_guard lock(mutex_);
            // emplace refuses a name it already holds, so a second completion fails here and the
            // first outcome is kept. This needs a distinct name for each request of a test.
            EXPECT_TRUE(byName_.emplace(name, response.outcome).second) << name << " completed twice";
        };
    }
    // Empty until the named request has completed.
    std::optional<TelemetryOutcome> of(const std::string& name) const {
        std::lock_guard lock(mutex_);
        auto it = byName_.find(name);
        return it == byName_.end() ? std::nullopt : std::optional(it->second);
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return byName_.size();
    }
    std::size_t count(TelemetryOutcome outcome) const {
        std::lock_guard lock(mutex_);
        return std::count_if(byName_.begin(), byName_.end(), [&](const auto& entry) { return entry.second == outcome; });
    }

    // Set by a thread around its own posts.
    static thread_local bool posting;

private:
    mutable std::mutex mutex_;
    std::map<std::string, TelemetryOutcome> byName_;
};

thread_local bool Outcomes::posting = false;

// The held network reads only the body, so this address is never contacted.
TelemetryRequest request(const std::string& body) { return {"http://collector.test/ingest", {}, body}; }

// Four producers post 200 requests each against a queue of 8 and 3 exchanges at a time, while
// another thread keeps answering. How many are dropped depends on scheduling, so the test checks
// sums and limits, not an exact split.
TEST(TelemetryQueue, ConcurrentProducersGetEveryRequestEndedOnceWithinTheLimits) {
    auto network = std::make_shared<HeldNetworking>();
    Outcomes outcomes;
    auto transport = TelemetryTransport::make({.queueCapacity = 8, .maxConcurrentRequests = 3, .networking = network});

    constexpr int kProducers = 4;
    constexpr int kEach = 200;
    std::atomic<bool> producing{true};
    std::thread answering([&] {
        // Goes on after the producers finish, until all 800 completions are in, because the last
        // queued requests still need answers. A request that never completed would keep this loop,
        // and the join on it, from ending.
        while (producing || outcomes.count() < kProducers * kEach) {
            network->answerAll(200);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                const std::string name = std::to_string(p) + "/" + std::to_string(i);
                Outcomes::posting = true;
                transport->post(request(name), outcomes.completion(name));
                Outcomes::posting = false;
            }
        });
    }
    for (auto& producer : producers) producer.join();
    producing = false;
    answering.join();

    const std::size_t responded = outcomes.count(TelemetryOutcome::responded);
    const std::size_t dropped = outcomes.count(TelemetryOutcome::dropped);
    // Every request ends one of two ways here, answered or pushed out of the queue: the two counts
    // add up to 800.
    EXPECT_EQ(responded + dropped, std::size_t{kProducers * kEach});
    EXPECT_GT(responded, 0u);
    // answerAll removes exchanges from the list before it resumes them, so the peak counts only
    // those still unanswered.
    EXPECT_LE(network->mostAtOnce(), 3u);
    const auto stats = transport->statistics();
    EXPECT_EQ(stats.completed, responded);
    EXPECT_EQ(stats.dropped, dropped);
    EXPECT_EQ(stats.queued + stats.inFlight, 0u);
}

// Cancels a send in both places it can be. With one exchange allowed at a time, a first request
// left unanswered keeps the second in the queue.
TEST(TelemetryQueue, CancellingASendEndsItWhereverItIs) {
    struct Case {
        const char* where;
        bool behindAnother;  // waits in the queue behind a request on the wire
    };
    for (const Case& c : {Case{"on the wire", false}, Case{"in the queue", true}}) {
        SCOPED_TRACE(c.where);
        auto network = std::make_shared<HeldNetworking>();
        auto transport = TelemetryTransport::make({.maxConcurrentRequests = 1, .networking = network});
        Outcomes outcomes;
        if (c.behindAnother) {
            transport->post(request("first"), outcomes.completion("first"));
            ASSERT_TRUE(eventually([&] { return network->waiting() == 1; }));
        }
        auto handle = ck::spawn(ck::globalExecutor(), [transport]() -> ck::Task<TelemetryResponse> {
            co_return co_await transport->send(request("cancelled"));
        });
        ASSERT_TRUE(eventually([&] {
            const auto stats = transport->statistics();
            // Adds the two numbers because a request can move from queued to in flight between
            // polls. Behind another request the sum is 1 + 1 = 2; alone it is 1.
            return stats.inFlight + stats.queued == (c.behindAnother ? 2u : 1u);
        }));
        handle.cancel();
        ASSERT_TRUE(eventually([&] { return handle.isDone(); }));
        EXPECT_THROW(handle.result(), ck::CancellationError);
        ASSERT_TRUE(eventually([&] {
            const auto stats = transport->statistics();
            return stats.inFlight + stats.queued == (c.behindAnother ? 1u : 0u);
        }));
        // Only a request cancelled while still queued counts as dropped; one already on the wire
        // does not.
        EXPECT_EQ(transport->statistics().dropped, c.behindAnother ? 1u : 0u);

        network->answerAll(204);
        // The request in front must be untouched by the cancellation behind it and still get its
        // answer.
        if (c.behindAnother) {
            ASSERT_TRUE(eventually([&] { return outcomes.of("first").has_value(); }));
            EXPECT_EQ(outcomes.of("first"), TelemetryOutcome::responded);
        }
    }
}

// Shutdown races 300 posts. The single slot stays taken by the first request until shutdown, so no
// late post reaches the wire, whether it arrives before or after shutdown begins.
TEST(TelemetryQueue, ShutdownWhileAnotherThreadPostsEndsEveryRequestOnce) {
    auto network = std::make_shared<HeldNetworking>();
    Outcomes outcomes;
    auto transport = TelemetryTransport::make({.queueCapacity = 4, .maxConcurrentRequests = 1, .networking = network});
    transport->post(request("in flight"), outcomes.completion("in flight"));
    ASSERT_TRUE(eventually([&] { return network->waiting() == 1; }));
    transport->post(request("waiting"), outcomes.completion("waiting"));

    constexpr int kLate = 300;
    std::thread producer([&] {
        for (int i = 0; i < kLate; ++i) {
            Outcomes::posting = true;
            // The body is the same each time, but the completion name is numbered, so Outcomes can
            // tell the 300 apart.
            transport->post(request("late"), outcomes.completion("late " + std::to_string(i)));
            Outcomes::posting = false;
        }
    });
    transport->shutdown();
    // Read without waiting: shutdown delivers the completions of these two requests before it
    // returns. The waiting one may also have been pushed out earlier by late posts, which is the
    // same outcome.
    EXPECT_EQ(outcomes.of("in flight"), TelemetryOutcome::failed);
    EXPECT_EQ(outcomes.of("waiting"), TelemetryOutcome::dropped);
    producer.join();
    transport->shutdown();  // again: nothing changes

    // The late completions may still be arriving after the join, so these are waited for: 2 + 300
    // = 302, of which 1 failed and 301 were dropped.
    ASSERT_TRUE(eventually([&] { return outcomes.count() == 2 + kLate; }));
    EXPECT_EQ(outcomes.count(TelemetryOutcome::failed), 1u);
    EXPECT_EQ(outcomes.count(TelemetryOutcome::dropped), 1u + kLate);
    EXPECT_EQ(network->waiting(), 0u);  // the aborted exchange was cancelled
    const auto stats = transport->statistics();
    // The aborted exchange counts as completed even though its outcome is failed.
    EXPECT_EQ(stats.completed, 1u);
    EXPECT_EQ(stats.dropped, 1u + kLate);
}

TEST(TelemetryQueue, TheLastReferenceMayGoInItsOwnCompletion) {
    auto network = std::make_shared<HeldNetworking>();
    auto transport = TelemetryTransport::make({.networking = network});
    std::atomic<bool> done{false};
    // A shared box around the reference. The callback empties the box, while the box itself stays
    // alive through the copy held here.
    auto holder = std::make_shared<std::shared_ptr<TelemetryTransport>>(transport);
    transport->post(request("own"), [holder, &done](const TelemetryResponse&) {
        holder->reset();  // the transport ends on its own thread
        done = true;
    });
    // Must come before answerAll, so that the reference in the box is the test's last one when the
    // completion runs.
    transport.reset();
    ASSERT_TRUE(eventually([&] { return network->waiting() == 1; }));
    network->answerAll(200);
    // done is set after the reset inside the callback, so it turns true only if letting go of the
    // transport there returned. The callback writes to a local of this test, which therefore can't
    // end earlier.
    ASSERT_TRUE(eventually([&] { return done.load(); }));
}

}  // namespace
}  // namespace lumora::platform
