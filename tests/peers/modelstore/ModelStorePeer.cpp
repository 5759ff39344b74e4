/*
 * Serves files from a folder over HTTP on a worker thread and applies queued failures to the
 * requests that follow. A new connection collects its request head in `readHead`, which records
 * the request, takes one failure at most and hands both to `answer`. That writes the response head
 * and starts `pump`, which sends the body in steps and is called again when the connection can
 * take more. The per-connection state is touched by the worker's handlers, while the test's thread
 * reaches the request log and failure queue under a mutex and the port and stall count as atomics.
 */
#include "tests/peers/modelstore/ModelStorePeer.h"

#include <QByteArray>
#include <QHostAddress>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <fcntl.h>
#include <linux/sockios.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "MainLoop/QtWorkerThread.h"
#include "tests/peers/tls/PeerListener.h"

namespace lumora::peers {

namespace {

constexpr qint64 kChunkBytes = 1024 * 1024;
constexpr qint64 kWriteAhead = 4 * 1024 * 1024;
// Applied while the blank line ending the head is still missing, so a client that never sends one
// cannot grow the buffer without end.
constexpr qsizetype kMaxHeadBytes = 16 * 1024;

const char* reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 416: return "Range Not Satisfiable";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// "bytes=N-": N, or none for any other form.
std::optional<std::uint64_t> rangeStart(const std::string& value) {
    // "bytes=0-99" and a list of ranges ending in a digit stop here, since the last character must
    // be the dash.
    if (value.rfind("bytes=", 0) != 0 || value.empty() || value.back() != '-') return std::nullopt;
    std::uint64_t start = 0;
    const char* begin = value.data() + 6;
    const char* end = value.data() + value.size() - 1;
    // For "bytes=500-" the digits between `begin` and `end` give 500. The parse must end exactly
    // at the dash, so "bytes=5x-" gives none, as do "bytes=-" and a number too large for 64 bits.
    const auto [next, error] = std::from_chars(begin, end, start);
    if (error != std::errc() || next != end || begin == end) return std::nullopt;
    return start;
}

// A request path the store serves: "<version>/<name>", plain segments only.
bool isServablePath(const std::string& path) {
    // "v1/model.bin" passes; "model.bin", "/model.bin", "v1/" and "v1/a/b" do not.
    const auto slash = path.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 >= path.size()) return false;
    if (path.find('/', slash + 1) != std::string::npos) return false;
    for (const std::string& part : {path.substr(0, slash), path.substr(slash + 1)}) {
        // Dot segments would lead out of the version folder. A percent sign is refused because the
        // path is never decoded: "%2e%2e" would otherwise be looked up literally.
        if (part == "." || part == ".." || part.find('\0') != std::string::npos || part.find('%') != std::string::npos) return false;
    }
    return true;
}

// The state of one connection, held by shared pointer in the handlers connected to its socket.
// Deleting the socket drops those handlers and with them the state, whose destructor closes the
// file and the duplicate descriptor.
struct Connection {
    QTcpSocket* socket = nullptr;
    QByteArray head;
    // Set once a whole head has arrived; one request is answered per connection, and later input
    // is discarded.
    bool answered = false;
    // The open file while a body is pending, else -1. `pump` does nothing without it.
    int fd = -1;
    std::uint64_t remaining = 0;
    // Body bytes still to send before stalling or closing; none: the whole body.
    std::optional<std::uint64_t> limit;
    bool stallAtLimit = false;
    bool resetAtLimit = false;
    bool stalled = false;

    // Over plain TCP the body goes from the file straight to a duplicate of
    // the socket's descriptor (sendfile), as a plain server sends it: through
    // the socket object each chunk would be copied twice more and wait for the
    // event loop, and the store would serve at a fraction of what the
    // connection carries.
    int out = -1;
    std::unique_ptr<QSocketNotifier> writable;

    ~Connection() {
        closeOut();
        if (fd >= 0) ::close(fd);
    }
    // Before the socket is closed: the duplicate would hold the connection open.
    void closeOut() {
        // The notifier goes before its descriptor is closed, or the event loop would be left
        // watching a number that the system may hand out again.
        writable.reset();
        if (out >= 0) ::close(out);
        out = -1;
    }
};

}  // namespace

// `accept`, `readHead`, `answer` and `pump` run on the worker thread. The peer's public methods
// may run on another, hence the mutex around `recorded` and `failures` and the atomic `port` and
// `stalled`.
struct ModelStorePeer::Impl {
    Options options;
    std::unique_ptr<platform::QtWorkerThread> worker;
    PeerListener* listener = nullptr;
    std::atomic<std::uint16_t> port{0};

    mutable std::mutex mutex;
    std::vector<ModelStoreRequest> recorded;
    std::deque<ModelStoreFailure> failures;
    std::atomic<std::size_t> stalled{0};

    void accept() {
        // One signal may stand for several waiting connections, so the queue is drained.
        while (QTcpSocket* socket = listener->nextPendingConnection()) {
            auto connection = std::make_shared<Connection>();
            connection->socket = socket;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, connection] { readHead(connection); });
            // Drives the body onwards: each time the socket has passed on bytes, `pump` checks
            // whether more may follow.
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, connection] { pump(connection); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, connection] {
                // A stalled connection leaves the count when it closes; clearing the flag keeps it
                // from being subtracted twice.
                if (connection->stalled) --stalled;
                connection->stalled = false;
                connection->socket->deleteLater();
            });
        }
    }

    void readHead(const std::shared_ptr<Connection>& connection) {
        QTcpSocket* socket = connection->socket;
        if (connection->answered) {
            socket->readAll();
            return;
        }
        connection->head += socket->readAll();
        // Searches the whole buffer, because the terminator can be split between two reads.
        const qsizetype end = connection->head.indexOf("\r\n\r\n");
        if (end < 0) {
            if (connection->head.size() > kMaxHeadBytes) socket->abort();
            return;
        }
        connection->answered = true;
        const QList<QByteArray> lines = connection->head.left(end).split('\n');
        // "GET /v1/model.bin HTTP/1.1" gives the method "GET" and the path "v1/model.bin". `value`
        // yields an empty item for a missing part, so a malformed line ends in an error status
        // instead of an index out of range.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        ModelStoreRequest request;
        request.method = requestLine.value(0).toStdString();
        std::string target = requestLine.value(1).toStdString();
        request.path = target.empty() ? target : target.substr(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Skips lines without a colon or without a name before it. Only the first colon
            // separates, so a value may contain others.
            if (colon <= 0) continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const std::string value = line.mid(colon + 1).trimmed().toStdString();
            if (name == "range") request.range = value;
            if (name == "if-range") request.ifRange = value;
        }
        std::optional<ModelStoreFailure> failure;
        {
            // Recording and taking the failure share one lock, so failures are used up in the
            // order the requests are recorded. The lock is released before `answer`, which does
            // file work. A request is already in the log when its client gets a reply.
            std::lock_guard lock(mutex);
            recorded.push_back(request);
            if (!failures.empty()) {
                failure = failures.front();
                failures.pop_front();
            }
        }
        answer(connection, request, failure);
    }

    // Each line in `extraHeaders` must bring its own line end, since the blank line closing the
    // head follows directly. For 404 the body is "Not Found" and a newline, 10 bytes.
    void sendStatus(QTcpSocket* socket, int status, const std::string& extraHeaders = {}) {
        const std::string body = std::string(reasonPhrase(status)) + "\n";
        const std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
                                 "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\nConnection: close\r\n" + extraHeaders + "\r\n";
        socket->write(QByteArray::fromStdString(head + body));
        // Closes only after the bytes just written have gone out; `abort` would discard them.
        socket->disconnectFromHost();
    }

    void answer(const std::shared_ptr<Connection>& connection, const ModelStoreRequest& request,
                const std::optional<ModelStoreFailure>& failure) {
        QTcpSocket* socket = connection->socket;
        // Drop and status come before the method and path checks, so they apply to whatever was
        // asked. The other kinds need a servable file: a request that ends in 404 has still used
        // up its failure.
        if (failure && failure->kind == ModelStoreFailure::Kind::drop) {
            socket->abort();
            return;
        }
        if (failure && failure->kind == ModelStoreFailure::Kind::status) {
            sendStatus(socket, failure->status);
            return;
        }
        if (request.method != "GET" && request.method != "HEAD") {
            sendStatus(socket, 400);
            return;
        }
        if (!isServablePath(request.path)) {
            sendStatus(socket, 404);
            return;
        }
        const std::filesystem::path file = options.root / request.path;
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        // Checked on the open descriptor, so type and size belong to the very file that will be
        // sent. A directory can be opened read-only too, and is turned away here.
        if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            if (fd >= 0) ::close(fd);
            sendStatus(socket, 404);
            return;
        }
        // Ignores any range and builds the whole reply in memory. A full block of 4096 bytes is
        // preceded by the hexadecimal size "1000"; the zero-sized chunk marks the end.
        if (failure && failure->kind == ModelStoreFailure::Kind::chunked) {
            std::string body;
            char block[4096];
            for (ssize_t got; (got = ::read(fd, block, sizeof block)) > 0;) {
                char size[16];
                std::snprintf(size, sizeof size, "%zx\r\n", static_cast<std::size_t>(got));
                body.append(size).append(block, static_cast<std::size_t>(got)).append("\r\n");
            }
            ::close(fd);
            socket->write(QByteArray::fromStdString("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                                    "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + body + "0\r\n\r\n"));
            socket->disconnectFromHost();
            return;
        }
        // From here the connection owns the descriptor, so the returns below need not close it.
        connection->fd = fd;
        const auto size = static_cast<std::uint64_t>(info.st_size);
        const std::string tag = entityTag(file);
        std::uint64_t start = 0;
        bool partial = false;
        // For a file of 10 bytes, "bytes=4-" gives 206 with a length of 6 and "bytes 4-9/10",
        // while "bytes=10-" gives 416. An unsupported range form, or an If-Range that differs from
        // the current tag, falls back to the whole file with 200, so a client never joins parts of
        // two different states of it.
        if (request.range) {
            const auto asked = rangeStart(*request.range);
            const bool validatorHolds = !request.ifRange || *request.ifRange == tag;
            if (asked && validatorHolds) {
                if (*asked >= size) {
                    sendStatus(socket, 416, "Content-Range: bytes */" + std::to_string(size) + "\r\n");
                    return;
                }
                start = *asked;
                partial = true;
            }
        }
        std::string head = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
        head += "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\nETag: " + tag +
                "\r\nContent-Length: " + std::to_string(size - start) + "\r\nConnection: close\r\n";
        if (partial) {
            head += "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(size - 1) + "/" +
                    std::to_string(size) + "\r\n";
        }
        head += "\r\n";
        socket->write(QByteArray::fromStdString(head));
        // The head announces the length a GET would have. `remaining` is still 0, so a later
        // `pump` goes straight to the end of the body and closes the file.
        if (request.method == "HEAD") {
            socket->disconnectFromHost();
            return;
        }
        ::lseek(fd, static_cast<off_t>(start), SEEK_SET);
        connection->remaining = size - start;
        // Only truncate, stall and reset get this far. `afterBytes` counts from the start of the
        // body being sent, not of the file: with "bytes=100-" and 50, the last byte sent is byte
        // 149.
        if (failure) {
            connection->limit = failure->afterBytes;
            connection->stallAtLimit = failure->kind == ModelStoreFailure::Kind::stall;
            connection->resetAtLimit = failure->kind == ModelStoreFailure::Kind::reset;
        }
        pump(connection);
    }

    // Resets the connection (an RST, not a close) once every byte written to
    // it has reached the client: what the kernel still holds would be dropped.
    static void resetOnceSent(QTcpSocket* socket) {
        const int fd = static_cast<int>(socket->socketDescriptor());
        int queued = 0;
        // Two queues must be empty: the socket object's own and the kernel's, where SIOCOUTQ
        // counts bytes the client has not yet acknowledged. Until then it looks again every
        // millisecond; the timer is tied to the socket and ends with it.
        if (fd >= 0 && (socket->bytesToWrite() > 0 || (::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0))) {
            QTimer::singleShot(std::chrono::milliseconds(1), socket, [socket] { resetOnceSent(socket); });
            return;
        }
        if (fd >= 0) {
            // Linger switched on with a time of zero makes the close send an RST.
            const linger now{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        }
        socket->abort();
    }

    // How many body bytes may go next (at most `kChunkBytes`), or, when none
    // is left to send, the body's end: the file closed and the connection
    // closed or left stalled (0).
    std::uint64_t nextWant(Connection& connection) {
        QTcpSocket* socket = connection.socket;
        // Tested before the limit, so a limit equal to or beyond the body's length has no effect:
        // a stall after 10 bytes of a 10-byte body ends as an ordinary close.
        if (connection.remaining == 0) {
            connection.closeOut();
            ::close(connection.fd);
            connection.fd = -1;
            socket->disconnectFromHost();
            return 0;
        }
        if (connection.limit && *connection.limit == 0) {
            connection.closeOut();
            if (connection.stallAtLimit) {
                // Makes `pump` return early from now on, and lets the disconnect handler know to
                // lower the count. The file stays open until the connection's state is destroyed.
                connection.stalled = true;
                ++stalled;
            } else if (connection.resetAtLimit) {
                ::close(connection.fd);
                connection.fd = -1;
                resetOnceSent(socket);
            } else {
                // Truncate: the client sees the connection close before the announced length has
                // arrived.
                socket->disconnectFromHost();
            }
            return 0;
        }
        // Never 0 here, as both counters were found to be above it, so callers can take 0 to mean
        // the end. With 3 MiB remaining and a limit of 1.5 MiB, the steps are 1 MiB, 0.5 MiB, then
        // the end.
        std::uint64_t want = std::min<std::uint64_t>(kChunkBytes, connection.remaining);
        if (connection.limit) want = std::min(want, *connection.limit);
        return want;
    }
    // Counts `count` body bytes as sent.
    static void sent(Connection& connection, std::uint64_t count) {
        // `count` must not exceed what `nextWant` returned, or the unsigned counters would wrap
        // around.
        connection.remaining -= count;
        if (connection.limit) *connection.limit -= count;
    }

    // The body's next chunk read from the file into `into`, its size, or 0 at
    // the body's end (see nextWant) or a failed read.
    std::size_t nextChunk(Connection& connection, char* into) {
        const std::uint64_t want = nextWant(connection);
        if (want == 0) return 0;
        const ssize_t got = ::read(connection.fd, into, static_cast<std::size_t>(want));
        // A read of 0 bytes means the file has become shorter than the announced length. The reply
        // cannot be completed, so the connection is aborted rather than closed as if it were
        // whole. A short read is fine: only what was read is counted.
        if (got <= 0) {
            connection.closeOut();
            connection.socket->abort();
            return 0;
        }
        sent(connection, static_cast<std::uint64_t>(got));
        return static_cast<std::size_t>(got);
    }

    // Called by `answer`, by the socket's bytesWritten signal and by the write notifier, so it may
    // run at any stage of the connection and first checks whether there is a body to move.
    void pump(const std::shared_ptr<Connection>& connection) {
        QTcpSocket* socket = connection->socket;
        if (connection->fd < 0 || connection->stalled) return;
        // sendfile would put the file's bytes on the wire unencrypted, so a TLS body has to pass
        // through the socket object.
        if (listener->isSecure()) {
            // Keeps up to a write-ahead's worth of the body queued on the socket.
            QByteArray chunk;
            while (socket->bytesToWrite() < kWriteAhead) {
                chunk.resize(kChunkBytes);
                const std::size_t count = nextChunk(*connection, chunk.data());
                if (count == 0) return;
                socket->write(chunk.constData(), static_cast<qint64>(count));
            }
            return;
        }
        // The head, written through the socket, goes first.
        if (socket->bytesToWrite() > 0) return;
        if (connection->out < 0) {
            connection->out = ::fcntl(static_cast<int>(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
            if (connection->out < 0) {
                socket->abort();
                return;
            }
            connection->writable = std::make_unique<QSocketNotifier>(connection->out, QSocketNotifier::Write);
            // Enabled only while the kernel's send buffer is full. A socket is writable most of
            // the time, and a notifier left on would keep waking the event loop.
            connection->writable->setEnabled(false);
            QObject::connect(connection->writable.get(), &QSocketNotifier::activated, socket, [this, connection] {
                connection->writable->setEnabled(false);
                pump(connection);
            });
        }
        for (;;) {
            const std::uint64_t want = nextWant(*connection);
            if (want == 0) return;
            // From the file's own offset, which it moves on.
            const ssize_t count = ::sendfile(connection->out, connection->fd, nullptr, static_cast<std::size_t>(want));
            if (count < 0 && errno == EINTR) continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The send buffer is full; the notifier resumes the body when there is room.
                // Nothing was counted for this attempt, so the next one starts at the same file
                // offset.
                connection->writable->setEnabled(true);
                return;
            }
            // 0 means the file ended before the announced length; a negative count is an error
            // such as EPIPE from a client that hung up.
            if (count <= 0) {
                connection->closeOut();
                socket->abort();
                return;
            }
            sent(*connection, static_cast<std::uint64_t>(count));
        }
    }
};

ModelStorePeer::ModelStorePeer(Options options) : impl_(std::make_shared<Impl>()) {
    impl_->options = std::move(options);
    Impl* impl = impl_.get();
    std::string failure;
    // The callback sets up the listener on the worker thread, where its signals are to be handled.
    // It writes to the local `failure` by reference, and the check below relies on the callback
    // having finished when the worker's constructor returns.
    impl_->worker = std::make_unique<platform::QtWorkerThread>("model-store", [impl, &failure](QObject* context) {
        // sendfile has no MSG_NOSIGNAL: a client that hangs up mid-body must
        // give this thread EPIPE, not end the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        impl->listener = new PeerListener(impl->options.tls, context);
        QObject::connect(impl->listener, &QTcpServer::newConnection, context, [impl] { impl->accept(); });
        if (!impl->listener->listen(QHostAddress::LocalHost, impl->options.port)) {
            failure = impl->listener->errorString().toStdString();
            return;
        }
        // Read back from the listener, because a requested port of 0 lets the system choose one.
        impl->port = impl->listener->serverPort();
    });
    if (!failure.empty()) throw std::runtime_error("the model store peer cannot listen: " + failure);
}

ModelStorePeer::~ModelStorePeer() {
    // The listener belongs to the worker thread, so closing it is passed to `stop` as a callback
    // instead of being done here.
    impl_->worker->stop([impl = impl_.get()] {
        if (impl->listener) impl->listener->close();
    });
}

std::uint16_t ModelStorePeer::port() const { return impl_->port; }

std::string ModelStorePeer::baseURL() const {
    return std::string(impl_->options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) + "/";
}

const std::filesystem::path& ModelStorePeer::root() const { return impl_->options.root; }

// Adds to whatever is already queued, one entry per request to come; a count of 0 or less adds
// nothing.
void ModelStorePeer::failNext(ModelStoreFailure failure, int count) {
    std::lock_guard lock(impl_->mutex);
    for (int i = 0; i < count; ++i) impl_->failures.push_back(failure);
}

void ModelStorePeer::clearFailures() {
    std::lock_guard lock(impl_->mutex);
    impl_->failures.clear();
}

std::vector<ModelStoreRequest> ModelStorePeer::requests() const {
    std::lock_guard lock(impl_->mutex);
    // Returns a copy made under the lock, since the worker may append to the log at any moment.
    return impl_->recorded;
}

std::size_t ModelStorePeer::stalledConnections() const { return impl_->stalled; }

// A file of 10 bytes modified at second 1700000000 and 25 nanoseconds gets "10-1700000000.25",
// quotes included. A change of size or modification time changes the tag, which is what makes an
// older If-Range fail. Tests can call it to get the value `answer` sends.
std::string ModelStorePeer::entityTag(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return "\"missing\"";
    return "\"" + std::to_string(info.st_size) + "-" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec) + "\"";
}

}  // namespace lumora::peers
