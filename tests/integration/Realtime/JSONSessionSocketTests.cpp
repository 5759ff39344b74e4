// The JSON session socket over URLSessionWebSocket and a real loopback
// connection to the web-socket peer (which echoes what it gets).

#include <gtest/gtest.h>

#include <chrono>

#include "ConcurrencyKit/Clock.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "Socket/Socket.h"
#include "tests/integration/Realtime/RealtimeTestSupport.h"
#include "tests/peers/backend/WebSocketPeer.h"

namespace lumora::socket {
namespace {

namespace ck = concurrencykit;
using ck::testing::eventually;
using lumora::testing::SequenceRecorder;
using peers::WebSocketPeer;
using websocket::WebSocketEvent;

// The web socket underneath has no keep-alive, so every text the peer records was sent by the
// session socket itself. That is what allows the exact counts below.
std::shared_ptr<Socket> socketTo(const WebSocketPeer& peer) {
    return Socket::make(lumora::testing::plainWebSocketTo(peer.url("/session")));
}

// Runs the task and returns the kind of its `Socket::Failure`; other exceptions pass through. If
// nothing is thrown, the test is already marked as failed, and the value returned then only
// satisfies the signature.
Socket::Failure::Kind failureOf(ck::Task<void> task) {
    try {
        ck::runBlocking(std::move(task));
    } catch (const Socket::Failure& failure) {
        return failure.kind();
    }
    ADD_FAILURE() << "no failure";
    return Socket::Failure::Kind::connectionFailed;
}

TEST(JSONSessionSocket, SendsTextFramesAndDecodesWhatComesBack) {
    WebSocketPeer peer;
    auto socket = socketTo(peer);
    SequenceRecorder<WebSocketEvent> events(socket->events());
    SequenceRecorder<ServerMessage> messages(socket->messages());
    EXPECT_EQ(socket->sessionId(), std::nullopt);

    ck::runBlocking(socket->start());
    ck::runBlocking(socket->start());  // connected: nothing more
    EXPECT_EQ(peer.upgradeRequests().size(), 1u);
    EXPECT_EQ(ck::runBlocking(socket->state()), Socket::State::connected);

    ck::runBlocking(socket->send(ClientMessage::pttStart()));
    ASSERT_TRUE(eventually([&] { return peer.texts().size() == 1; }));
    EXPECT_EQ(peer.texts()[0], R"({"type":"ptt.start"})");
    ASSERT_TRUE(messages.waitForCount(1));
    // The peer echoes the client's own message. "ptt.start" is no known server message, so it
    // decodes to `unknown` with its type kept instead of being an error.
    EXPECT_EQ(messages.values()[0], ServerMessage{ServerMessage::unknown{"ptt.start"}});
    // The frame reaches `events` too; each recorder reads on its own task, so wait for it.
    EXPECT_TRUE(eventually([&] {
        const auto seen = events.values();
        return std::any_of(seen.begin(), seen.end(),
                           [](const WebSocketEvent& e) { return std::holds_alternative<websocket::TextMessage>(e); });
    }));

    // This socket sends nothing for a picture and does not fail either; the final count of one
    // text at the peer confirms it.
    ck::runBlocking(socket->sendVisual({}, VisualKind::camera, true));
    // This message has no type, so `send` refuses it before anything reaches the wire.
    EXPECT_EQ(failureOf(socket->send(ClientMessage::onboardingBioConfirm("s", std::nullopt))),
              Socket::Failure::Kind::messageWithoutType);

    ck::runBlocking(socket->stop());
    EXPECT_EQ(ck::runBlocking(socket->state()), Socket::State::disconnected);
    EXPECT_EQ(failureOf(socket->send(ClientMessage::pttStart())), Socket::Failure::Kind::notConnected);
    // Still only the first frame: neither the picture, the message without a type nor the send
    // after the stop got through.
    EXPECT_EQ(peer.texts().size(), 1u);
}

TEST(JSONSessionSocket, BinaryFramesDecodeLikeTextAndBadFramesCostOneMessage) {
    auto log = fernhollowlogger::testing::CapturingLog::install();
    WebSocketPeer peer;
    auto socket = socketTo(peer);
    SequenceRecorder<WebSocketEvent> events(socket->events());
    SequenceRecorder<ServerMessage> messages(socket->messages());
    ck::runBlocking(socket->start());
    ASSERT_TRUE(eventually([&] { return peer.openConnections() == 1; }));

    // Goes first, so the valid frame behind it also proves that a decoding failure does not end
    // the message sequence.
    peer.sendText("not json");
    const std::string json = R"({"type":"session.started","session_id":"s1"})";
    peer.sendBinary({json.begin(), json.end()});
    ASSERT_TRUE(messages.waitForCount(1));
    EXPECT_EQ(messages.values(), std::vector<ServerMessage>{ServerMessage{ServerMessage::sessionStarted{"s1"}}});
    EXPECT_TRUE(eventually([&] {
        const auto seen = events.values();
        // `events` carries raw frames whether or not they decode, so both the broken text and the
        // binary frame count here, while `messages` holds just one.
        return std::count_if(seen.begin(), seen.end(), [](const WebSocketEvent& e) {
                   return std::holds_alternative<websocket::TextMessage>(e) ||
                          std::holds_alternative<websocket::DataMessage>(e);
               }) == 2;
    }));
    const auto errors = log->take("websocket", fernhollowlogger::LogLevel::error);
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& line) { return line.rfind("Failed to decode message: ", 0) == 0; }),
              1);
    ck::runBlocking(socket->stop());
}

// The socket's own ping is the compact client message, not the web socket's keep-alive text.
std::size_t pingsAt(const WebSocketPeer& peer) {
    // Works on one snapshot, so both iterators belong to the same vector even while the peer goes
    // on receiving.
    const auto texts = peer.texts();
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), std::string(R"({"type":"ping"})")));
}

TEST(JSONSessionSocket, PingsEveryFiveSecondsWhileConnected) {
    WebSocketPeer peer;
    auto socket = socketTo(peer);
    auto clock = std::make_shared<ck::TestClock>();
    ck::runBlocking(socket->start(), {.clock = clock});
    // The ping timer must be pending before time moves, or the advance would pass before the five
    // seconds begin to count.
    ASSERT_TRUE(eventually([&] { return clock->pendingTimers() >= 1; }));
    EXPECT_EQ(pingsAt(peer), 0u);
    // The two steps add up to 5000 ms, the first ping's due time.
    clock->advance(std::chrono::milliseconds(4999));
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(eventually([&] { return pingsAt(peer) == 1; }));
    // The next wait is set up only after the ping has gone out, so the test waits for a timer
    // again before the second advance.
    ASSERT_TRUE(eventually([&] { return clock->pendingTimers() >= 1; }));
    clock->advance(std::chrono::seconds(5));
    ASSERT_TRUE(eventually([&] { return pingsAt(peer) == 2; }));
    ck::runBlocking(socket->stop());
    // Stopping must also end the ping task; a timer left on the clock would show that it is still
    // waiting.
    EXPECT_TRUE(eventually([&] { return clock->pendingTimers() == 0; }));
}

TEST(JSONSessionSocket, RefusedConnectAndPeerCloseLeaveItDisconnected) {
    WebSocketPeer peer;
    peer.setBehaviour(WebSocketPeer::Behaviour::refuse(503));
    auto refused = socketTo(peer);
    EXPECT_EQ(failureOf(refused->start()), Socket::Failure::Kind::connectionFailed);
    EXPECT_EQ(ck::runBlocking(refused->state()), Socket::State::disconnected);
    ck::runBlocking(refused->stop());  // never connected: nothing to do

    // The same peer now accepts connections. The refused socket is already finished, so the change
    // affects only the next one.
    peer.setBehaviour(WebSocketPeer::Behaviour::echo());
    auto socket = socketTo(peer);
    SequenceRecorder<WebSocketEvent> events(socket->events());
    // Nothing advances this clock; it is here so that the test can see whether the ping's timer is
    // still pending.
    auto clock = std::make_shared<ck::TestClock>();
    ck::runBlocking(socket->start(), {.clock = clock});
    ASSERT_TRUE(eventually([&] { return peer.openConnections() == 1; }));
    peer.closeConnections(1000);
    // The peer's close arrives asynchronously, so the state is polled. Sending before it has
    // changed might still succeed.
    ASSERT_TRUE(eventually([&] { return ck::runBlocking(socket->state()) == Socket::State::disconnected; }));
    EXPECT_EQ(failureOf(socket->send(ClientMessage::pttStart())), Socket::Failure::Kind::notConnected);
    // The keep-alive ended with the connection.
    EXPECT_TRUE(eventually([&] { return clock->pendingTimers() == 0; }));
    ck::runBlocking(socket->stop());
}

}  // namespace
}  // namespace lumora::socket
