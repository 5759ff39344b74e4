/*
 * Runs the telemetry transport against a real HTTP server in the same process and checks what
 * arrives there, what each completion reports and what the statistics and the log say. A test sets
 * the server's answer, posts or sends a request, and then spins this thread's event loop until the
 * expected result shows up; the server runs on that same loop, so a plain blocking wait would keep
 * it from answering. Completions are stored under a lock by the transport's thread and read here
 * as copies. Holding the server's answers keeps a request on the wire, which fixes the state that
 * the queue, cancellation and shutdown tests start from.
 */
#include "Telemetry/TelemetryTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "HTTPSession/HTTPSession.h"
#include "Telemetry/tests/LocalCollector.h"

namespace lumora::platform {
namespace {

using namespace std::chrono_literals;
using lumora::fernhollowlogger::testing::CapturingLog;
using testing::LocalCollector;
using testing::refusingPort;
using testing::spinUntil;
namespace ck = lumora::concurrencykit;

// Completions arrive on the transport's thread; the test reads them on the main thread.
class Recorder {
public:
    // The callback keeps a bare pointer to the recorder. The name is the test's label for the
    // request; the thread id is taken inside the callback, because the thread it runs on is one of
    // the things tested.
    TelemetryTransport::Completion completion(std::string name) {
        return [this, name](const TelemetryResponse& response) {
            std::lock_guard lock(mutex_);
            results_.push_back({name, response, std::this_thread::get_id()});
        };
    }
    struct Result {
        std::string name;
        TelemetryResponse response;
        std::thread::id thread;
    };
    // Returns a copy, so a test can loop over the results without holding the lock that
    // completions need. Results stay in order of arrival, and a repeated completion would add a
    // second entry.
    std::vector<Result> results() const {
        std::lock_guard lock(mutex_);
        return results_;
    }
    std::size_t count() const { return results().size(); }
    // Gives the first result with that name, or nothing if it has not arrived. Tests that use the
    // result directly must first know the completion has run.
    std::optional<Result> find(const std::string& name) const {
        for (auto& result : results())
            if (result.name == name) return result;
        return std::nullopt;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Result> results_;
};

// Built anew for each test, so counts, received requests and log lines start empty. The members
// outlive the test body's locals, so the recorder is still there when the test lets go of its
// transport.
class TelemetryTransportTest : public ::testing::Test {
protected:
    std::shared_ptr<CapturingLog> log = CapturingLog::install();
    LocalCollector server;
    Recorder recorder;
};

TEST_F(TelemetryTransportTest, DeliversRequestAndCompletesOnItsOwnThread) {
    server.respondWith(202, R"({"accepted":true})");
    auto transport = TelemetryTransport::make();
    transport->post({server.url("/ingest/events?batch=1"), {{"Content-Type", "application/json"}, {"X-Api-Key", "k1"}},
                     R"({"hello":"world"})"},
                    recorder.completion("a"));

    // The recorder is filled from another thread, so the checks below start only once the
    // completion is in.
    ASSERT_TRUE(spinUntil([&] { return recorder.count() == 1; }));
    ASSERT_EQ(server.requests().size(), 1u);
    const auto& received = server.requests()[0];
    // The request names no method, so this also pins POST as the default.
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.path, "/ingest/events");
    EXPECT_EQ(received.query, "batch=1");
    // The server lists header names in lower case, whatever case they were sent in.
    EXPECT_EQ(received.headers.at("content-type"), "application/json");
    EXPECT_EQ(received.headers.at("x-api-key"), "k1");
    EXPECT_EQ(received.body, R"({"hello":"world"})");

    auto result = recorder.results()[0];
    EXPECT_EQ(result.response.outcome, TelemetryOutcome::responded);
    EXPECT_EQ(result.response.statusCode, 202);
    EXPECT_TRUE(result.response.succeeded());
    EXPECT_EQ(result.response.body, R"({"accepted":true})");
    // The completion must not run on the thread that posted.
    EXPECT_NE(result.thread, std::this_thread::get_id());
    EXPECT_EQ(transport->statistics().completed, 1u);
}

TEST_F(TelemetryTransportTest, SendTaskResumesWithTheResponse) {
    server.respondWith(200, "ok");
    auto transport = TelemetryTransport::make();
    // The URL is worked out here and captured by value, so the coroutine on the executor never
    // touches the server object.
    auto handle = ck::spawn(ck::globalExecutor(), [transport, url = server.url("/t")]() -> ck::Task<TelemetryResponse> {
        co_return co_await transport->send({url, {}, "x"});
    });
    ASSERT_TRUE(spinUntil([&] { return handle.isDone(); }));
    // Taken only after isDone, since waiting for the result on this thread would stop the server
    // that has to produce it.
    auto response = handle.result();
    EXPECT_EQ(response.outcome, TelemetryOutcome::responded);
    EXPECT_EQ(response.body, "ok");
}

// The outcome tells whether an answer came, and succeeded() also looks at its status: a 503 is
// responded but not succeeded.
TEST_F(TelemetryTransportTest, ServerErrorIsAnAnswerAndLaterRequestsStillGo) {
    server.respondWith(503, "busy");
    auto transport = TelemetryTransport::make();
    transport->post({server.url("/x"), {}, "1"}, recorder.completion("first"));
    // The first answer must be in before the server is switched to 200, or the first request could
    // get the second one's status.
    ASSERT_TRUE(spinUntil([&] { return recorder.count() == 1; }));
    auto first = recorder.results()[0].response;
    EXPECT_EQ(first.outcome, TelemetryOutcome::responded);
    EXPECT_EQ(first.statusCode, 503);
    EXPECT_FALSE(first.succeeded());

    server.respondWith(200);
    transport->post({server.url("/x"), {}, "2"}, recorder.completion("second"));
    ASSERT_TRUE(spinUntil([&] { return recorder.count() == 2; }));
    EXPECT_TRUE(recorder.find("second")->response.succeeded());
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(TelemetryTransportTest, RefusedConnectionFailsWithoutLeakingSecretsToTheLog) {
    auto transport = TelemetryTransport::make();
    // The query and the header value both contain the word SECRET, so one search of the log covers
    // both.
    const std::string url = "http://127.0.0.1:" + std::to_string(refusingPort()) + "/e?token=SECRET-QUERY";
    transport->post({url, {{"Authorization", "Bearer SECRET-HEADER"}}, "b"}, recorder.completion("r"));
    ASSERT_TRUE(spinUntil([&] { return recorder.count() == 1; }));
    auto response = recorder.results()[0].response;
    EXPECT_EQ(response.outcome, TelemetryOutcome::failed);
    // No answer came, so there is no status and only the error description tells what happened.
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_FALSE(response.errorDescription.empty());

    // The refused request is logged (at debug), by path only.
    auto lines = log->lines();
    // Shows that the request was logged at all; with an empty log the search for secrets would
    // pass without testing anything.
    bool mentioned = false;
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
        if (line.find("/e") != std::string::npos) mentioned = true;
    }
    EXPECT_TRUE(mentioned);
}

// An empty URL, a bare path and a relative path all lack a host. Each still gets its completion,
// as disabled, which is how a caller can tell it apart from a failed or dropped request.
TEST_F(TelemetryTransportTest, WithoutHostNothingIsSentAndNothingLogged) {
    auto transport = TelemetryTransport::make();
    for (std::string url : {"", "/ingest", "relative/path?x=1"}) transport->post({url, {}, "b"}, recorder.completion(url));
    ASSERT_TRUE(spinUntil([&] { return recorder.count() == 3; }));
    for (const auto& result : recorder.results()) EXPECT_EQ(result.response.outcome, TelemetryOutcome::disabled) << result.name;
    EXPECT_EQ(transport->statistics().completed, 0u) << "no exchange was started";
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(log->lines().empty());
}

// Covers a line break in a header value, which would start a header line of its own, a space in a
// header name, a space in the method, and a scheme other than HTTP. The first three point at the
// running server, so its empty request list shows that nothing was sent.
TEST_F(TelemetryTransportTest, UnsafeRequestsAreRefusedBeforeTheNetwork) {
    auto transport = TelemetryTransport::make();
    transport->post({server.url("/h"), {{"X-Evil", "v\r\nInjected: 1"}}, ""}, recorder.completion("header value"));
    transport->post({server.url("/h"), {{"Bad Name", "v"}}, ""}, recorder.completion("header name"));
    // The fourth field is the method.
    transport->post({server.url("/h"), {}, "", "PO ST"}, recorder.completion("method"));
    transport->post({"ftp://127.0.0.1/file", {}, ""}, recorder.completion("scheme"));
    ASSERT_TRUE(spinUntil([&] { return recorder.count() == 4; }));
    // Refused by the session before it opens a connection.
    for (const auto& result : recorder.results()) {
        EXPECT_EQ(result.response.outcome, TelemetryOutcome::failed) << result.name;
        // rfind with position 0 matches only at the start, so the description must begin with
        // these words.
        EXPECT_EQ(result.response.errorDescription.rfind("bad URL", 0), 0u) << result.name << ": " << result.response.errorDescription;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TelemetryTransportTest, RedirectsAreFollowedOnlyWithinTheOrigin) {
    // A second server on the same host; only its port sets it apart from the first.
    LocalCollector elsewhere;
    auto transport = TelemetryTransport::make({.networking = HTTPSession::make()});
    server.redirectNext(307, "/moved");
    transport->post({server.url("/r"), {{"X-Api-Key", "k1"}}, "same"}, recorder.completion("same origin"));
    ASSERT_TRUE(spinUntil([&] { return recorder.count() == 1; }));
    EXPECT_TRUE(recorder.find("same origin")->response.succeeded());
    // The original request and the one that followed the redirect. A 307 keeps method and body, so
    // the second carries the same body to the new path.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].path, "/moved");
    EXPECT_EQ(server.requests()[1].body, "same");

    // Another port is another origin: the key never travels there.
    server.redirectNext(307, elsewhere.url("/collect"));
    transport->post({server.url("/r"), {{"X-Api-Key", "k1"}}, "other"}, recorder.completion("other origin"));
    ASSERT_TRUE(spinUntil([&] { return recorder.count() == 2; }));
    auto response = recorder.find("other origin")->response;
    EXPECT_EQ(response.outcome, TelemetryOutcome::responded);
    EXPECT_EQ(response.statusCode, 307);  // the answer itself: the redirect was not followed
    EXPECT_TRUE(elsewhere.requests().empty());
}

// With room for two waiting and one on the wire, A is sent, B and C fill the queue, and D pushes
// out B, the oldest one waiting. That leaves 2 queued, 1 in flight and 1 dropped.
TEST_F(TelemetryTransportTest, FullQueueDropsTheOldestWaitingRequest) {
    server.hold();
    auto transport = TelemetryTransport::make({.label = "bounded", .queueCapacity = 2, .maxConcurrentRequests = 1});
    transport->post({server.url("/q"), {}, "A"}, recorder.completion("A"));
    // Without this wait A could still be in the queue when the others arrive, and would then be
    // the oldest and the one dropped.
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));  // A is on the wire

    for (std::string name : {"B", "C", "D"}) transport->post({server.url("/q"), {}, name}, recorder.completion(name));
    ASSERT_TRUE(spinUntil([&] { return recorder.find("B").has_value(); }));
    EXPECT_EQ(recorder.find("B")->response.outcome, TelemetryOutcome::dropped);
    auto stats = transport->statistics();
    EXPECT_EQ(stats.queued, 2u);
    EXPECT_EQ(stats.inFlight, 1u);
    EXPECT_EQ(stats.dropped, 1u);

    server.release();
    server.respondWith(200);
    ASSERT_TRUE(spinUntil([&] { return recorder.count() == 4; }));
    std::vector<std::string> bodies;
    for (const auto& request : server.requests()) bodies.push_back(request.body);
    // The survivors go out in the order they were posted, and B never reaches the server.
    EXPECT_EQ(bodies, (std::vector<std::string>{"A", "C", "D"}));
    for (std::string name : {"A", "C", "D"}) EXPECT_TRUE(recorder.find(name)->response.succeeded()) << name;
}

TEST_F(TelemetryTransportTest, PostNeverWaitsForAStalledServer) {
    server.hold();
    auto transport = TelemetryTransport::make({.queueCapacity = 5, .maxConcurrentRequests = 1});
    // Far more posts than the queue holds, from another thread, while nothing answers.
    std::thread producer([&] {
        // Posted without a completion, which is optional.
        for (int i = 0; i < 500; ++i) transport->post({server.url("/s"), {}, std::to_string(i)});
    });
    // While this thread waits here, the server's event loop doesn't run either, so no post can be
    // helped along by an answer.
    producer.join();  // returns although the server answers nothing
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));
    auto stats = transport->statistics();
    EXPECT_LE(stats.queued, 5u);
    // At most 1 request is on the wire and 5 are queued, so of 500 posts at least 500 - 6 = 494
    // must have been dropped.
    EXPECT_GE(stats.dropped, 494u);
}

TEST_F(TelemetryTransportTest, CancellingSendAbortsTheRequest) {
    server.hold();
    auto transport = TelemetryTransport::make();
    auto handle = ck::spawn(ck::globalExecutor(), [transport, url = server.url("/c")]() -> ck::Task<TelemetryResponse> {
        co_return co_await transport->send({url, {}, "x"});
    });
    // Cancels only once the server has the request, so this tests aborting an exchange and not
    // removal from the queue.
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));
    handle.cancel();
    ASSERT_TRUE(spinUntil([&] { return handle.isDone(); }));
    EXPECT_THROW(handle.result(), ck::CancellationError);
    // Waited for separately, since the task can end before the transport has updated its count.
    ASSERT_TRUE(spinUntil([&] { return transport->statistics().inFlight == 0; }));
}

TEST_F(TelemetryTransportTest, ShutdownEndsEverythingAndRefusesLaterPosts) {
    server.hold();
    auto transport = TelemetryTransport::make({.queueCapacity = 4, .maxConcurrentRequests = 1});
    transport->post({server.url("/d"), {}, "in flight"}, recorder.completion("in flight"));
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));
    transport->post({server.url("/d"), {}, "waiting"}, recorder.completion("waiting"));

    transport->shutdown();  // does not wait for the held answer
    // Both results are read without spinning: shutdown has delivered them by the time it returns.
    // The request on the wire ends as failed, the one that never left the queue as dropped.
    EXPECT_EQ(recorder.find("in flight")->response.outcome, TelemetryOutcome::failed);
    EXPECT_EQ(recorder.find("waiting")->response.outcome, TelemetryOutcome::dropped);

    // A post after shutdown is still accepted and still gets its completion, but that arrives
    // later, so it has to be waited for.
    transport->post({server.url("/d"), {}, "late"}, recorder.completion("late"));
    ASSERT_TRUE(spinUntil([&] { return recorder.count() == 3; }));
    EXPECT_EQ(recorder.find("late")->response.outcome, TelemetryOutcome::dropped);
    server.release();
}

TEST_F(TelemetryTransportTest, TransportReleasedFromItsOwnCompletion) {
    auto transport = TelemetryTransport::make();
    std::atomic<bool> done{false};
    std::shared_ptr<TelemetryTransport> holder = transport;
    // Captures the local reference itself, so the test must not end before the callback has run;
    // waiting for done sees to that.
    transport->post({server.url("/own"), {}, ""}, [&holder, &done](const TelemetryResponse&) {
        holder.reset();  // the last reference goes away on the transport's thread
        done = true;
    });
    // The server can answer only once spinUntil runs the event loop, so this reference is gone
    // before the completion resets the other one.
    transport.reset();
    ASSERT_TRUE(spinUntil([&] { return done.load(); }));
}

}  // namespace
}  // namespace lumora::platform
