/*
 * Checks the socket interface against scripted transports, so no server or network is involved. A
 * session hands out a transport that opens the handshake by itself or stays silent, and the test
 * then plays the peer through that transport. Coroutines are driven from the test thread with
 * runBlocking, while event recorders run on the global executor and have to be polled.
 */
#include "WebSocket/WebSocket.h"

#include <gtest/gtest.h>

#include "ConcurrencyKit/AsyncStream.h"
#include "WebSocket/ReconnectingWebSocket.h"
#include "WebSocket/URLSessionWebSocket.h"
#include "WebSocket/tests/WebSocketTestSupport.h"

namespace lumora::websocket {
namespace {

namespace ck = lumora::concurrencykit;
using testing::EventRecorder;
using testing::ScriptedSession;
using testing::ScriptedTransport;

std::shared_ptr<URLSessionWebSocket> makeSocket(const std::shared_ptr<ScriptedSession>& session) {
    return URLSessionWebSocket::make(http::URLRequest("ws://localhost/x"), session,
                                     URLSessionWebSocket::Keepalive::none());
}

TEST(WebSocketInterface, ReconnectingWrapsOtherSocketsAndReturnsAReconnectingSocketItself) {
    auto socket = makeSocket(std::make_shared<ScriptedSession>());
    auto first = socket->reconnecting(3, 1);
    auto second = socket->reconnecting(3, 1);
    EXPECT_NE(first, second);
    EXPECT_NE(first, std::static_pointer_cast<WebSocket>(socket));
    // Wrapping a wrapper returns the same object, so the 99 and 7 are ignored and the buffer size
    // stays 3.
    EXPECT_EQ(first->reconnecting(99, 7), first);
    auto reconnecting = std::static_pointer_cast<ReconnectingWebSocket>(first);
    EXPECT_EQ(reconnecting->maxBufferSize(), 3);
    // A requested buffer size of 0 is raised to 1.
    EXPECT_EQ(ReconnectingWebSocket::make(socket, 0, 1)->maxBufferSize(), 1);
}

TEST(WebSocketInterface, ConnectWithoutArgumentsSendsNoHeadersAndDisconnectNoReason) {
    auto session = std::make_shared<ScriptedSession>(std::vector{ScriptedTransport::OnResume::open});
    auto socket = makeSocket(session);
    ck::runBlocking(socket->connect());
    EXPECT_TRUE(session->transport(0)->request.headers.empty());
    ck::runBlocking(socket->disconnect());
    EXPECT_FALSE(session->transport(0)->cancels().at(0).second.has_value());
}

TEST(WebSocketInterface, ALateConsumerDoesNotSeeEarlierEventsAndCancellingEndsIteration) {
    auto session = std::make_shared<ScriptedSession>(std::vector{ScriptedTransport::OnResume::open});
    auto socket = makeSocket(session);
    EventRecorder early(socket);
    ck::runBlocking(socket->connect());
    // Connecting emits two events; waiting for both guarantees they are already out before the
    // late recorder subscribes.
    ASSERT_TRUE(early.waitForCount(2));
    EventRecorder late(socket);
    session->transport(0)->deliver(WebSocketTransport::Message::ofText("t"));
    ASSERT_TRUE(late.waitForCount(1));
    ASSERT_TRUE(early.waitForCount(3));
    EXPECT_EQ(late.names(), (std::vector<std::string>{"TextMessage(1 bytes)"}));
    // Cancelling makes the pending next() return empty, which ends the recorder's loop.
    late.stop();
    EXPECT_TRUE(ck::testing::eventually([&] { return late.ended(); }));
    // Taken before the move below, since the check needs a reference that does not keep the socket
    // alive.
    std::weak_ptr<WebSocket> watched = socket;
    EXPECT_TRUE(testing::endConnection(*session, std::move(socket), watched));
}

TEST(WebSocketInterface, AnyAsyncSequenceIteratesItsUpstream) {
    auto [stream, producer] = ck::makeStream<int>();
    AnyAsyncSequence<int> sequence(std::move(stream));
    producer.yield(1);
    producer.yield(2);
    // Without finish, the loop below would wait for a third value and runBlocking would not
    // return.
    producer.finish();
    auto collected = ck::runBlocking([&]() -> ck::Task<std::vector<int>> {
        std::vector<int> values;
        while (auto value = co_await sequence.next()) values.push_back(*value);
        co_return values;
    });
    EXPECT_EQ(collected, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace lumora::websocket
