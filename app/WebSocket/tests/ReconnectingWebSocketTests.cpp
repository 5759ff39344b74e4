/*
 * Drives a ReconnectingWebSocket over a real URLSessionWebSocket whose transports are scripted: a
 * plan says how each one reacts when it is resumed, and the tests drop, feed or inspect transports
 * by index. Back-off sleeps run on a TestClock handed to the task that connects or sends, so a
 * test waits for the pending timer and then advances time by hand. Outcomes are read from recorded
 * events, the transports and captured log lines. The recorder works on its own thread, so tests
 * wait for an expected event before they compare the list of names.
 */
#include "WebSocket/ReconnectingWebSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "ConcurrencyKit/Clock.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "WebSocket/URLSessionWebSocket.h"
#include "WebSocket/tests/WebSocketTestSupport.h"

namespace lumora::websocket {
namespace reconnectingwebsockettests {
namespace {

namespace ck = lumora::concurrencykit;
using testing::EventRecorder;
using testing::ScriptedSession;
using testing::ScriptedTransport;
using OnResume = ScriptedTransport::OnResume;
using Message = WebSocketTransport::Message;
using ck::testing::eventually;

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& line : lines) {
        // With position 0, rfind can match at the start of the line alone, which makes this a
        // prefix test.
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
}

// Keep-alive is off, so a pending timer on the clock is a back-off sleep and tests can wait for a
// count of exactly one. Members are initialised in declaration order: upstream needs session,
// socket wraps upstream, and the recorder is attached before a test can connect, so it misses no
// event.
struct Fixture {
    explicit Fixture(std::vector<OnResume> plan, std::int64_t maxBufferSize = 10, double base = 1)
        : session(std::make_shared<ScriptedSession>(std::move(plan))),
          upstream(URLSessionWebSocket::make(http::URLRequest("wss://agents.example.test/a"), session,
                                             URLSessionWebSocket::Keepalive::none())),
          socket(std::static_pointer_cast<ReconnectingWebSocket>(upstream->reconnecting(maxBufferSize, base))),
          recorder(socket),
          clock(std::make_shared<ck::TestClock>()) {}
    ~Fixture() {
        std::weak_ptr<WebSocket> watched = upstream;
        // The fixture's own reference has to go before the check, since it would keep the upstream
        // alive. The weak pointer is taken first, to see whether the upstream really is destroyed.
        upstream.reset();
        EXPECT_TRUE(testing::endConnection(*session, std::move(socket), watched)) << "the socket outlived its connection";
    }

    ck::SpawnOptions onTestClock() const { return ck::SpawnOptions{.clock = clock}; }

    // Waits for the reconnection's back-off sleep, then lets it pass.
    void passBackoff(double seconds) {
        // The timer must be armed before time moves. Advancing too early would start the sleep
        // from the later time, and nothing would then end it.
        ASSERT_TRUE(eventually([&] { return clock->pendingTimers() == 1; }));
        clock->advance(std::chrono::duration_cast<ck::Clock::Duration>(std::chrono::duration<double>(seconds)));
    }

    std::shared_ptr<ScriptedSession> session;
    std::shared_ptr<URLSessionWebSocket> upstream;
    std::shared_ptr<ReconnectingWebSocket> socket;
    EventRecorder recorder;
    std::shared_ptr<ck::TestClock> clock;
};

// A refusal that the server answered is judged by its status: 500 and 503 are worth retrying, 401
// and 403 are not. Without an answer the underlying error decides, and a refusal with neither is
// final. Cancellation is final too, while an error of an unfamiliar type is retried.
TEST(ReconnectingWebSocket, RetryableRule) {
    // No underlying error is given, so the status alone can decide these cases.
    auto refusedWith = [](int status) {
        http::HTTPURLResponse response;
        response.statusCode = status;
        return std::make_exception_ptr(URLSessionWebSocket::Failure::connectionRefused(response, nullptr));
    };
    auto urlError = [](http::URLError::Code code) { return std::make_exception_ptr(http::URLError(code)); };
    using Code = http::URLError::Code;
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool retryable;
    };
    const Case cases[] = {
        {"refused 503", refusedWith(503), true},
        {"refused 500", refusedWith(500), true},
        {"refused 401", refusedWith(401), false},
        {"refused 403", refusedWith(403), false},
        {"unanswered, timed out",
         std::make_exception_ptr(URLSessionWebSocket::Failure::connectionRefused(std::nullopt, urlError(Code::timedOut))),
         true},
        {"unanswered, host unreachable",
         std::make_exception_ptr(
             URLSessionWebSocket::Failure::connectionRefused(std::nullopt, urlError(Code::cannotConnectToHost))),
         true},
        {"unanswered, TLS",
         std::make_exception_ptr(
             URLSessionWebSocket::Failure::connectionRefused(std::nullopt, urlError(Code::secureConnectionFailed))),
         false},
        {"unanswered, no error", std::make_exception_ptr(URLSessionWebSocket::Failure::connectionRefused(std::nullopt, nullptr)),
         false},
        {"not connected", std::make_exception_ptr(URLSessionWebSocket::Failure::notConnected()), true},
        {"offline", urlError(Code::notConnectedToInternet), true},
        {"timed out", urlError(Code::timedOut), true},
        {"cannot find host", urlError(Code::cannotFindHost), true},
        {"cannot connect", urlError(Code::cannotConnectToHost), true},
        {"connection lost", urlError(Code::networkConnectionLost), true},
        {"bad URL", urlError(Code::badURL), false},
        {"TLS", urlError(Code::secureConnectionFailed), false},
        {"cancelled", std::make_exception_ptr(ck::CancellationError()), false},
        {"other", std::make_exception_ptr(std::runtime_error("boom")), true},
    };
    for (const auto& c : cases) EXPECT_EQ(ReconnectingWebSocket::isRetryable(c.error), c.retryable) << c.name;
}

// From a base of 0.5 the waits double to 8 seconds; the next would be 16 and is capped at 15,
// where it stays.
TEST(ReconnectingWebSocket, BackoffDoublesFromTheBaseUpToFifteenSeconds) {
    auto log = fernhollowlogger::testing::CapturingLog::install();
    Fixture f({OnResume::refuse503}, 10, 0.5);
    auto connecting = ck::spawn(ck::globalExecutor(), f.socket->connect(), f.onTestClock());
    const double delays[] = {0.5, 1, 2, 4, 8, 15, 15};
    for (double delay : delays) f.passBackoff(delay);
    // Seven waits have been passed; the eighth is armed here but not passed, which is why eight
    // waits are expected in the log.
    ASSERT_TRUE(eventually([&] { return f.clock->pendingTimers() == 1; }));
    auto retries = linesStartingWith(log->lines(), "websocket: Reconnection attempt ");
    std::vector<std::string> waits;
    for (const auto& line : retries) {
        auto at = line.find(", retrying in ");
        // The marker ", retrying in " is 14 characters long, so the rest of the line is the wait
        // itself, such as "0.500000s".
        if (at != std::string::npos) waits.push_back(line.substr(at + 14));
    }
    EXPECT_EQ(waits, (std::vector<std::string>{"0.500000s", "1.000000s", "2.000000s", "4.000000s", "8.000000s",
                                               "15.000000s", "15.000000s", "15.000000s"}));
    // The recorder takes the events on a thread of its own.
    EXPECT_TRUE(f.recorder.waitFor<ReconnectStart>());

    // A disconnect ends it at the latest after the current wait; the socket is idle, the queue empty.
    // The disconnect is done before the wait is passed: passed first, the wait could end, and the next
    // attempt fail and a new wait begin, before the disconnect reached the socket, and nothing passes that one.
    ck::runBlocking(f.socket->disconnect());
    f.passBackoff(15);
    // The stopped connect returns normally although nothing was opened; an exception would be
    // rethrown here and fail the test.
    ck::runBlocking(connecting.value());
    auto lines = log->lines();
    EXPECT_FALSE(linesStartingWith(lines, "websocket: Reconnection stopped by disconnect").empty());
    for (const auto& name : f.recorder.names()) EXPECT_NE(name.rfind("ReconnectEnd", 0), 0u) << name;
}

// The old reconnection is still asleep when the socket is disconnected and connected anew. On
// waking it must notice that it was stopped, even though the socket is connected again by then.
TEST(ReconnectingWebSocket, AReconnectionStoppedByADisconnectStaysStoppedAfterANewConnect) {
    auto log = fernhollowlogger::testing::CapturingLog::install();
    Fixture f({OnResume::refuse503});
    auto connecting = ck::spawn(ck::globalExecutor(), f.socket->connect(), f.onTestClock());
    ASSERT_TRUE(eventually([&] { return f.clock->pendingTimers() == 1; }));  // waiting to try again
    ck::runBlocking(f.socket->disconnect());
    // Attempts from here on succeed, so the second connect opens at once and leaves the old sleep
    // as the one pending timer.
    f.session->setPlan({OnResume::open});
    ck::runBlocking(f.socket->connect(), f.onTestClock());

    // The old wait ends: that reconnection stops rather than claim the new connection as its own.
    f.passBackoff(1);
    ck::runBlocking(connecting.value());
    EXPECT_FALSE(linesStartingWith(log->lines(), "websocket: Reconnection stopped by disconnect").empty());
    EXPECT_TRUE(linesStartingWith(log->lines(), "websocket: Reconnection successful").empty());
    for (const auto& name : f.recorder.names()) EXPECT_NE(name.rfind("ReconnectEnd", 0), 0u) << name;
}

// The buffer holds three messages and five are sent while the connection is down, so the oldest
// two, "1" and "2", are dropped and the rest go out in their original order.
TEST(ReconnectingWebSocket, SendsDuringAReconnectionAreQueuedBoundedAndSentInOrder) {
    Fixture f({OnResume::open, OnResume::failUnreachable, OnResume::open}, 3);
    ck::runBlocking(f.socket->connect(), f.onTestClock());
    f.session->transport(0)->complete(std::nullopt, nullptr);  // the connection drops
    // The first attempt to restore starts without a wait and fails on transport 1. The pending
    // timer belongs to the wait before the second attempt, which uses transport 2.
    ASSERT_TRUE(eventually([&] { return f.clock->pendingTimers() == 1; }));
    // Each send returns while the reconnection is still waiting, so it has queued its message
    // rather than waited for a connection.
    for (const char* text : {"1", "2", "3", "4", "5"}) ck::runBlocking(f.socket->send(WebSocketMessage::text(text)));
    f.passBackoff(1);
    ASSERT_TRUE(f.recorder.waitFor<ReconnectEnd>());
    auto restored = f.session->transport(2);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->sent(), (std::vector<Message>{Message::ofText("3"), Message::ofText("4"), Message::ofText("5")}));
    // The upstream's own Disconnect, Connecting and Connected events during the restoration are
    // not passed on; subscribers see the start and the end instead.
    EXPECT_EQ(f.recorder.names(), (std::vector<std::string>{"Connecting", "Connected", "ReconnectStart",
                                                            "ReconnectEnd(success)"}));

    // The replacing monitor forwards the restored connection's events.
    restored->deliver(Message::ofText("after"));
    ASSERT_TRUE(f.recorder.waitFor<TextMessage>());
}

// When the restoration fails for good, the Disconnect held back at the drop is published after
// ReconnectEnd(failure), so a consumer learns that the connection is really gone.
TEST(ReconnectingWebSocket, ADroppedConnectionThatCannotBeRestoredIsReported) {
    struct Case {
        const char* name;
        OnResume restoration;
    };
    const Case cases[] = {{"authentication refused", OnResume::refuse401}, {"bad URL", OnResume::failBadURL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f({OnResume::open, c.restoration});
        ck::runBlocking(f.socket->connect(), f.onTestClock());
        // The close code comes from the original connection and must survive the failed attempt to
        // restore it.
        f.session->transport(0)->closeFrame(4000);
        f.session->transport(0)->complete(std::nullopt, nullptr);
        ASSERT_TRUE(f.recorder.waitFor<Disconnect>());
        EXPECT_EQ(f.recorder.names(),
                  (std::vector<std::string>{"Connecting", "Connected", "ReconnectStart", "ReconnectEnd(failure)",
                                            "Disconnect(error: none, closeCode: 4000)"}));
        // Two transports mean one connection and a single attempt to restore it; no timer is
        // pending, so no further attempt is planned.
        EXPECT_EQ(f.session->count(), 2u);
        EXPECT_EQ(f.clock->pendingTimers(), 0u);
    }
}

// A retryable refusal turns the first connect into a reconnection that the caller waits for, while
// a final one is thrown to the caller after one transport.
TEST(ReconnectingWebSocket, InitialConnectRetriesRetryableRefusalsAndNotOthers) {
    {
        Fixture f({OnResume::refuse503, OnResume::refuse503, OnResume::open});
        auto connecting = ck::spawn(ck::globalExecutor(), f.socket->connect({{"X-A", "1"}}), f.onTestClock());
        // One wait is enough for three transports: the first retry follows the refusal directly,
        // and the back-off starts after that retry has failed.
        f.passBackoff(1);
        ck::runBlocking(connecting.value());
        EXPECT_EQ(f.session->count(), 3u);
        // The headers given to connect are used again on the retries.
        EXPECT_EQ(f.session->transport(2)->request.value("X-A"), "1");
    }
    {
        Fixture f({OnResume::refuse401});
        EXPECT_THROW(ck::runBlocking(f.socket->connect(), f.onTestClock()), URLSessionWebSocket::Failure);
        EXPECT_EQ(f.session->count(), 1u);
    }
}

// A send needs no earlier connect: it queues the message, opens a connection and returns after the
// queue has been sent. No headers were ever given, so the request carries none of them.
TEST(ReconnectingWebSocket, SendOnANeverConnectedSocketQueuesAndReconnectsWithoutHeaders) {
    Fixture f({OnResume::open});
    ck::runBlocking(f.socket->send(WebSocketMessage::text("first")), f.onTestClock());
    auto transport = f.session->transport(0);
    ASSERT_TRUE(transport);
    EXPECT_FALSE(transport->request.value("X-A"));
    EXPECT_EQ(transport->sent(), (std::vector<Message>{Message::ofText("first")}));
}

// The reconnection under way keeps the headers of the connect that came before it. The second
// connect returns while the back-off is still pending and its headers are dropped, so transport 2
// is opened with "1".
TEST(ReconnectingWebSocket, ConnectDuringAReconnectionIsIgnored) {
    Fixture f({OnResume::open, OnResume::failUnreachable, OnResume::open});
    ck::runBlocking(f.socket->connect({{"X-A", "1"}}), f.onTestClock());
    f.session->transport(0)->complete(std::nullopt, nullptr);
    ASSERT_TRUE(eventually([&] { return f.clock->pendingTimers() == 1; }));
    ck::runBlocking(f.socket->connect({{"X-A", "2"}}));
    f.passBackoff(1);
    ASSERT_TRUE(f.recorder.waitFor<ReconnectEnd>());
    EXPECT_EQ(f.session->transport(2)->request.value("X-A"), "1");
}

// The sender sees no error: the failed message is queued and goes out on a second transport before
// send returns.
TEST(ReconnectingWebSocket, AFailedSendIsQueuedAndSentOnTheRestoredConnection) {
    Fixture f({OnResume::open});
    ck::runBlocking(f.socket->connect(), f.onTestClock());
    f.session->transport(0)->failSends = true;
    ck::runBlocking(f.socket->send(WebSocketMessage::text("x")), f.onTestClock());
    ASSERT_EQ(f.session->count(), 2u);
    EXPECT_EQ(f.session->transport(1)->sent(), (std::vector<Message>{Message::ofText("x")}));
    ASSERT_TRUE(f.recorder.waitFor<ReconnectEnd>());
    auto names = f.recorder.names();
    // One failed send leads to one reconnection. Ending the old connection along the way must not
    // be taken for a fresh drop and start another.
    EXPECT_EQ(std::count(names.begin(), names.end(), "ReconnectStart"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "ReconnectEnd(success)"), 1);
}

}  // namespace
}  // namespace reconnectingwebsockettests
}  // namespace lumora::websocket
