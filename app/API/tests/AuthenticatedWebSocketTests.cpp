/*
 * Tests the token wrapper over a real URLSessionWebSocket whose session is scripted, so each test
 * can read the request and messages that reached the transport. A Fixture builds the stack for one
 * URL and policy, and its destructor checks that the upstream is released once the connection
 * ends.
 */
#include "API/AuthenticatedWebSocket.h"

#include <gtest/gtest.h>

#include "WebSocket/URLSessionWebSocket.h"
#include "WebSocket/tests/WebSocketTestSupport.h"

namespace lumora::api {
namespace {

namespace ck = lumora::concurrencykit;
using websocket::URLSessionWebSocket;
using websocket::testing::EventRecorder;
using websocket::testing::ScriptedSession;
using websocket::testing::ScriptedTransport;

SessionCredentials session(std::string token) { return SessionCredentials{std::move(token), "user-1", std::nullopt}; }

struct Fixture {
    // The initialisers build on one another, so the members must stay declared in the order
    // scripted, upstream, socket.
    explicit Fixture(std::string url, TokenDestinationPolicy policy = {{"api.example.test"}, false})
        : scripted(std::make_shared<ScriptedSession>(std::vector{ScriptedTransport::OnResume::open})),
          upstream(URLSessionWebSocket::make(http::URLRequest(std::move(url)), scripted,
                                             URLSessionWebSocket::Keepalive::none())),
          socket(authenticated(upstream, session("T"), std::move(policy))) {}
    ~Fixture() {
        // A weak pointer observes the upstream without keeping it alive. The fixture first drops
        // its own reference and then hands over the wrapper, which holds another; otherwise the
        // fixture itself would keep the upstream from being freed.
        std::weak_ptr<websocket::WebSocket> watched = upstream;
        upstream.reset();
        EXPECT_TRUE(websocket::testing::endConnection(*scripted, std::move(socket), watched))
            << "the socket outlived its connection";
    }

    std::shared_ptr<ScriptedSession> scripted;
    std::shared_ptr<URLSessionWebSocket> upstream;
    std::shared_ptr<AuthenticatedWebSocket> socket;
};

TEST(AuthenticatedWebSocket, ConnectAddsTheBearerTokenReplacingOnlyThatEntry) {
    struct Case {
        const char* name;
        websocket::WebSocket::Headers given;
        std::vector<http::HTTPHeader> expected;
    };
    // The second case carries an unrelated header, to show that only the Authorization entry
    // changes.
    const Case cases[] = {
        {"no headers", {}, {{"Authorization", "Bearer T"}}},
        {"replaces the entry",
         {{"Authorization", "Bearer old"}, {"X-Other", "1"}},
         {{"Authorization", "Bearer T"}, {"X-Other", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case makes transport 0 the one this case's connect opened.
        Fixture f("wss://api.example.test/agents/x?_pk=1");
        ck::runBlocking(f.socket->connect(c.given));
        EXPECT_EQ(f.scripted->transport(0)->request.headers.all(), c.expected);
    }
}

TEST(AuthenticatedWebSocket, EventsMessagesAndDisconnectsCrossUnchanged) {
    // The upper-case host also shows that the policy, which lists it in lower case, ignores case.
    Fixture f("wss://API.example.test/socket");
    // Created before connect, so that the Connecting event is not missed.
    EventRecorder recorder(f.socket);
    ck::runBlocking(f.socket->connect());
    auto transport = f.scripted->transport(0);
    ck::runBlocking(f.socket->send(websocket::WebSocketMessage::text("hi")));
    transport->deliver(websocket::WebSocketTransport::Message::ofText("back"));
    // Events arrive asynchronously, so the test waits for all three, Connecting, Connected and the
    // text, before it disconnects. The text "back" accounts for the 4 bytes in the expected name.
    ASSERT_TRUE(recorder.waitForCount(3));
    ck::runBlocking(f.socket->disconnect(std::string("done")));
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{"Connecting", "Connected", "TextMessage(4 bytes)"}));
    EXPECT_EQ(transport->sent().at(0), websocket::WebSocketTransport::Message::ofText("hi"));
    // The disconnect reason reaches the transport as the bytes of its text.
    EXPECT_EQ(transport->cancels().at(0).second, (std::vector<std::uint8_t>{'d', 'o', 'n', 'e'}));
}

TEST(AuthenticatedWebSocket, TheTokenGoesOnlyToAllowedHostsOverASecureScheme) {
    struct Case {
        const char* url;
        bool developerBuild;
        bool allowed;
    };
    // One host merely starts with an allowed name, which a prefix comparison would let through.
    // The two ws rows differ only in developerBuild, and https is refused although its host is
    // allowed and the scheme is secure.
    const Case cases[] = {
        {"wss://api.example.test/s", false, true},
        {"wss://voice.example.test/s", false, true},
        {"wss://evil.example.test/s", false, false},
        {"wss://api.example.test.evil.test/s", false, false},
        {"ws://api.example.test/s", false, false},
        {"ws://api.example.test/s", true, true},
        {"https://api.example.test/s", false, false},
        {"not a url", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Fixture f(c.url, {{"api.example.test", "voice.example.test"}, c.developerBuild});
        if (c.allowed) {
            ck::runBlocking(f.socket->connect());
            EXPECT_EQ(f.scripted->count(), 1u);
        } else {
            EXPECT_THROW(ck::runBlocking(f.socket->connect()), AuthenticatedWebSocket::DestinationRefusedError);
            // No transport was created, so the refusal came before the upstream began to connect.
            EXPECT_EQ(f.scripted->count(), 0u);
        }
    }
}

// With the reconnecting socket on the outside, each new attempt passes through the wrapper's
// connect and gets the token again, along with the headers the caller first gave.
TEST(AuthenticatedWebSocket, AReconnectingSocketAroundTheWrapperSendsTheTokenOnEveryAttempt) {
    Fixture f("wss://api.example.test/s");
    auto reconnecting = f.socket->reconnecting(4, 1);
    ck::runBlocking(reconnecting->connect({{"X-A", "1"}}));
    // Ending the first transport from the far side makes the outer socket open a second one.
    f.scripted->transport(0)->complete(std::nullopt, nullptr);
    auto second = f.scripted->waitForTransport(2);
    // Stops the test here, since the lines below dereference the pointer.
    ASSERT_TRUE(second);
    EXPECT_EQ(second->request.value("Authorization"), "Bearer T");
    EXPECT_EQ(second->request.value("X-A"), "1");
    // Wrapping a wrapper yields a new object instead of returning the one passed in.
    EXPECT_NE(authenticated(f.socket, session("U"), {{"api.example.test"}, false}), f.socket);
    // The wrapper ends the restored connection (or the attempt still under way).
    ck::runBlocking(reconnecting->disconnect());
}

}  // namespace
}  // namespace lumora::api
