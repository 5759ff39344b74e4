/*
 * Tests URLSessionWebSocket against scripted transports, which open or refuse by plan or are
 * driven step by step by the test. The usual path is to connect, take the transport from the
 * session by index, make it deliver a platform callback, and then check the socket's state, the
 * recorded events and the captured log. Work runs on other threads, so a test waits for a visible
 * sign, such as a log line, a close or an event count, before its next step. Keep-alive tests
 * connect with a TestClock, which moves when the test advances it.
 */
#include "WebSocket/URLSessionWebSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "ConcurrencyKit/Clock.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "WebSocket/tests/WebSocketTestSupport.h"

namespace lumora::websocket {
namespace {

namespace ck = lumora::concurrencykit;
using testing::EventRecorder;
using testing::ScriptedSession;
using testing::ScriptedTransport;
using OnResume = ScriptedTransport::OnResume;
using Keepalive = URLSessionWebSocket::Keepalive;
using Message = WebSocketTransport::Message;
using ck::testing::eventually;

// X-Base shows that untouched fields survive a connect, X-Replaced that a field can be overridden,
// and the query gives the logging test something that must not appear.
http::URLRequest baseRequest() {
    http::URLRequest request("wss://voice.example.test/socket?token=secret");
    request.setValue("X-Base", "base");
    request.setValue("X-Replaced", "old");
    return request;
}

// By default the transport does nothing when resumed, so the socket stays connecting until the
// test opens, refuses or disconnects it.
struct Fixture {
    explicit Fixture(std::vector<OnResume> plan = {OnResume::nothing}, Keepalive keepalive = Keepalive::none())
        : session(std::make_shared<ScriptedSession>(std::move(plan))),
          socket(URLSessionWebSocket::make(baseRequest(), session, keepalive)),
          recorder(socket) {}
    ~Fixture() {
        // A weak pointer is taken before the socket is moved away, so the check can tell whether
        // something still holds the socket after its connection has ended.
        std::weak_ptr<WebSocket> watched = socket;
        EXPECT_TRUE(testing::endConnection(*session, std::move(socket), watched)) << "the socket outlived its connection";
    }

    // Connects through a transport that opens at once.
    void connectOpen(WebSocket::Headers headers = {}) { ck::runBlocking(socket->connect(std::move(headers))); }
    std::string state() { return ck::runBlocking(socket->stateName()); }

    std::shared_ptr<ScriptedSession> session;
    std::shared_ptr<URLSessionWebSocket> socket;
    EventRecorder recorder;
};

TEST(URLSessionWebSocket, ConnectSetsHeadersOnACopyOfTheRequestAndReportsTheOpening) {
    Fixture f({OnResume::open});
    // The first name differs in case from the X-Replaced of the base request, so finding "new"
    // under that name shows that header names match without regard to case.
    f.connectOpen({{"x-replaced", "new"}, {"Authorization", "Bearer T"}});

    auto transport = f.session->transport(0);
    ASSERT_TRUE(transport);
    EXPECT_TRUE(transport->resumed);
    EXPECT_EQ(transport->request.value("X-Base"), "base");
    EXPECT_EQ(transport->request.value("X-Replaced"), "new");
    EXPECT_EQ(transport->request.value("Authorization"), "Bearer T");
    // The stored request keeps "old": headers of one connect must not leak into the next.
    EXPECT_EQ(f.socket->request().value("X-Replaced"), "old");
    ASSERT_TRUE(f.recorder.waitForCount(2));
    EXPECT_EQ(f.recorder.names(), (std::vector<std::string>{"Connecting", "Connected"}));
    EXPECT_EQ(f.state(), "connected");

    // Connecting again while open: no new transport, no events, headers ignored.
    f.connectOpen({{"X-Other", "1"}});
    EXPECT_EQ(f.session->count(), 1u);
    EXPECT_EQ(f.recorder.events().size(), 2u);
}

// A connect that finds another under way waits for the same transport, and both callers get the
// same outcome, whether success or refusal.
TEST(URLSessionWebSocket, ConcurrentConnectsShareOneTransportAndOneOutcome) {
    for (bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "opens" : "refused");
        auto log = fernhollowlogger::testing::CapturingLog::install();
        Fixture f;
        auto first = ck::spawn(ck::globalExecutor(), f.socket->connect());
        auto transport = f.session->waitForTransport(1);
        ASSERT_TRUE(transport);
        ASSERT_TRUE(eventually([&] { return transport->resumed.load(); }));
        auto second = ck::spawn(ck::globalExecutor(), f.socket->connect());
        // The log line shows that the second connect is already waiting. Without it the transport
        // could open first, and the second call would find a connected socket and never share the
        // attempt.
        ASSERT_TRUE(eventually([&] {
            auto lines = log->lines();
            return std::find(lines.begin(), lines.end(), "websocket: Already connecting, adding waiter") != lines.end();
        }));
        if (opens) {
            transport->open();
            ck::runBlocking(first.value());
            ck::runBlocking(second.value());
            EXPECT_EQ(f.state(), "connected");
        } else {
            transport->refuse(503);
            // Each waiter gets the full failure, with the server's response and the underlying
            // error.
            for (auto* handle : {&first, &second}) {
                try {
                    ck::runBlocking(handle->value());
                    ADD_FAILURE() << "connect succeeded";
                } catch (const URLSessionWebSocket::Failure& failure) {
                    EXPECT_EQ(failure.kind(), URLSessionWebSocket::Failure::Kind::connectionRefused);
                    ASSERT_TRUE(failure.response());
                    EXPECT_EQ(failure.response()->statusCode, 503);
                    EXPECT_TRUE(failure.underlyingError());
                }
            }
            EXPECT_EQ(f.state(), "idle");
            ASSERT_TRUE(f.recorder.waitForCount(1));
            // A refused opening is reported by the failing connect alone; no Disconnect follows,
            // since no connection was established.
            EXPECT_EQ(f.recorder.names(), (std::vector<std::string>{"Connecting"}));
        }
        EXPECT_EQ(f.session->count(), 1u);
    }
}

TEST(URLSessionWebSocket, SendPassesFramesAndFailsWhenNotConnected) {
    auto log = fernhollowlogger::testing::CapturingLog::install();
    Fixture f({OnResume::open});
    // Sending does not connect by itself: on an idle socket it fails and leaves a log line.
    EXPECT_THROW(ck::runBlocking(f.socket->send(WebSocketMessage::text("early"))), URLSessionWebSocket::Failure);
    auto lines = log->lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "websocket: Attempted to send while not connected"), lines.end());

    f.connectOpen();
    ck::runBlocking(f.socket->send(WebSocketMessage::text("hello")));
    ck::runBlocking(f.socket->send(WebSocketMessage::binary({0, 1, 255})));
    auto transport = f.session->transport(0);
    EXPECT_EQ(transport->sent(), (std::vector<Message>{Message::ofText("hello"), Message::ofData({0, 1, 255})}));

    // A transport error reaches the caller unchanged and leaves the connection as it is.
    transport->failSends = true;
    // The type tells the two failures apart: URLError comes from the transport, Failure from the
    // socket itself. The socket stays connected because it waits for the platform to report the
    // end.
    EXPECT_THROW(ck::runBlocking(f.socket->send(WebSocketMessage::text("x"))), http::URLError);
    EXPECT_EQ(f.state(), "connected");
}

TEST(URLSessionWebSocket, ReceivedFramesBecomeEventsAndUnknownOnesAreDropped) {
    auto log = fernhollowlogger::testing::CapturingLog::install();
    Fixture f({OnResume::open});
    f.connectOpen();
    auto transport = f.session->transport(0);
    transport->deliver(Message::ofText("{\"a\":1}"));
    // A default message has the kind unknown, which is logged and skipped without ending the
    // receive loop, as the data frame after it shows.
    transport->deliver(Message{});
    transport->deliver(Message::ofData({9, 8, 7}));
    // Four events are the two of the opening plus the text and the data, so the received ones are
    // at positions 2 and 3.
    ASSERT_TRUE(f.recorder.waitForCount(4));
    auto events = f.recorder.events();
    EXPECT_EQ(events[2], WebSocketEvent(TextMessage{"{\"a\":1}"}));
    EXPECT_EQ(events[3], WebSocketEvent(DataMessage{{9, 8, 7}}));
    auto lines = log->lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "websocket: Received unknown message type"), lines.end());
}

// A disconnect closes with 1000, the normal closure code, and returns after the platform has
// reported the end of the task, not right after asking for it.
TEST(URLSessionWebSocket, DisconnectClosesNormallyAndWaitsForTheEnd) {
    Fixture f({OnResume::open});
    ck::runBlocking(f.socket->disconnect());  // idle: at once
    f.connectOpen();
    auto transport = f.session->transport(0);
    // Holding back the completion keeps the socket in "disconnecting" long enough to be observed.
    transport->completeOnCancel = false;
    auto disconnecting = ck::spawn(ck::globalExecutor(), f.socket->disconnect(std::string("bye")));
    ASSERT_TRUE(eventually([&] { return !transport->cancels().empty(); }));
    EXPECT_EQ(f.state(), "disconnecting");
    EXPECT_FALSE(disconnecting.isDone());
    auto cancels = transport->cancels();
    EXPECT_EQ(cancels[0].first, 1000);
    // The reason travels as the UTF-8 bytes of the text.
    EXPECT_EQ(cancels[0].second, (std::vector<std::uint8_t>{'b', 'y', 'e'}));

    transport->complete(std::nullopt, nullptr);
    ck::runBlocking(disconnecting.value());
    EXPECT_EQ(f.state(), "idle");
    // The recorder takes the events on a thread of its own.
    ASSERT_TRUE(f.recorder.waitForCount(2));
    // There is no Disconnect event, because the end was requested locally.
    EXPECT_EQ(f.recorder.names(), (std::vector<std::string>{"Connecting", "Connected"}));
}

// Closing makes the pending receive fail. As the socket caused that itself, the failure is logged
// at debug level and not as an error.
TEST(URLSessionWebSocket, TheReceiveEndedByOurDisconnectIsNoError) {
    using fernhollowlogger::LogLevel;
    auto log = fernhollowlogger::testing::CapturingLog::install();
    Fixture f({OnResume::open});
    f.connectOpen();
    ck::runBlocking(f.socket->disconnect());
    auto receiveEnds = [&](LogLevel level) {
        std::size_t n = 0;
        // The comparison and the prefix test give true or false, which adds 1 or 0 to the count.
        for (const auto& entry : log->entries()) n += entry.level == level && entry.message.rfind("Receive failed: ", 0) == 0;
        return n;
    };
    // The loop logs its end once and stops, so once the line is there it is the only one.
    ASSERT_TRUE(eventually([&] { return receiveEnds(LogLevel::debug) == 1; }));
    EXPECT_EQ(receiveEnds(LogLevel::error), 0u);
    EXPECT_EQ(log->count(LogLevel::error), 0u);
}

// The disconnect settles the waiting connect with CancellationError instead of leaving it
// suspended or reporting a refusal.
TEST(URLSessionWebSocket, DisconnectWhileConnectingFailsTheConnectWithCancellation) {
    Fixture f;
    auto connecting = ck::spawn(ck::globalExecutor(), f.socket->connect());
    auto transport = f.session->waitForTransport(1);
    // Waiting for the resume makes sure that the connect is under way; a disconnect that came
    // earlier would find an idle socket and return without cancelling anything.
    ASSERT_TRUE(eventually([&] { return transport->resumed.load(); }));
    ck::runBlocking(f.socket->disconnect());
    EXPECT_THROW(ck::runBlocking(connecting.value()), ck::CancellationError);
    EXPECT_EQ(transport->cancels().at(0).first, 1000);
    // Without a reason the close carries no bytes at all, which differs from an empty reason.
    EXPECT_FALSE(transport->cancels().at(0).second.has_value());
    EXPECT_EQ(f.state(), "idle");
}

// A socket has one transport at a time, so the new connect must wait until the old task has
// completed before it asks the session for another.
TEST(URLSessionWebSocket, ConnectWhileDisconnectingWaitsThenOpensANewConnection) {
    Fixture f({OnResume::open});
    f.connectOpen();
    auto old = f.session->transport(0);
    old->completeOnCancel = false;
    auto disconnecting = ck::spawn(ck::globalExecutor(), f.socket->disconnect());
    ASSERT_TRUE(eventually([&] { return !old->cancels().empty(); }));
    auto reconnecting = ck::spawn(ck::globalExecutor(), f.socket->connect());
    EXPECT_EQ(f.state(), "disconnecting");
    // The old transport has not completed yet, so no second one may exist.
    EXPECT_EQ(f.session->count(), 1u);

    old->complete(std::nullopt, nullptr);
    ck::runBlocking(disconnecting.value());
    ck::runBlocking(reconnecting.value());
    EXPECT_EQ(f.session->count(), 2u);
    ASSERT_TRUE(f.recorder.waitForCount(4));
    EXPECT_EQ(f.recorder.names(), (std::vector<std::string>{"Connecting", "Connected", "Connecting", "Connected"}));
}

// A close code is kept from the close frame until the completion that publishes it, and must not
// carry over to the next connection.
TEST(URLSessionWebSocket, DisconnectEventCarriesThePeersCloseCodeOfThatConnectionOnly) {
    Fixture f({OnResume::open});
    f.connectOpen();
    auto first = f.session->transport(0);
    first->closeFrame(4001, reinterpret_cast<WebSocketTransport::TaskIdentity>(0x1));  // another task: ignored
    first->closeFrame(4000);
    first->complete(std::nullopt, nullptr);
    ASSERT_TRUE(f.recorder.waitFor<Disconnect>());
    // The transport ended without an error, so the event has the code alone.
    EXPECT_EQ(f.recorder.events().back(), WebSocketEvent(Disconnect{nullptr, 4000}));

    f.connectOpen();
    auto error = std::make_exception_ptr(http::URLError(http::URLError::Code::networkConnectionLost));
    f.session->transport(1)->complete(std::nullopt, error);
    // Each connection gives three events, Connecting, Connected and Disconnect, so two connections
    // give six.
    ASSERT_TRUE(f.recorder.waitForCount(6));
    // Exception pointers are equal when they refer to the same exception object, so this checks
    // that the transport's error is passed on itself. The missing code shows that 4000 was
    // forgotten.
    EXPECT_EQ(f.recorder.events().back(), WebSocketEvent(Disconnect{error, std::nullopt}));
    EXPECT_EQ(f.state(), "idle");
}

// Pings start one full interval after the opening, not at once. An interval of zero or less turns
// them off, whatever the kind.
TEST(URLSessionWebSocket, KeepaliveSendsOneIntervalAfterOpening) {
    struct Case {
        Keepalive keepalive;
        bool pings;
    };
    const Case cases[] = {
        {Keepalive::textPing(10), true},  {Keepalive::protocolPing(20), true}, {Keepalive::none(), false},
        {Keepalive::textPing(0), false},  {Keepalive::protocolPing(-1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keepalive.interval);
        Fixture f({OnResume::open}, c.keepalive);
        auto clock = std::make_shared<ck::TestClock>();
        // Keep-alive takes its clock from the task that connects, so the test clock has to be
        // given here.
        ck::runBlocking(f.socket->connect(), ck::SpawnOptions{.clock = clock});
        auto transport = f.session->transport(0);
        if (!c.pings) {
            // Give a wrongly started loop the chance to arm its timer.
            ck::runBlocking(f.socket->stateName());
            EXPECT_EQ(clock->pendingTimers(), 0u);
            continue;
        }
        const auto interval = std::chrono::duration_cast<ck::Clock::Duration>(
            std::chrono::duration<double>(c.keepalive.interval));
        ASSERT_TRUE(eventually([&] { return clock->pendingTimers() == 1; }));
        // For an interval of 10 seconds this stops at 9.999 with nothing sent; the further
        // millisecond below makes the ping due.
        clock->advance(interval - std::chrono::milliseconds(1));
        EXPECT_TRUE(transport->sent().empty());
        EXPECT_EQ(transport->pings, 0);
        clock->advance(std::chrono::milliseconds(1));
        if (c.keepalive.kind == Keepalive::Kind::textPing) {
            ASSERT_TRUE(eventually([&] { return transport->sent().size() == 1; }));
            EXPECT_EQ(transport->sent()[0], Message::ofText(R"({"type": "ping"})"));
        } else {
            ASSERT_TRUE(eventually([&] { return transport->pings == 1; }));
        }
        // The loop goes on until the connection ends, then stops.
        ASSERT_TRUE(eventually([&] { return clock->pendingTimers() == 1; }));
        ck::runBlocking(f.socket->disconnect());
        // Disconnecting cancels the sleeping ping loop, so its timer goes away without time having
        // to pass.
        EXPECT_TRUE(eventually([&] { return clock->pendingTimers() == 0; }));
    }
}

// A failed text ping ends the ping loop but not the connection; whether that is lost is left to
// the transport's own completion.
TEST(URLSessionWebSocket, FailingTextPingIsLoggedOnceAndStopsPingingOnly) {
    auto log = fernhollowlogger::testing::CapturingLog::install();
    Fixture f({OnResume::open}, Keepalive::textPing(1));
    auto clock = std::make_shared<ck::TestClock>();
    ck::runBlocking(f.socket->connect(), ck::SpawnOptions{.clock = clock});
    auto transport = f.session->transport(0);
    transport->failSends = true;
    const auto pingFailures = [&] {
        const auto lines = log->lines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.rfind("websocket: Ping failed: ", 0) == 0; });
    };
    ASSERT_TRUE(eventually([&] { return clock->pendingTimers() == 1; }));
    clock->advance(std::chrono::seconds(1));
    // The loop logs its failure and ends: no timer is left for a later ping.
    ASSERT_TRUE(eventually([&] { return pingFailures() == 1 && clock->pendingTimers() == 0; }));
    // Five more intervals pass without another ping. The one entry in sent() is the failed
    // attempt, which the scripted transport records as well.
    clock->advance(std::chrono::seconds(5));
    EXPECT_EQ(transport->sent().size(), 1u);
    EXPECT_EQ(f.state(), "connected");
    EXPECT_EQ(pingFailures(), 1);
}

// URLs can carry credentials in their query, so the socket logs the address up to the path, and no
// other line may contain the token either.
TEST(URLSessionWebSocket, LogsTheURLWithoutItsQuery) {
    auto log = fernhollowlogger::testing::CapturingLog::install();
    Fixture f({OnResume::open});
    f.connectOpen();
    auto lines = log->lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "websocket: Connecting to wss://voice.example.test/socket"),
              lines.end());
    for (const auto& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

// The platform may still report on a task after the socket is gone. The test keeps the transport,
// lets the socket be destroyed and then delivers the three callbacks, which must do nothing.
TEST(URLSessionWebSocket, CallbacksAfterTheLastReferenceIsGoneDoNothing) {
    auto session = std::make_shared<ScriptedSession>();
    std::weak_ptr<URLSessionWebSocket> weak;
    std::shared_ptr<ScriptedTransport> transport;
    {
        auto socket = URLSessionWebSocket::make(baseRequest(), session, Keepalive::none());
        weak = socket;
        auto connecting = ck::spawn(ck::globalExecutor(), socket->connect());
        transport = session->waitForTransport(1);
        ASSERT_TRUE(eventually([&] { return transport->resumed.load(); }));
        // A suspended connect holds a reference to the socket, so it has to be ended before the
        // socket can be destroyed.
        ck::runBlocking(socket->disconnect());
        EXPECT_THROW(ck::runBlocking(connecting.value()), ck::CancellationError);
    }
    // Tasks give up their references on other threads, so the socket can live slightly longer than
    // the scope above.
    ASSERT_TRUE(eventually([&] { return weak.expired(); }));
    transport->open();
    transport->closeFrame(1000);
    transport->complete(std::nullopt, nullptr);
    SUCCEED();
}

}  // namespace
}  // namespace lumora::websocket
