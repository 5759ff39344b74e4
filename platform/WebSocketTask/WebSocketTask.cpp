/*
 * Runs client web-socket connections on one shared Qt thread and passes their messages to
 * coroutines. The calls resume, cancel, send and sendPing queue a job for the task's Impl, which
 * moves through its phases: connect, send the upgrade request, check the answer, then exchange
 * frames until a close, an error or a timeout leads to finish. Socket, timer and phase belong to
 * that thread, while receive works directly on a message queue and a waiter shared under the
 * Impl's mutex. A process-wide set lists the started tasks, so that the thread's stop can end them
 * and delete their Qt objects.
 */
#include "WebSocketTask/WebSocketTask.h"

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <openssl/crypto.h>

#include "ConcurrencyKit/Continuation.h"
#include "Foundation/Utf8.h"
#include "HTTP/URLError.h"
#include "TLSTrust/TLSTrust.h"
#include "WebSocketTask/WebSocketHandshake.h"
#include "MainLoop/QtWorkerThread.h"

namespace lumora::platform {

namespace ck = lumora::concurrencykit;
namespace framing = websocketframing;
namespace handshake = websockethandshake;
using Message = websocket::WebSocketTransport::Message;

namespace {

// The tasks whose socket and timer live on the web-socket thread. Never
// freed: a task may end after the process's exit has stopped the thread.
struct ThreadObjects {
    // Guards the set and also the disposal of the listed tasks' sockets and timers, so that ~Impl
    // on one thread and dropObjects on another never handle the same object at once.
    std::mutex mutex;
    // Plain pointers that own nothing: start adds a task, and ~Impl or the thread's last job takes
    // it out.
    std::unordered_set<WebSocketTask::Impl*> tasks;
};

ThreadObjects& threadObjects() {
    static auto* objects = new ThreadObjects;
    return *objects;
}

// Declared ahead because NetworkThread::stop passes it on, while its body needs the complete Impl.
void endTasksOnThread();

// The process's web-socket thread, started on first use. It is stopped as the
// application object goes, while Qt still delivers the thread's events (its
// last job ends the tasks still open and deletes their sockets on it), or at
// exit if no application object went; the stop returns once nothing of the
// thread runs any more, OpenSSL's per-thread state included. At exit that is
// before OpenSSL's own clean-up: OpenSSL registers it when first set up, so
// setting it up first puts the thread's stop ahead of it. A later application
// object gets a new thread; tasks made with none, during a stop, or once the
// application object has begun to go, get none: a thread started then would
// find no application for its event loop and spin, its stop at exit never
// answered.
class NetworkThread {
public:
    static NetworkThread& shared() {
        static NetworkThread* const thread = [] {
            OPENSSL_init_crypto(0, nullptr);
            return new NetworkThread;  // never freed: tasks may still post during exit
        }();
        static const AtExit atExit{thread};
        return *thread;
    }

    // Null when there is no thread.
    QObject* context() {
        // Held while the worker is made, so that two first posts at the same time share one
        // thread.
        std::lock_guard lock(mutex_);
        QCoreApplication* application = QCoreApplication::instance();
        // going_ covers the time between the stop and the application object's end: stopping_ is
        // false again by then and instance() may still return the object, but it must not get a
        // second thread.
        if (!worker_ && !stopping_ && !exited_ && application && application != going_) {
            worker_ = std::make_unique<QtWorkerThread>("lumora-websocket", nullptr);
            if (application != watched_) {
                // Once per application object: the thread stops as it goes,
                // and the next one may start another.
                watched_ = application;
                qAddPostRoutine(&NetworkThread::stopShared);
                QObject::connect(application, &QObject::destroyed, [] { shared().forget(); });
            }
        }
        return worker_ ? worker_->context() : nullptr;
    }

private:
    struct AtExit {
        NetworkThread* thread;
        ~AtExit() { thread->stop(/*forGood=*/true); }
    };

    static void stopShared() {
        {
            std::lock_guard lock(shared().mutex_);
            // Set before the stop: once stop() clears stopping_, this is what keeps context() from
            // starting a new thread for the same application object.
            shared().going_ = QCoreApplication::instance();
        }
        shared().stop(/*forGood=*/false);
    }

    void forget() {
        std::lock_guard lock(mutex_);
        // A later application object may be created at the same address; with the old pointers
        // kept it would be taken for the one going, or for one already watched.
        going_ = watched_ = nullptr;
    }

    void stop(bool forGood) {
        std::unique_ptr<QtWorkerThread> worker;
        {
            std::lock_guard lock(mutex_);
            if (forGood) exited_ = true;
            stopping_ = true;
            // Only moved out under the lock. The stop below waits for the thread, whose jobs may
            // post and so call context(), which needs this mutex; waiting with it held would
            // deadlock.
            worker = std::move(worker_);
        }
        if (worker) worker->stop(endTasksOnThread);
        std::lock_guard lock(mutex_);
        // Only the stop at exit is final, through exited_; after any other, a new application
        // object may start a thread again.
        stopping_ = false;
    }

    std::mutex mutex_;
    std::unique_ptr<QtWorkerThread> worker_;
    // The application object the thread belongs to, and the one going (its
    // post routines have run) until it is gone.
    const QCoreApplication* watched_ = nullptr;
    const QCoreApplication* going_ = nullptr;
    bool stopping_ = false;
    bool exited_ = false;
};

QObject* networkContext() { return NetworkThread::shared().context(); }

// Wraps the error without throwing it, since errors here are handed to continuations and the
// delegate rather than thrown through Qt's event loop.
std::exception_ptr urlError(http::URLError::Code code, std::string detail = {}) {
    return std::make_exception_ptr(http::URLError(code, std::move(detail)));
}

// Splits one 32-bit random value into four bytes, high byte first: 0x01020304 gives 1, 2, 3, 4.
// RFC 6455 wants masking keys that cannot be predicted, hence the system generator.
std::array<std::uint8_t, 4> maskKey() {
    const quint32 value = QRandomGenerator::system()->generate();
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

bool hasLineBreak(std::string_view text) {
    // The zero byte needs a search of its own: as part of the literal it would end the string, and
    // nothing after it would be looked for.
    return text.find_first_of("\r\n") != std::string_view::npos || text.find('\0') != std::string_view::npos;
}

// True for fields the caller may not set: those sendHandshake writes itself, the accept value that
// belongs to the server's answer, and the two that describe a body, which the opening request does
// not have. They are left out silently, not reported.
bool isReservedHeader(std::string_view name) {
    for (std::string_view reserved : {"Host", "Upgrade", "Connection", "Sec-WebSocket-Key", "Sec-WebSocket-Version",
                                      "Sec-WebSocket-Accept", "Content-Length", "Transfer-Encoding"}) {
        if (http::headerNameEquals(name, reserved)) return true;
    }
    return false;
}

// Turns seconds into a timer interval: 5 gives 5000, 0.0004 is raised to 1, and anything over a
// day is cut to 86,400,000, which still fits an int. Zero, negative and NaN fail the comparison
// and give one minute, so zero does not mean "no limit".
int milliseconds(double seconds) {
    if (!(seconds > 0)) return 60'000;
    return static_cast<int>(std::clamp(seconds * 1000.0, 1.0, 24.0 * 3600 * 1000));
}

}  // namespace

struct WebSocketTask::Impl : std::enable_shared_from_this<WebSocketTask::Impl> {
    // A task only moves forward through these, and may jump to done from any of them. Each event
    // handler and job checks the phase first, since a signal or job may arrive after the task has
    // moved on.
    enum class Phase { notStarted, connecting, handshaking, open, closing, done };

    // Runs on the caller's thread. The TLS configuration is built here, so bad PEM text makes the
    // construction throw instead of failing later on the web-socket thread.
    Impl(const void* identity, http::URLRequest request, std::shared_ptr<websocket::WebSocketTransportDelegate> delegate,
         Options options)
        : identity(identity),
          request(std::move(request)),
          delegate(std::move(delegate)),
          options(options),
          tls(clientTLSConfiguration(options.additionalCACertificatesPEM)),
          reader(framing::FrameReader::Role::client, options.maxMessageSize) {}

    ~Impl() {
        // May run on any thread: the objects go on their own thread, or went
        // with it when it stopped.
        auto& objects = threadObjects();
        // The lock decides the race with the thread's stop: either dropObjects has already cleared
        // both pointers, or the objects are still alive and deleteLater hands them to their own
        // thread.
        std::lock_guard lock(objects.mutex);
        objects.tasks.erase(this);
        if (socket) socket->deleteLater();
        if (timer) timer->deleteLater();
    }

    // The web-socket thread, as it stops: the connection goes, telling no one.
    void dropObjects() {
        // Disconnected first, because deleting a connected socket can still raise signals.
        for (QObject* object : {static_cast<QObject*>(socket), static_cast<QObject*>(timer)}) {
            if (!object) continue;
            QObject::disconnect(object, nullptr, nullptr, nullptr);
            delete object;
        }
        socket = nullptr;
        timer = nullptr;
    }

    // The address of the owning WebSocketTask, used only to tell the delegate which task is meant.
    // It is never dereferenced, as the Impl can outlive that object.
    const void* const identity;
    const http::URLRequest request;
    std::shared_ptr<websocket::WebSocketTransportDelegate> delegate;  // released at completion
    const Options options;
    // Until `start`, which releases it on the web-socket thread: its OpenSSL
    // objects are not to be freed on a thread that runs on into exit.
    std::optional<QSslConfiguration> tls;

    // Web-socket thread only.
    Phase phase = Phase::notStarted;
    // Socket and timer have no Qt parent; the Impl owns them, and they go in ~Impl or dropObjects.
    QTcpSocket* socket = nullptr;
    QTimer* timer = nullptr;
    // Made in start, sent by sendHandshake and needed again in openFrom to check the server's
    // accept value.
    std::string key;
    // Collects the answer's bytes until the head is complete, as it may arrive in several pieces.
    std::string head;
    // The server's parsed answer, kept after the opening so that a later completion can report it.
    std::optional<http::HTTPURLResponse> response;
    framing::FrameReader reader;
    // Set wherever a close frame is written, so that at most one goes out and no pong follows it.
    bool closeSent = false;
    // Decides in onDisconnected whether the end was orderly or the connection was lost.
    bool closeReceived = false;

    // Any thread, under the lock: frames waiting for `receive`, and its waiter.
    std::mutex mutex;
    // Never holds messages while receiver is set: deliver serves a waiter first, and addReceiver
    // empties the queue before it waits.
    std::deque<Message> received;
    std::optional<ck::Continuation<Message>> receiver;
    // Has a meaning only while receiver is set.
    std::uint64_t receiverID = 0;
    // Starts at 1 so that the initial cancelledReceiverID of 0 matches no receive.
    std::uint64_t nextReceiverID = 1;
    std::uint64_t cancelledReceiverID = 0;
    std::exception_ptr endError;  // set once the task has ended

    template <class F>
    void post(F job) {
        // Queued even when called on the web-socket thread, so jobs run in the order posted and
        // never inside a running handler. The captured shared pointer keeps the Impl alive until
        // its job has run.
        QMetaObject::invokeMethod(
            networkContext(), [self = shared_from_this(), job = std::move(job)]() mutable { job(*self); },
            Qt::QueuedConnection);
    }

    // --- receive side ---

    void deliver(Message message) {
        std::optional<ck::Continuation<Message>> waiter;
        {
            std::lock_guard lock(mutex);
            if (receiver) {
                waiter.swap(receiver);
            } else {
                received.push_back(std::move(message));
                return;
            }
        }
        // Resumed after the lock is released, since the resumed code may call receive again, which
        // takes the same mutex.
        waiter->resume(std::move(message));
    }

    // The order of the checks matters: queued messages come before the end error, so nothing
    // received is lost. If the server sent two messages and closed, two receives get them and the
    // third gets the error.
    void addReceiver(std::uint64_t id, ck::Continuation<Message> continuation) {
        std::unique_lock lock(mutex);
        // The cancellation can overtake the registration. If receive 3 was cancelled first,
        // cancelledReceiverID is already 3 and the continuation is resumed here; otherwise it
        // would wait with nobody left to cancel it.
        if (cancelledReceiverID >= id) {
            lock.unlock();
            continuation.resumeThrowing(ck::CancellationError());
            return;
        }
        if (!received.empty()) {
            Message message = std::move(received.front());
            received.pop_front();
            lock.unlock();
            continuation.resume(std::move(message));
            return;
        }
        if (endError) {
            auto error = endError;
            lock.unlock();
            continuation.resumeThrowing(error);
            return;
        }
        if (receiver) {
            // One receive at a time: the earlier one gives way.
            auto earlier = std::move(*receiver);
            receiver.reset();
            earlier.resumeThrowing(ck::CancellationError());
        }
        receiver.emplace(std::move(continuation));
        receiverID = id;
    }

    void cancelReceiver(std::uint64_t id) {
        std::optional<ck::Continuation<Message>> waiter;
        {
            std::lock_guard lock(mutex);
            cancelledReceiverID = std::max(cancelledReceiverID, id);
            // The ID must match: if receive 5 has replaced receive 4, a late cancellation of 4
            // leaves 5 waiting.
            if (receiver && receiverID == id) waiter.swap(receiver);
        }
        if (waiter) waiter->resumeThrowing(ck::CancellationError());
    }

    // --- connection, on the web-socket thread ---

    void start() {
        if (phase != Phase::notStarted) return;
        phase = Phase::connecting;
        // Taken out before any check, so that the configuration is released on this thread even
        // when the URL or a header is rejected.
        const std::optional<QSslConfiguration> configuration = std::exchange(tls, std::nullopt);
        const QUrl url(QString::fromStdString(request.url.value_or("")), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        const bool secure = scheme == "wss" || scheme == "https";
        if (!url.isValid() || url.host().isEmpty() || !(secure || scheme == "ws" || scheme == "http")) {
            finish(std::nullopt, urlError(http::URLError::Code::badURL, "not a web-socket URL"));
            return;
        }
        // sendHandshake copies names and values into the request unchanged, so a line break in one
        // would start a further header line or end the head early.
        for (const auto& header : request.headers) {
            if (hasLineBreak(header.name) || hasLineBreak(header.value) || header.name.empty()) {
                finish(std::nullopt, urlError(http::URLError::Code::badURL, "a header field holds a line break"));
                return;
            }
        }
        std::array<std::uint8_t, 16> nonce{};
        for (auto& byte : nonce) byte = static_cast<std::uint8_t>(QRandomGenerator::system()->bounded(256));
        key = handshake::makeKey(nonce);

        {
            auto& objects = threadObjects();
            std::lock_guard lock(objects.mutex);
            objects.tasks.insert(this);
        }
        timer = new QTimer();
        timer->setSingleShot(true);
        // The handlers hold weak pointers: a strong one would let the Impl's own timer and socket
        // keep it alive, and ~Impl, which disposes of them, would never run.
        QObject::connect(timer, &QTimer::timeout, timer, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->onTimeout();
        });
        // One limit for the whole opening, from the host lookup to the server's answer; openFrom
        // stops it.
        timer->start(milliseconds(request.timeoutInterval));

        // The URL's own port wins; without one, wss and https use 443, ws and http use 80.
        const auto port = static_cast<quint16>(url.port(secure ? 443 : 80));
        if (secure) {
            auto* ssl = new QSslSocket();
            ssl->setSslConfiguration(*configuration);
            socket = ssl;
            // Waits for encrypted, not connected, which a QSslSocket raises before the TLS
            // handshake; the request must not be written until that is done.
            QObject::connect(ssl, &QSslSocket::encrypted, ssl, [weak = weak_from_this()] {
                if (auto self = weak.lock()) self->sendHandshake();
            });
        } else {
            socket = new QTcpSocket();
            QObject::connect(socket, &QTcpSocket::connected, socket, [weak = weak_from_this()] {
                if (auto self = weak.lock()) self->sendHandshake();
            });
        }
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->onReadable();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->onDisconnected();
        });
        QObject::connect(socket, &QAbstractSocket::errorOccurred, socket,
                         [weak = weak_from_this()](QAbstractSocket::SocketError error) {
                             if (auto self = weak.lock()) self->onError(error);
                         });
        if (secure) {
            static_cast<QSslSocket*>(socket)->connectToHostEncrypted(url.host(), port);
        } else {
            socket->connectToHost(url.host(), port);
        }
    }

    void sendHandshake() {
        if (phase != Phase::connecting) return;
        phase = Phase::handshaking;
        const QUrl url(QString::fromStdString(request.url.value_or("")));
        std::string target = url.path(QUrl::FullyEncoded).toStdString();
        // A request line needs a path: a URL with no path and the query x=1 gives the target
        // "/?x=1".
        if (target.empty()) target = "/";
        if (url.hasQuery()) target += "?" + url.query(QUrl::FullyEncoded).toStdString();
        std::string host = url.host(QUrl::FullyEncoded).toStdString();
        // A colon means an IPv6 literal, which QUrl returns without brackets; they keep its colons
        // apart from the port's.
        if (host.find(':') != std::string::npos) host = "[" + host + "]";
        // Only a port written in the URL is sent; QUrl returns -1 when there is none.
        if (url.port() != -1) host += ":" + std::to_string(url.port());

        std::string text = "GET " + target + " HTTP/1.1\r\n";
        text += "Host: " + host + "\r\n";
        text += "Upgrade: websocket\r\nConnection: Upgrade\r\n";
        text += "Sec-WebSocket-Key: " + key + "\r\nSec-WebSocket-Version: 13\r\n";
        for (const auto& header : request.headers) {
            if (isReservedHeader(header.name)) continue;
            text += header.name + ": " + header.value + "\r\n";
        }
        text += "\r\n";
        socket->write(text.data(), static_cast<qint64>(text.size()));
    }

    void onReadable() {
        if (phase == Phase::done || !socket) return;
        const QByteArray bytes = socket->readAll();
        std::string_view data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        if (phase == Phase::handshaking) {
            head.append(data);
            auto end = handshake::headEnd(head);
            if (!end) {
                // Bounds what a server can make us store by never ending its head.
                if (head.size() > handshake::kMaxHeadSize) {
                    fail(std::nullopt, urlError(http::URLError::Code::cannotParseResponse, "response head too large"));
                }
                return;
            }
            // The server may send frames right behind its answer, in the same read. These bytes
            // belong to the frame reader and would be lost if they were dropped with the head.
            std::string rest = head.substr(*end);
            if (!openFrom(head.substr(0, *end))) return;
            head.clear();
            data = {};
            reader.append(std::span(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()));
            processFrames();
            return;
        }
        if (phase != Phase::open && phase != Phase::closing) return;
        reader.append(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
        processFrames();
    }

    // Checks the server's answer; opens, or ends the task with the response.
    bool openFrom(std::string_view headText) {
        using Verdict = handshake::ServerAnswer::Verdict;
        // The text runs to the end of the blank line; cutting two characters removes that line's
        // CR LF and leaves the one that ends the last header field.
        const auto answer = handshake::checkServerAnswer(headText.substr(0, headText.size() - 2), key);
        if (answer.verdict == Verdict::malformed) {
            fail(std::nullopt, urlError(http::URLError::Code::cannotParseResponse, "malformed response head"));
            return false;
        }
        // Hides the member of the same name, the message queue, for the rest of this function.
        http::HTTPURLResponse received;
        received.statusCode = answer.status;
        received.url = request.url.value_or("");
        for (const auto& [name, value] : answer.head->headers) received.headers.add(name, value);
        response = received;
        switch (answer.verdict) {
        case Verdict::refused:
            fail(response, urlError(http::URLError::Code::badServerResponse,
                                    "the server refused the upgrade with status " + std::to_string(answer.status)));
            return false;
        case Verdict::invalidUpgrade:
        case Verdict::malformed:
            fail(response, urlError(http::URLError::Code::badServerResponse, "invalid upgrade response"));
            return false;
        case Verdict::upgraded:
            break;
        }
        // Set before the delegate hears of it and before any frame is read, since processFrames
        // and the send jobs do nothing useful in an earlier phase.
        phase = Phase::open;
        if (timer) timer->stop();
        delegate->didOpen(identity, answer.head->value("Sec-WebSocket-Protocol"));
        return true;
    }

    // Takes frames out of the reader until it needs more bytes or the phase ends the loop. An
    // incomplete frame stays in the reader for the next read.
    void processFrames() {
        while (phase == Phase::open || phase == Phase::closing) {
            framing::ReadResult result = reader.next();
            if (std::holds_alternative<framing::NeedMoreData>(result)) return;
            if (auto* message = std::get_if<framing::Message>(&result)) {
                if (message->opcode == framing::Opcode::text) {
                    deliver(Message::ofText(std::string(message->payload.begin(), message->payload.end())));
                } else {
                    deliver(Message::ofData(std::move(message->payload)));
                }
            } else if (auto* ping = std::get_if<framing::Ping>(&result)) {
                // A pong carries the ping's payload back; after our close frame nothing more may
                // be sent.
                if (!closeSent) writeFrame(framing::Opcode::pong, ping->payload);
            } else if (auto* close = std::get_if<framing::Close>(&result)) {
                closeReceived = true;
                // 1005 is the RFC's code for "no status received". It is only reported here and
                // never sent: a close without a code is answered with an empty one below.
                delegate->didClose(identity, close->code.value_or(1005),
                                   close->reason.empty() ? std::nullopt : std::optional(close->reason));
                if (!closeSent) {
                    closeSent = true;
                    writeFrame(framing::Opcode::close,
                               close->code ? framing::closePayload(*close->code, {}) : std::vector<std::uint8_t>{});
                }
                // Set before the disconnect, which may raise disconnected within the call;
                // onDisconnected then finds closing and closeReceived and ends the task without an
                // error.
                phase = Phase::closing;
                // Both closes are exchanged: the TCP connection may go.
                socket->disconnectFromHost();
                return;
            } else if (auto* violation = std::get_if<framing::ProtocolViolation>(&result)) {
                if (!closeSent) {
                    closeSent = true;
                    std::string_view reason = violation->reason;
                    writeFrame(framing::Opcode::close,
                               framing::closePayload(violation->closeCode,
                                                     std::span(reinterpret_cast<const std::uint8_t*>(reason.data()),
                                                               reason.size())));
                    // fail aborts the socket next, which throws away unsent bytes; the flush gives
                    // the close frame a chance to leave first.
                    socket->flush();
                }
                fail(response, urlError(http::URLError::Code::badServerResponse,
                                        "web-socket protocol violation: " + violation->reason));
                return;
            }
            // Pongs need nothing.
        }
    }

    void writeFrame(framing::Opcode opcode, std::span<const std::uint8_t> payload) {
        if (!socket) return;
        // RFC 6455 requires each frame from a client to be masked, with a new key per frame.
        auto frame = framing::encodeFrame(opcode, payload, true, maskKey());
        socket->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
    }

    // What a cancel does depends on the phase: before the opening is done it ends the task as
    // cancelled, when open it starts the close handshake, and afterwards it is ignored, so the
    // first close code stands.
    void closeWith(std::int64_t code, const std::optional<std::vector<std::uint8_t>>& reason) {
        if (phase == Phase::done) return;
        if (phase != Phase::open) {
            if (phase == Phase::closing) return;
            fail(std::nullopt, urlError(http::URLError::Code::cancelled, "cancelled"));
            return;
        }
        closeSent = true;
        phase = Phase::closing;
        // Clamped before narrowing: 70000 becomes 4999, while a bare cast would wrap it to 4464. A
        // code of 0 becomes 1000, the normal closure.
        const auto wireCode = static_cast<std::uint16_t>(std::clamp<std::int64_t>(code, 1000, 4999));
        writeFrame(framing::Opcode::close, framing::closePayload(wireCode, reason ? std::span(*reason)
                                                                                  : std::span<const std::uint8_t>()));
        // The opening's timer is used again, now to limit the wait for the server's close;
        // onTimeout tells the two uses apart by the phase.
        if (timer) timer->start(milliseconds(options.closeTimeout));
    }

    void onTimeout() {
        if (phase == Phase::closing) {
            // The server did not finish our close in time. The delegate still sees an orderly end,
            // with no error.
            finish(response, nullptr);
        } else if (phase != Phase::open && phase != Phase::done) {
            fail(std::nullopt, urlError(http::URLError::Code::timedOut, "the opening timed out"));
        }
    }

    void onDisconnected() {
        if (phase == Phase::done) return;
        // What arrived with the end (a refusal's answer, a last close frame) is read first.
        if (socket && socket->bytesAvailable() > 0) onReadable();
        if (phase == Phase::done) return;
        if (phase == Phase::open || phase == Phase::closing) {
            // Without a close frame from the server the connection was lost.
            finish(response, closeReceived ? nullptr
                                           : urlError(http::URLError::Code::networkConnectionLost,
                                                      "the connection ended without a close frame"));
            return;
        }
        // A hang-up before the TLS handshake is done (a plain server behind a
        // wss URL, a TLS stack refusing ours) never gave a secure connection.
        if (phase == Phase::connecting && qobject_cast<QSslSocket*>(socket)) {
            fail(std::nullopt, urlError(http::URLError::Code::secureConnectionFailed,
                                        "the server ended the connection during the TLS handshake"));
            return;
        }
        fail(std::nullopt, urlError(http::URLError::Code::networkConnectionLost, "the connection ended during the opening"));
    }

    void onError(QAbstractSocket::SocketError error) {
        if (phase == Phase::done) return;
        // The server closing is judged by `onDisconnected`, once what it sent last has been read.
        if (error == QAbstractSocket::RemoteHostClosedError) return;
        http::URLError::Code code = http::URLError::Code::unknown;
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError: code = http::URLError::Code::cannotConnectToHost; break;
        case QAbstractSocket::HostNotFoundError: code = http::URLError::Code::cannotFindHost; break;
        case QAbstractSocket::SocketTimeoutError: code = http::URLError::Code::timedOut; break;
        case QAbstractSocket::NetworkError: code = http::URLError::Code::notConnectedToInternet; break;
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::SslInvalidUserDataError: code = http::URLError::Code::secureConnectionFailed; break;
        default: break;
        }
        // Before the opening succeeded there is no accepted answer to report.
        auto response_ = phase == Phase::open || phase == Phase::closing ? response : std::nullopt;
        fail(response_, urlError(code, socket ? socket->errorString().toStdString() : std::string()));
    }

    // Ends the task and drops the connection (`finish` aborts the socket once
    // the phase is done, so the signals that abort raises find it ended).
    void fail(std::optional<http::HTTPURLResponse> answer, std::exception_ptr error) {
        finish(std::move(answer), std::move(error));
    }

    void finish(std::optional<http::HTTPURLResponse> answer, std::exception_ptr error) {
        if (phase == Phase::done) return;
        // Set before the abort, which can raise disconnected inside the call; the handlers then
        // return at once, and the delegate hears of the completion only once.
        phase = Phase::done;
        if (timer) timer->stop();
        if (socket && socket->state() != QAbstractSocket::UnconnectedState) socket->abort();
        std::optional<ck::Continuation<Message>> waiter;
        std::exception_ptr ended =
            error ? error : urlError(http::URLError::Code::networkConnectionLost, "the connection has ended");
        {
            // Storing the error and taking the waiter under one lock leaves no gap: a receive
            // arriving now is either taken here or finds endError.
            std::lock_guard lock(mutex);
            endError = ended;
            waiter.swap(receiver);
        }
        // A waiting receive gets an error even after an orderly close, since no message will come;
        // only the delegate is given the null error.
        if (waiter) waiter->resumeThrowing(ended);
        // Moved out so that the task lets go of the delegate once this last call returns, which
        // also breaks any ownership cycle between them.
        auto callbacks = std::move(delegate);
        if (callbacks) callbacks->didComplete(identity, std::move(answer), std::move(error));
    }
};

std::shared_ptr<WebSocketTask> WebSocketTask::make(http::URLRequest request,
                                                   std::shared_ptr<websocket::WebSocketTransportDelegate> delegate,
                                                   Options options) {
    return std::make_shared<WebSocketTask>(Token{}, std::move(request), std::move(delegate), options);
}

// Public so that std::make_shared can call it, yet the private Token type keeps construction to
// make.
WebSocketTask::WebSocketTask(Token, http::URLRequest request,
                             std::shared_ptr<websocket::WebSocketTransportDelegate> delegate, Options options)
    : impl_(std::make_shared<Impl>(this, std::move(request), std::move(delegate), options)) {}

// Sends no close frame and reports no completion. The Impl goes with its last owner, so queued
// jobs and a suspended receive, which hold it too, put off the end of the connection.
WebSocketTask::~WebSocketTask() = default;

void WebSocketTask::resume() {
    impl_->post([](Impl& impl) { impl.start(); });
}

void WebSocketTask::cancel(std::int64_t closeCode, std::optional<std::vector<std::uint8_t>> reason) {
    impl_->post([closeCode, reason = std::move(reason)](Impl& impl) { impl.closeWith(closeCode, reason); });
}

ck::Task<void> WebSocketTask::send(Message message) {
    // From here on the coroutine uses this copy and not the task object, which may go while the
    // send is suspended.
    auto impl = impl_;
    if (message.kind == Message::Kind::unknown) throw std::invalid_argument("a web-socket frame is text or data");
    if (message.kind == Message::Kind::text && !isValidUTF8(message.text)) {
        throw std::invalid_argument("a text frame must be valid UTF-8");
    }
    const std::size_t size = message.kind == Message::Kind::text ? message.text.size() : message.data.size();
    // A message of exactly the maximum size still passes.
    if (size > impl->options.maxMessageSize) throw std::length_error("the message exceeds the size limit");
    co_await ck::withContinuation<void>([&](ck::Continuation<void> continuation) {
        impl->post([continuation, message = std::move(message)](Impl& self) {
            // Checked when the job runs, not when send is called. Sending does not wait for the
            // opening: a send issued right after resume fails here if the server has not yet
            // answered.
            if (self.phase != Impl::Phase::open) {
                continuation.resumeThrowing(
                    http::URLError(http::URLError::Code::networkConnectionLost, "the web socket is not open"));
                return;
            }
            if (message.kind == Message::Kind::text) {
                self.writeFrame(framing::Opcode::text,
                                std::span(reinterpret_cast<const std::uint8_t*>(message.text.data()), message.text.size()));
            } else {
                self.writeFrame(framing::Opcode::binary, message.data);
            }
            // Means that the frame was handed to the socket for writing, not that the server has
            // received it.
            continuation.resume();
        });
    });
}

ck::Task<Message> WebSocketTask::receive() {
    auto impl = impl_;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(impl->mutex);
        // Numbered before the continuation exists, so that the cancellation handler can name this
        // receive even if it runs first.
        id = impl->nextReceiverID++;
    }
    // Registers on the caller's own thread under the mutex, with no job posted, so queued messages
    // can be received even after the web-socket thread has stopped.
    co_return co_await ck::withCancellationHandler(
        ck::withContinuation<Message>(
            [&](ck::Continuation<Message> continuation) { impl->addReceiver(id, std::move(continuation)); }),
        [weak = std::weak_ptr<Impl>(impl), id] {
            if (auto strong = weak.lock()) strong->cancelReceiver(id);
        });
}

void WebSocketTask::sendPing() {
    impl_->post([](Impl& impl) {
        // Outside the open phase a ping is dropped silently, and the server's pong is not reported
        // to anyone.
        if (impl.phase == Impl::Phase::open) impl.writeFrame(framing::Opcode::ping, {});
    });
}

namespace {

// The web-socket thread's last job: the tasks still open end as cancelled,
// and every task's socket and timer are deleted here, on their thread.
void endTasksOnThread() {
    auto& objects = threadObjects();
    std::vector<std::shared_ptr<WebSocketTask::Impl>> open;
    {
        std::lock_guard lock(objects.mutex);
        for (auto* task : objects.tasks) {
            // The lock fails for a task whose destructor has begun; that one is not finished here,
            // only stripped of its objects below.
            if (auto live = task->weak_from_this().lock()) open.push_back(std::move(live));
        }
    }
    for (const auto& task : open) {
        // Called without the set's mutex: the delegate may release other tasks, and ~Impl takes
        // that mutex.
        task->finish(std::nullopt, urlError(http::URLError::Code::cancelled, "the application is quitting"));
    }
    {
        std::lock_guard lock(objects.mutex);
        // A task still listed here may be in its destructor, but that waits for this mutex before
        // touching anything, so the pointer is valid. The strong references in open are released
        // only after this block; releasing one inside could run ~Impl and lock the mutex twice.
        for (auto* task : objects.tasks) task->dropObjects();
        objects.tasks.clear();
    }
}

}  // namespace

}  // namespace lumora::platform
