/*
 * Plays the server end of web-socket connections on a loopback port: it answers the HTTP upgrade,
 * then echoes messages or hands them to a script. The sockets live on one worker thread, where
 * incoming bytes pass from onReadable through upgrade to processFrames. Calls from other threads
 * that touch a socket are posted to that thread through Impl::run and waited for. Settings and
 * recorded traffic are shared through a mutex instead, so a test can read them while the peer is
 * serving.
 */
#include "WebSocketPeer.h"

#include "tests/peers/backend/HTTPStatus.h"
#include "tests/peers/tls/PeerListener.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QObject>
#include <QTcpSocket>

#include <algorithm>
#include <cctype>
#include <future>
#include <stdexcept>
#include <mutex>

#include "WebSocketTask/WebSocketFraming.h"
#include "WebSocketTask/WebSocketHandshake.h"
#include "Foundation/ASCII.h"
#include "MainLoop/QtWorkerThread.h"

namespace lumora::peers {

namespace framing = platform::websocketframing;
namespace handshake = platform::websockethandshake;

// When a field is repeated the first one received wins. Case is ignored as HTTP requires, so
// "host" finds "Host".
std::optional<std::string> WebSocketPeer::UpgradeRequest::header(const std::string& name) const {
    for (const auto& [field, value] : headers) {
        if (platform::equalsIgnoringASCIICase(field, name)) return value;
    }
    return std::nullopt;
}

// State falls in two groups: the sockets and their connections belong to the worker's thread and
// have no lock, while what is declared after the mutex may be used from any thread under it.
struct WebSocketPeer::Impl {
    struct Connection {
        QTcpSocket* socket = nullptr;
        // Collects the request head, which may arrive over several reads, until its closing blank
        // line is in.
        std::string head;
        // Turns true once a valid 101 has been written and is not reset: a closed connection
        // leaves the list instead. The send methods skip a connection while this is false, since
        // its client still expects HTTP and not frames.
        bool open = false;
        framing::FrameReader reader{framing::FrameReader::Role::server};
    };

    std::unique_ptr<platform::QtWorkerThread> worker;
    QObject* context = nullptr;  // lives on the worker's thread
    PeerListener* server = nullptr;
    std::vector<std::shared_ptr<Connection>> connections;  // peer thread only

    // Not recursive, so it must not be held while calling a script or another method that locks
    // it.
    mutable std::mutex mutex;
    Behaviour behaviour;
    std::shared_ptr<Script> script;
    std::uint16_t port = 0;
    bool secure = false;
    std::vector<UpgradeRequest> requests;
    std::vector<std::string> texts;
    std::vector<std::vector<std::uint8_t>> binaries;
    std::size_t pings = 0;
    std::size_t textPings = 0;
    std::vector<std::uint16_t> closeCodes;

    // Runs `job` on the peer's thread and waits for it.
    template <class F>
    void run(F job) {
        // Capturing locals by reference works only because this call blocks until the job has run.
        // When the caller is already on the context's thread, Qt runs the job directly, so the
        // wait does not deadlock.
        std::promise<void> done;
        QMetaObject::invokeMethod(context, [&] {
            job();
            done.set_value();
        });
        done.get_future().wait();
    }

    // False when `wanted` cannot be listened on.
    bool listen(const std::optional<TLSIdentity>& tls, std::uint16_t wanted) {
        server = new PeerListener(tls, context);
        if (!server->listen(QHostAddress::LocalHost, wanted)) return false;
        {
            std::lock_guard lock(mutex);
            // Asked of the server and not copied from `wanted`, because with 0 the system picks
            // the port.
            port = server->serverPort();
            secure = server->isSecure();
        }
        // One signal may stand for several waiting connections, so the loop drains them until it
        // gets null.
        QObject::connect(server, &QTcpServer::newConnection, context, [this] {
            while (QTcpSocket* socket = server->nextPendingConnection()) accept(socket);
        });
        return true;
    }

    void accept(QTcpSocket* socket) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connections.push_back(connection);
        // The handlers hold weak pointers, leaving the list as the lasting owner. A running
        // handler's lock() keeps its Connection alive even if an abort() inside it takes the
        // connection off the list.
        std::weak_ptr<Connection> weak = connection;
        QObject::connect(socket, &QTcpSocket::readyRead, context, [this, weak] {
            if (auto c = weak.lock()) onReadable(*c);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, context, [this, weak] {
            auto c = weak.lock();
            if (!c) return;
            connections.erase(std::remove(connections.begin(), connections.end(), c), connections.end());
            // The signal can fire from within a call on this very socket, such as abort() in
            // onReadable, so deletion waits for the event loop.
            c->socket->deleteLater();
        });
    }

    void write(Connection& c, const std::vector<std::uint8_t>& bytes) {
        c.socket->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    void writeFrame(Connection& c, framing::Opcode opcode, std::span<const std::uint8_t> payload) {
        write(c, framing::encodeFrame(opcode, payload));
    }

    // A script's answers on `c`, valid while the script's call runs.
    Reply replyOn(Connection& c) {
        return [this, &c](const Frame& frame) {
            writeFrame(c, frame.binary ? framing::Opcode::binary : framing::Opcode::text, frame.payload);
        };
    }

    void onReadable(Connection& c) {
        const QByteArray bytes = c.socket->readAll();
        if (!c.open) {
            c.head.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            auto end = handshake::headEnd(c.head);
            if (!end) {
                // The limit applies only while the head is unfinished, and keeps a client that
                // never sends the blank line from growing the buffer without end.
                if (c.head.size() > handshake::kMaxHeadSize) c.socket->abort();
                return;
            }
            // Bytes after the head are already frames: a client's first message can share a read
            // with its handshake. They go to the reader once the upgrade succeeds and are dropped
            // otherwise.
            std::string rest = c.head.substr(*end);
            // Cutting two characters before the end drops the blank line but keeps the last
            // header's own line break. For "GET / HTTP/1.1\r\nA: b\r\n\r\n" the end is 24 and the
            // first 22 characters are parsed.
            if (!upgrade(c, c.head.substr(0, *end - 2))) return;
            c.reader.append(std::span(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()));
        } else {
            c.reader.append(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                      static_cast<std::size_t>(bytes.size())));
        }
        processFrames(c);
    }

    // Answers the handshake and returns true only when frames may follow on this connection. The
    // order matters: the request is recorded before anything is decided, so refused upgrades are
    // listed too, and the behaviour is copied once so that a change made meanwhile affects later
    // upgrades only.
    bool upgrade(Connection& c, const std::string& headText) {
        auto head = handshake::parseHead(headText);
        if (!head || head->startLine.rfind("GET ", 0) != 0) {
            c.socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            c.socket->disconnectFromHost();
            return false;
        }
        UpgradeRequest request;
        auto firstSpace = head->startLine.find(' ');
        auto secondSpace = head->startLine.find(' ', firstSpace + 1);
        // For "GET /a?b HTTP/1.1" the spaces are at 3 and 8, which gives the 4 characters from 4:
        // "/a?b". The query stays part of the target.
        request.target = head->startLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        request.headers = head->headers;
        Behaviour now;
        std::shared_ptr<Script> scripted;
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
            now = behaviour;
            scripted = script;
        }
        // A script has its say only under the echo behaviour; any other behaviour that was set
        // takes precedence. The mutex is released by now, so the script may call the peer's
        // locking methods.
        if (scripted && now.kind == Behaviour::Kind::echo) {
            if (auto status = scripted->refusal(request)) now = Behaviour::refuse(*status);
        }
        auto key = head->value("Sec-WebSocket-Key");
        if (now.kind == Behaviour::Kind::refuse || !key) {
            // A request without a key gets 400 whatever the behaviour, as no accept value can be
            // computed for it.
            const int status = key ? now.status : 400;
            std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
                                 "\r\nX-Peer-Refusal: " + std::to_string(status) +
                                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            c.socket->write(answer.data(), static_cast<qint64>(answer.size()));
            c.socket->disconnectFromHost();
            return false;
        }
        // Both kinds send a 101 that a checking client must reject: one hashes the key with an "x"
        // added, the other leaves out the Upgrade and Connection headers. The connection is not
        // marked open and the socket is left up, so ending it is the client's move.
        const bool flawed = now.kind == Behaviour::Kind::wrongAccept || now.kind == Behaviour::Kind::noUpgradeTokens;
        std::string answer = "HTTP/1.1 101 Switching Protocols\r\n";
        if (now.kind != Behaviour::Kind::noUpgradeTokens) answer += "Upgrade: websocket\r\nConnection: Upgrade\r\n";
        answer += "Sec-WebSocket-Accept: " +
                  handshake::acceptValue(now.kind == Behaviour::Kind::wrongAccept ? *key + "x" : *key) + "\r\n\r\n";
        c.socket->write(answer.data(), static_cast<qint64>(answer.size()));
        if (flawed) return false;
        c.open = true;
        if (now.kind == Behaviour::Kind::dropAfterOpen) {
            // abort() discards unsent data, so without the flush the client might never see the
            // 101 and would take this for a failed handshake.
            c.socket->flush();
            c.socket->abort();
            return false;
        }
        // Comes after the 101 is written and before any frame is processed, so the script's
        // greeting follows the handshake and precedes its answers to messages.
        if (scripted && now.kind == Behaviour::Kind::echo) scripted->opened(request, replyOn(c));
        // Returning true afterwards keeps the reader going, so the client's answering close frame
        // is still recorded.
        if (now.kind == Behaviour::Kind::closeAfterOpen) {
            writeFrame(c, framing::Opcode::close,
                       framing::closePayload(now.closeCode, std::span(reinterpret_cast<const std::uint8_t*>(
                                                                          now.closeReason.data()),
                                                                      now.closeReason.size())));
        }
        return true;
    }

    // Handles every complete frame or message buffered so far, as one read can carry several; a
    // partial one stays in the reader for the next call. Traffic is recorded before it is
    // answered, so a client that has seen the reply will find the entry in the peer's records.
    void processFrames(Connection& c) {
        for (;;) {
            framing::ReadResult result = c.reader.next();
            if (std::holds_alternative<framing::NeedMoreData>(result)) return;
            std::shared_ptr<Script> scripted;
            if (auto* message = std::get_if<framing::Message>(&result)) {
                std::lock_guard lock(mutex);
                if (message->opcode == framing::Opcode::text) {
                    std::string text(message->payload.begin(), message->payload.end());
                    // Matches this exact spelling only: without the space after the colon it is
                    // not counted. A match is still recorded and answered like any other text.
                    if (text == R"({"type": "ping"})") ++textPings;
                    texts.push_back(text);
                } else {
                    binaries.push_back(message->payload);
                }
                // Fetched anew for each message, so a script set later also takes over connections
                // that are already open.
                scripted = script;
            }
            if (auto* message = std::get_if<framing::Message>(&result)) {
                if (scripted) {
                    scripted->received({message->opcode != framing::Opcode::text, message->payload}, replyOn(c));
                } else {
                    writeFrame(c, message->opcode, message->payload);
                }
            } else if (auto* ping = std::get_if<framing::Ping>(&result)) {
                {
                    std::lock_guard lock(mutex);
                    ++pings;
                }
                writeFrame(c, framing::Opcode::pong, ping->payload);
            } else if (auto* close = std::get_if<framing::Close>(&result)) {
                {
                    std::lock_guard lock(mutex);
                    // 1005 is the protocol's code for "no status received". It is only recorded,
                    // as it may not be sent in a frame; the reply to such a close has an empty
                    // payload.
                    closeCodes.push_back(close->code.value_or(1005));
                }
                writeFrame(c, framing::Opcode::close,
                           close->code ? framing::closePayload(*close->code, {}) : std::vector<std::uint8_t>{});
                c.socket->disconnectFromHost();
                return;
            } else if (std::holds_alternative<framing::ProtocolViolation>(result)) {
                // Drops the connection at once, with no close frame, when the client breaks the
                // framing rules.
                c.socket->abort();
                return;
            }
        }
    }
};

// Returns with the port bound, or throws. Errors from the worker's thread are carried over in
// locals and thrown here, on the caller's thread.
WebSocketPeer::WebSocketPeer(Options options) : impl_(std::make_shared<Impl>()) {
    std::string badIdentity;
    bool listening = false;
    impl_->worker = std::make_unique<platform::QtWorkerThread>(
        "ws-peer", [impl = impl_.get(), &options, &badIdentity, &listening](QObject* context) {
            impl->context = context;
            try {
                listening = impl->listen(options.tls, options.port);
            } catch (const std::invalid_argument& error) {
                badIdentity = error.what();
            }
        });
    // A throwing constructor does not run the destructor, so the worker has to be stopped here
    // first.
    if (!badIdentity.empty() || !listening) {
        impl_->worker->stop({});  // the server goes with the context
        if (!badIdentity.empty()) throw std::invalid_argument(badIdentity);
        throw std::runtime_error("web socket peer: cannot listen on 127.0.0.1:" + std::to_string(options.port));
    }
}

WebSocketPeer::~WebSocketPeer() {
    // The thread ends before this returns, its TLS state released with it.
    impl_->worker->stop([impl = impl_.get()] {
        for (auto& c : impl->connections) {
            c->socket->abort();
            delete c->socket;
        }
        impl->connections.clear();
    });
}

std::uint16_t WebSocketPeer::port() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->port;
}

std::string WebSocketPeer::url(const std::string& path) const {
    bool secure = false;
    {
        // The lock ends with this block because port() takes the same mutex again below.
        std::lock_guard lock(impl_->mutex);
        secure = impl_->secure;
    }
    return std::string(secure ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port()) + path;
}

// Takes effect from the next upgrade; connections already open carry on as they were.
void WebSocketPeer::setBehaviour(Behaviour behaviour) {
    std::lock_guard lock(impl_->mutex);
    impl_->behaviour = std::move(behaviour);
}

void WebSocketPeer::dropConnections() {
    impl_->run([impl = impl_.get()] {
        // Aborting a connected socket emits disconnected at once, and that handler erases from the
        // list, so the loop walks a copy.
        auto open = impl->connections;
        for (auto& c : open) c->socket->abort();
    });
}

// Only starts the closing: a connection stays listed, and counted as open, until its socket
// disconnects.
void WebSocketPeer::closeConnections(std::uint16_t code, const std::string& reason) {
    impl_->run([impl = impl_.get(), code, reason] {
        for (auto& c : impl->connections) {
            if (!c->open) continue;
            impl->writeFrame(*c, framing::Opcode::close,
                             framing::closePayload(code, std::span(reinterpret_cast<const std::uint8_t*>(reason.data()),
                                                                   reason.size())));
        }
    });
}

void WebSocketPeer::sendText(const std::string& text) {
    impl_->run([impl = impl_.get(), text] {
        for (auto& c : impl->connections) {
            if (c->open) {
                impl->writeFrame(*c, framing::Opcode::text,
                                 std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            }
        }
    });
}

// The bytes go out without framing, so the caller supplies the frame header: 0x81 0x02 'h' 'i' is
// the text "hi". This also allows frames that encodeFrame would not build.
void WebSocketPeer::sendRaw(const std::vector<std::uint8_t>& bytes) {
    impl_->run([impl = impl_.get(), bytes] {
        for (auto& c : impl->connections) {
            if (c->open) impl->write(*c, bytes);
        }
    });
}

void WebSocketPeer::sendBinary(const std::vector<std::uint8_t>& payload) {
    // Borrowing the payload is enough because run() does not return before the job is done.
    impl_->run([impl = impl_.get(), &payload] {
        for (auto& c : impl->connections) {
            if (c->open) impl->writeFrame(*c, framing::Opcode::binary, payload);
        }
    });
}

// A null script brings back the echo. A script set after a connection opened receives its messages
// without having had the opened() call for it.
void WebSocketPeer::setScript(std::shared_ptr<Script> script) {
    std::lock_guard lock(impl_->mutex);
    impl_->script = std::move(script);
}

// This and the getters below return copies taken under the lock, so the result does not change
// while the peer goes on recording.
std::vector<WebSocketPeer::UpgradeRequest> WebSocketPeer::upgradeRequests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}
std::vector<std::string> WebSocketPeer::texts() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->texts;
}
std::vector<std::vector<std::uint8_t>> WebSocketPeer::binaries() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->binaries;
}
// Counts ping control frames; pings sent as text messages are counted apart.
std::size_t WebSocketPeer::pings() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->pings;
}
std::size_t WebSocketPeer::textPings() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->textPings;
}
std::vector<std::uint16_t> WebSocketPeer::closeCodesReceived() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->closeCodes;
}
std::size_t WebSocketPeer::openConnections() const {
    std::size_t count = 0;
    // The list has no lock, so even counting happens on the worker's thread. The cast is needed
    // because run() is not const.
    const_cast<Impl&>(*impl_).run([&] {
        for (auto& c : impl_->connections) count += c->open ? 1 : 0;
    });
    return count;
}

}  // namespace lumora::peers
