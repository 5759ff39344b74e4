// The socket layer end to end: URLSessionWebSocket over WebSocketTask against
// the local peer on a real loopback connection, plain (ws) and TLS (wss, with
// a throw-away authority the session trusts only when the test hands it in).

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include <future>
#include <stdexcept>

#include "API/AuthenticatedWebSocket.h"
#include "ConcurrencyKit/Clock.h"
#include "FernhollowLogger/ExceptionText.h"
#include "HTTP/URLError.h"
#include "WebSocket/ReconnectingWebSocket.h"
#include "WebSocket/URLSessionWebSocket.h"
#include "WebSocket/tests/WebSocketTestSupport.h"
#include "WebSocketTask/QtWebSocketSession.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/backend/WebSocketPeer.h"
#include "tests/peers/tls/TestCertificates.h"

namespace lumora::platform {
namespace {

namespace ck = lumora::concurrencykit;
using ck::testing::eventually;
using peers::WebSocketPeer;
using websocket::URLSessionWebSocket;
using websocket::WebSocketEvent;
using websocket::WebSocketMessage;
using websocket::testing::EventRecorder;
using Keepalive = URLSessionWebSocket::Keepalive;

// The process-wide session trusts the system's authorities only.
std::shared_ptr<URLSessionWebSocket> socketTo(const std::string& url, Keepalive keepalive = Keepalive::none(),
                                              std::shared_ptr<QtWebSocketSession> session = QtWebSocketSession::shared()) {
    http::URLRequest request(url);
    request.timeoutInterval = 60;
    return URLSessionWebSocket::make(request, std::move(session), keepalive);
}

const peers::TestCertificates& certificates() {
    // Generated once, on first use. The identity a peer serves and the authority a session trusts
    // must come from the same set, or the handshake would fail.
    static const peers::TestCertificates generated = peers::TestCertificates::generate();
    return generated;
}

std::shared_ptr<QtWebSocketSession> trustingSession(const std::string& authorityPEM) {
    return std::make_shared<QtWebSocketSession>(WebSocketTask::Options{.additionalCACertificatesPEM = authorityPEM});
}

// The peer and the client session of one transport.
struct Transport {
    // Also the expected URL scheme, which the echo test compares with the peer's URL.
    const char* name;
    std::optional<peers::TLSIdentity> tls;
    std::shared_ptr<QtWebSocketSession> session;
};

std::vector<Transport> transports() {
    return {{"ws", std::nullopt, QtWebSocketSession::shared()},
            {"wss", certificates().server, trustingSession(certificates().caCertificatePEM)}};
}

// The URL error code under a failed connect, 0 when there is none.
int underlyingErrorCode(const URLSessionWebSocket::Failure& failure) {
    // An exception_ptr can't be inspected directly, so it is rethrown to find its type. An error
    // that isn't a URLError gives 0 as well, so a test expecting a non-zero code fails in both
    // cases.
    if (!failure.underlyingError()) return 0;
    try {
        std::rethrow_exception(failure.underlyingError());
    } catch (const http::URLError& error) {
        return error.errorCode();
    } catch (...) {
        return 0;
    }
}

// How a connect that must fail failed; absent (and a test failure) if it connected.
std::optional<URLSessionWebSocket::Failure> refusedConnect(URLSessionWebSocket& socket) {
    // Only Failure is caught here; another exception leaves the function and fails the test. A
    // refused socket must also be back in "idle".
    try {
        ck::runBlocking(socket.connect());
    } catch (const URLSessionWebSocket::Failure& failure) {
        EXPECT_EQ(failure.kind(), URLSessionWebSocket::Failure::Kind::connectionRefused);
        EXPECT_EQ(ck::runBlocking(socket.stateName()), "idle");
        return failure;
    }
    // This records the failure without stopping the test, so callers must check the result before
    // they use it.
    ADD_FAILURE() << "connected";
    return std::nullopt;
}

TEST(WebSocketOverNetwork, EchoesTextAndBinaryAndClosesNormally) {
    for (const Transport& transport : transports()) {
        SCOPED_TRACE(transport.name);
        WebSocketPeer peer({.tls = transport.tls});
        // rfind with position 0 matches only at the start, so this is a prefix test. It makes sure
        // that the wss round isn't run over plain ws.
        ASSERT_EQ(peer.url().rfind(std::string(transport.name) + "://", 0), 0u);
        auto socket = socketTo(peer.url("/socket?x=1"), Keepalive::none(), transport.session);
        // Attached before connect(), so that the events of the opening are recorded too. Two
        // events precede the echoes, which are therefore at indexes 2 and 3.
        EventRecorder recorder(socket);
        ck::runBlocking(socket->connect({{"X-Client", "test"}}));
        ck::runBlocking(socket->send(WebSocketMessage::text("héllo")));
        // 100,000 bytes need the 64-bit length form. The values wrap at 256 (i = 37 gives 259,
        // stored as 3) and repeat only every 256 bytes, so lost or shifted data would show.
        std::vector<std::uint8_t> blob(100'000);
        for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<std::uint8_t>(i * 7);
        ck::runBlocking(socket->send(WebSocketMessage::binary(blob)));
        ASSERT_TRUE(recorder.waitForCount(4));
        auto events = recorder.events();
        EXPECT_EQ(events[2], WebSocketEvent(websocket::TextMessage{"héllo"}));
        EXPECT_EQ(events[3], WebSocketEvent(websocket::DataMessage{blob}));

        auto requests = peer.upgradeRequests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target, "/socket?x=1");
        EXPECT_EQ(requests[0].header("X-Client"), "test");

        ck::runBlocking(socket->disconnect(std::string("bye")));
        // The peer handles the close on its own side, perhaps after disconnect() has returned, so
        // the code is polled for.
        EXPECT_TRUE(eventually([&] { return peer.closeCodesReceived() == std::vector<std::uint16_t>{1000}; }));
        EXPECT_EQ(ck::runBlocking(socket->stateName()), "idle");
        EXPECT_EQ(recorder.events().size(), 4u);  // no Disconnect for a requested end
    }
}

TEST(WebSocketOverNetwork, KeepalivePingsReachThePeer) {
    WebSocketPeer peer;
    // The two kinds of ping use separate sockets, and the peer counts them separately. Waiting for
    // two of each shows that the ping repeats and isn't sent just once.
    auto protocolPings = socketTo(peer.url(), Keepalive::protocolPing(0.02));
    auto textPings = socketTo(peer.url(), Keepalive::textPing(0.02));
    ck::runBlocking(protocolPings->connect());
    ck::runBlocking(textPings->connect());
    EXPECT_TRUE(eventually([&] { return peer.pings() >= 2 && peer.textPings() >= 2; }));
    ck::runBlocking(protocolPings->disconnect());
    ck::runBlocking(textPings->disconnect());
}

TEST(WebSocketOverNetwork, ARefusedUpgradeCarriesItsStatusAndHeaders) {
    for (const Transport& transport : transports()) {
        for (int status : {401, 403, 500}) {
            SCOPED_TRACE(std::string(transport.name) + " " + std::to_string(status));
            WebSocketPeer peer({.tls = transport.tls});
            // Set before connecting, since it governs how the peer answers the upgrade request.
            peer.setBehaviour(WebSocketPeer::Behaviour::refuse(status));
            auto socket = socketTo(peer.url(), Keepalive::none(), transport.session);
            const auto failure = refusedConnect(*socket);
            ASSERT_TRUE(failure && failure->response());
            EXPECT_EQ(failure->response()->statusCode, status);
            // The peer's own header must survive along with the status, because callers get the
            // refusal's response from the failure.
            EXPECT_EQ(failure->response()->value("X-Peer-Refusal"), std::to_string(status));
        }
    }
}

TEST(WebSocketOverNetwork, AFlawedUpgradeAnswerFailsTheConnection) {
    struct Case {
        const char* name;
        WebSocketPeer::Behaviour behaviour;
    };
    const Case cases[] = {
        {"wrong accept value", WebSocketPeer::Behaviour::wrongAccept()},
        {"no upgrade tokens", WebSocketPeer::Behaviour::noUpgradeTokens()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocketPeer peer;
        peer.setBehaviour(c.behaviour);
        auto socket = socketTo(peer.url());
        const auto failure = refusedConnect(*socket);
        // Status 101 alone doesn't open the socket. The response is still attached, while the
        // underlying error says that the answer was bad.
        ASSERT_TRUE(failure && failure->response());
        EXPECT_EQ(failure->response()->statusCode, 101);
        EXPECT_EQ(underlyingErrorCode(*failure), static_cast<int>(http::URLError::Code::badServerResponse));
    }
}

TEST(WebSocketOverNetwork, AnUnreachableServerFailsWithATransportError) {
    std::string url;
    {
        // The peer lives just long enough to be given a port. Once the scope ends nothing listens
        // there, so the connect below has a well-formed URL but no server.
        WebSocketPeer gone;
        url = gone.url();
    }
    auto socket = socketTo(url);
    const auto failure = refusedConnect(*socket);
    ASSERT_TRUE(failure);
    // No HTTP answer was received, so there is only a transport error to report.
    EXPECT_FALSE(failure->response());
    ASSERT_TRUE(failure->underlyingError());
    EXPECT_THROW(std::rethrow_exception(failure->underlyingError()), http::URLError);
}

TEST(WebSocketOverNetwork, TheEndOfAConnectionIsReportedWithItsCause) {
    struct Case {
        const char* name;
        std::function<void(WebSocketPeer&)> end;
        bool error;
        std::optional<std::int64_t> closeCode;
    };
    // Error and close code exclude each other here: a valid close frame gives its code and no
    // error, while a drop or a broken frame gives an error and no code. The raw masked frame is
    // correct except for its mask: its payload byte is 'x' XOR 1, the first key byte.
    const Case cases[] = {
        {"dropped", [](WebSocketPeer& p) { p.dropConnections(); }, true, std::nullopt},
        {"closed with 4000", [](WebSocketPeer& p) { p.closeConnections(4000, "bye"); }, false, 4000},
        {"masked frame from the server",
         [](WebSocketPeer& p) { p.sendRaw({0x81, 0x81, 1, 2, 3, 4, 'x' ^ 1}); }, true, std::nullopt},
        {"invalid UTF-8 text", [](WebSocketPeer& p) { p.sendRaw({0x81, 0x02, 0xC3, 0x28}); }, true, std::nullopt},
        {"bad close code", [](WebSocketPeer& p) { p.sendRaw({0x88, 0x02, 0x03, 0xED}); }, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocketPeer peer;
        auto socket = socketTo(peer.url());
        EventRecorder recorder(socket);
        ck::runBlocking(socket->connect());
        // connect() can return before the peer has counted the connection. Ending it earlier could
        // find no connection to act on, and the test would then wait for a Disconnect that never
        // comes.
        ASSERT_TRUE(eventually([&] { return peer.openConnections() == 1; }));
        c.end(peer);
        ASSERT_TRUE(recorder.waitFor<websocket::Disconnect>());
        // Disconnect must be the last event, so it is taken from the back of the list.
        const auto disconnect = std::get<websocket::Disconnect>(recorder.events().back());
        EXPECT_EQ(static_cast<bool>(disconnect.error), c.error) << fernhollowlogger::describeException(disconnect.error);
        EXPECT_EQ(disconnect.closeCode, c.closeCode);
        EXPECT_EQ(ck::runBlocking(socket->stateName()), "idle");
    }
}

TEST(WebSocketOverNetwork, ReconnectsAfterADropAndSendsWhatWasQueued) {
    WebSocketPeer peer;
    // Time on this clock moves only through advance(), so the retry can't start before the test
    // has queued its messages.
    auto clock = std::make_shared<ck::TestClock>();
    auto socket = socketTo(peer.url())->reconnecting(10, 1);
    EventRecorder recorder(socket);
    ck::runBlocking(socket->connect(), ck::SpawnOptions{.clock = clock});
    // The refusal is set before the drop, so that the first attempt to reconnect fails and the
    // socket stays in its back-off, with a single timer pending.
    peer.setBehaviour(WebSocketPeer::Behaviour::refuse(503));
    peer.dropConnections();
    ASSERT_TRUE(eventually([&] { return clock->pendingTimers() == 1; }));  // attempt 1 refused, backing off
    // These sends complete although no connection is open; the texts are held until the socket is
    // back.
    ck::runBlocking(socket->send(WebSocketMessage::text("queued-1")));
    ck::runBlocking(socket->send(WebSocketMessage::text("queued-2")));
    // The peer must accept again before the clock moves, or the second attempt would be refused as
    // well.
    peer.setBehaviour(WebSocketPeer::Behaviour::echo());
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(recorder.waitFor<websocket::ReconnectEnd>());
    // Compares the whole list, so a lost, doubled or reordered text fails the test.
    EXPECT_TRUE(eventually([&] { return peer.texts() == std::vector<std::string>{"queued-1", "queued-2"}; }));
    auto events = recorder.events();
    EXPECT_NE(std::find(events.begin(), events.end(), WebSocketEvent(websocket::ReconnectEnd{true})), events.end());
    // A drop that is repaired isn't reported as a disconnect.
    for (const auto& event : events) EXPECT_FALSE(std::holds_alternative<websocket::Disconnect>(event));
    ck::runBlocking(socket->disconnect());
}

TEST(WebSocketOverNetwork, AnAuthenticationRefusalEndsTheReconnection) {
    WebSocketPeer peer;
    auto upstream = socketTo(peer.url());
    auto socket = api::authenticated(upstream, api::SessionCredentials{"tok", "u", std::nullopt},
                                     api::TokenDestinationPolicy{{"127.0.0.1"}, true})
                      ->reconnecting(10, 1);
    EventRecorder recorder(socket);
    ck::runBlocking(socket->connect());
    EXPECT_EQ(peer.upgradeRequests().at(0).header("Authorization"), "Bearer tok");
    // A 503 in the test above led to another attempt; a 401 must end the reconnection.
    peer.setBehaviour(WebSocketPeer::Behaviour::refuse(401));
    peer.dropConnections();
    ASSERT_TRUE(recorder.waitFor<websocket::Disconnect>());
    auto names = recorder.names();
    // Guards the iterator arithmetic below. The range from end - 3 to end - 1 holds the two events
    // before the final Disconnect.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end() - 1),
              (std::vector<std::string>{"ReconnectStart", "ReconnectEnd(failure)"}));
    EXPECT_TRUE(std::get<websocket::Disconnect>(recorder.events().back()).error);
    // One request for the first connect and one for the refused attempt. A third would mean that
    // it retried after the 401.
    EXPECT_EQ(peer.upgradeRequests().size(), 2u);
    EXPECT_EQ(peer.upgradeRequests().at(1).header("Authorization"), "Bearer tok");
}

TEST(WebSocketOverNetwork, AnUntrustedOrMisnamedTLSPeerRefusesTheConnectionWithATLSError) {
    for (const auto& c : peers::untrustedPeers(certificates())) {
        SCOPED_TRACE(c.name);
        WebSocketPeer peer({.tls = c.served});
        auto socket = socketTo(peer.url(), Keepalive::none(),
                               c.trustedCAPEM.empty() ? QtWebSocketSession::shared() : trustingSession(c.trustedCAPEM));
        const auto failure = refusedConnect(*socket);
        ASSERT_TRUE(failure);
        EXPECT_FALSE(failure->response());
        EXPECT_EQ(underlyingErrorCode(*failure), -1200);
        // The TLS handshake fails before the upgrade request is sent, so neither its target nor
        // its headers reach such a peer.
        EXPECT_TRUE(peer.upgradeRequests().empty());
    }
}

// The plain HTTP peer hangs up on a TLS hello: the secure connection failed,
// it was not lost.
TEST(WebSocketOverNetwork, AHangUpDuringTheTLSHandshakeIsATLSFailure) {
    peers::BackendPeer plain;
    // The session trusts the test authority, so a missing authority can't be what makes this
    // connect fail.
    auto socket = socketTo("wss://127.0.0.1:" + std::to_string(plain.port()) + "/socket", Keepalive::none(),
                           trustingSession(certificates().caCertificatePEM));
    const auto failure = refusedConnect(*socket);
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->response());
    EXPECT_EQ(underlyingErrorCode(*failure), -1200);
}

TEST(WebSocketOverNetwork, AnExtraAuthorityThatIsNotACertificateIsRefused) {
    // The second text is a PEM block too, but holds a private key, so finding a PEM block isn't
    // enough to accept it.
    for (const std::string& text : {std::string("not a certificate"), certificates().server.privateKeyPEM}) {
        // The session's constructor and WebSocketTask::make each have to throw, so a bad authority
        // shows up before any connect.
        EXPECT_THROW(QtWebSocketSession(WebSocketTask::Options{.additionalCACertificatesPEM = text}),
                     std::invalid_argument);
        EXPECT_THROW(WebSocketTask::make(http::URLRequest("wss://127.0.0.1:1/"), nullptr,
                                         WebSocketTask::Options{.additionalCACertificatesPEM = text}),
                     std::invalid_argument);
    }
}

// Against Qt's own server, so the framing is not only checked against itself.
TEST(WebSocketOverNetwork, WorksWithAnIndependentServer) {
    // The server needs a running event loop, and runBlocking keeps the test's thread busy, so the
    // server gets a thread of its own.
    QThread thread;
    thread.start();
    QWebSocketServer* server = nullptr;
    std::promise<quint16> port;
    QObject context;
    // invokeMethod runs a functor in the thread its context object belongs to, so after this move
    // the lambdas below run on the server's thread.
    context.moveToThread(&thread);
    QMetaObject::invokeMethod(&context, [&] {
        // Created inside the lambda so that the server belongs to that thread, where its signals
        // are then handled.
        server = new QWebSocketServer("echo", QWebSocketServer::NonSecureMode);
        server->listen(QHostAddress::LocalHost, 0);
        QObject::connect(server, &QWebSocketServer::newConnection, server, [&] {
            QWebSocket* client = server->nextPendingConnection();
            client->setParent(server);  // the caller owns a pending connection: freed with the server
            QObject::connect(client, &QWebSocket::textMessageReceived, client,
                             [client](const QString& text) { client->sendTextMessage(text + "!"); });
            QObject::connect(client, &QWebSocket::binaryMessageReceived, client,
                             [client](const QByteArray& data) { client->sendBinaryMessage(data); });
        });
        // Set after listen(), so the port is known. The get() below blocks the test until then,
        // which also makes the write to server visible to it.
        port.set_value(server->serverPort());
    });
    auto socket = socketTo("ws://127.0.0.1:" + std::to_string(port.get_future().get()) + "/");
    EventRecorder recorder(socket);
    ck::runBlocking(socket->connect());
    ck::runBlocking(socket->send(WebSocketMessage::text("hi")));
    ck::runBlocking(socket->send(WebSocketMessage::binary(std::vector<std::uint8_t>(70'000, 3))));
    ASSERT_TRUE(recorder.waitForCount(4));
    // The added "!" shows that the text went through the server's handler.
    EXPECT_EQ(recorder.events()[2], WebSocketEvent(websocket::TextMessage{"hi!"}));
    EXPECT_EQ(recorder.events()[3], WebSocketEvent(websocket::DataMessage{std::vector<std::uint8_t>(70'000, 3)}));
    ck::runBlocking(socket->disconnect());
    std::promise<void> stopped;
    // A QObject must be deleted in its own thread while that thread still handles events, so the
    // deletion is queued there. The client sockets are the server's children and go with it.
    QMetaObject::invokeMethod(&context, [&] {
        delete server;
        stopped.set_value();
    });
    // Waits for the deletion before quit(), which could otherwise end the event loop with the call
    // still queued.
    stopped.get_future().wait();
    thread.quit();
    // A QThread must have finished before it is destroyed at the end of the test.
    thread.wait();
}

}  // namespace
}  // namespace lumora::platform
