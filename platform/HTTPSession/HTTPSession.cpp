/*
 * Runs HTTP requests for coroutines on one Qt thread per session and returns the reply in memory
 * or streams its body into a file. A request becomes an Exchange, is posted to that thread, and
 * goes through Qt or, for a streamed GET over http, to a reader thread with its own socket, which
 * queues blocks for a writer thread. Both ways share the choice of destination, the redirect rules
 * and the continuation that wakes the caller. An abort records its reason first, so the end of the
 * exchange can tell why it came. After shutdown no work is accepted.
 */
#include "HTTPSession/HTTPSession.h"
#include "HTTPSession/DownloadFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaEnum>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <thread>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <charconv>
#include <cmath>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "ConcurrencyKit/Continuation.h"
#include "FernhollowLogger/Logger.h"
#include "HTTP/MessageHead.h"
#include "TLSTrust/TLSTrust.h"
#include "MainLoop/QtWorkerThread.h"

namespace lumora::platform {

namespace ck = lumora::concurrencykit;
using http::URLError;

namespace {

const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger log("HTTPSession");
    return log;
}

// Ten redirects are followed; an eleventh fails the exchange with badServerResponse.
constexpr int kMaxRedirects = 10;

// Qt's transport errors in the URL-loading vocabulary. Aborts the session
// makes itself (cancellation, size cap, shutdown) are told apart before this.
URLError::Code urlErrorCode(QNetworkReply::NetworkError error) {
    struct Entry {
        QNetworkReply::NetworkError qt;
        URLError::Code code;
    };
    static constexpr Entry kTable[] = {
        {QNetworkReply::TimeoutError, URLError::Code::timedOut},
        // The transfer timeout aborts the reply, which reports a cancelled operation.
        {QNetworkReply::OperationCanceledError, URLError::Code::timedOut},
        {QNetworkReply::HostNotFoundError, URLError::Code::cannotFindHost},
        {QNetworkReply::ConnectionRefusedError, URLError::Code::cannotConnectToHost},
        {QNetworkReply::RemoteHostClosedError, URLError::Code::networkConnectionLost},
        {QNetworkReply::TemporaryNetworkFailureError, URLError::Code::networkConnectionLost},
        {QNetworkReply::NetworkSessionFailedError, URLError::Code::notConnectedToInternet},
        {QNetworkReply::BackgroundRequestNotAllowedError, URLError::Code::notConnectedToInternet},
        {QNetworkReply::SslHandshakeFailedError, URLError::Code::secureConnectionFailed},
        {QNetworkReply::TooManyRedirectsError, URLError::Code::badServerResponse},
        {QNetworkReply::InsecureRedirectError, URLError::Code::badServerResponse},
        {QNetworkReply::ProxyConnectionRefusedError, URLError::Code::cannotConnectToHost},
        {QNetworkReply::ProxyConnectionClosedError, URLError::Code::networkConnectionLost},
        {QNetworkReply::ProxyNotFoundError, URLError::Code::cannotFindHost},
        {QNetworkReply::ProxyTimeoutError, URLError::Code::timedOut},
        {QNetworkReply::ProxyAuthenticationRequiredError, URLError::Code::badServerResponse},
        {QNetworkReply::ProtocolUnknownError, URLError::Code::badURL},
        {QNetworkReply::ProtocolInvalidOperationError, URLError::Code::badServerResponse},
        {QNetworkReply::ProtocolFailure, URLError::Code::cannotParseResponse},
        {QNetworkReply::UnknownNetworkError, URLError::Code::unknown},
        {QNetworkReply::UnknownProxyError, URLError::Code::cannotConnectToHost},
    };
    for (const Entry& entry : kTable) {
        if (entry.qt == error) return entry.code;
    }
    return URLError::Code::unknown;
}

std::string errorName(QNetworkReply::NetworkError error) {
    // valueToKey gives null for a value the enum does not have, and a std::string must not be
    // built from null.
    const char* key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return key ? key : "UnknownNetworkError";
}

// Whether `text` may stand as a method or header name. Spaces, colons and control characters are
// not among the accepted ones, so a name cannot end its line early or run into its value. The
// empty check is needed because all_of is true for an empty range.
bool isToken(const std::string& text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.' || c == '!' || c == '#' || c == '$' || c == '%' || c == '&' || c == '\'' || c == '*' ||
               c == '+' || c == '^' || c == '`' || c == '|' || c == '~';
    });
}

// A line break in a value would begin a new header line; this matters above all to the plain
// reader, which writes the request head as text itself.
bool isHeaderValue(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// The port falls back to the scheme's default, so under http a host without a port and the same
// host with port 80 are one origin.
bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() &&
           a.port(a.scheme() == "https" ? 443 : 80) == b.port(b.scheme() == "https" ? 443 : 80);
}

// A jar that never keeps or hands out a cookie.
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// Why the session itself ended an exchange. Set before reply->abort(), as finished() reads the
// reason to tell a cancel from a transfer time-out: Qt reports both as a cancelled operation.
enum class AbortReason { none, cancelled, tooLarge, shutdown, restart, writeFailed, resourceTimeout };

// Size of Qt's read buffer, of one read from it, and of the plain reader's blocks. It is a
// multiple of kDirectAlign, so a full block that starts at an aligned offset can be written
// directly.
constexpr qint64 kReadBufferBytes = 1024 * 1024;
// The file offsets, lengths and addresses of direct writes are multiples of this.
constexpr std::size_t kDirectAlign = DownloadFile::kDirectAlign;
// The longest a plain download holds received bytes back from the file.
constexpr std::chrono::milliseconds kHandOverAfter{50};

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A URLError of `code` with the system error as its nested cause.
std::exception_ptr fileError(URLError::Code code, int error, const char* what) {
    try {
        throw std::system_error(error, std::generic_category(), what);
    } catch (...) {
        // throw_with_nested attaches the exception being handled, so it has to run inside the
        // catch of the system error.
        try {
            std::throw_with_nested(URLError(code, what));
        } catch (...) {
            return std::current_exception();
        }
    }
}

// The first byte position of "bytes A-B/C", or none.
std::optional<std::uint64_t> contentRangeStart(std::string_view text, std::int64_t* total) {
    // For "bytes 1000-1999/5000" the result is 1000 and `total` becomes 5000. With "*" in place of
    // the length `total` is left as it was, so the caller presets it to -1. The end position is
    // not read.
    if (!text.starts_with("bytes ")) return std::nullopt;
    const char* begin = text.data() + 6;
    const char* end = text.data() + text.size();
    std::uint64_t start = 0;
    const auto [next, error] = std::from_chars(begin, end, start);
    if (error != std::errc() || next == begin || next == end || *next != '-') return std::nullopt;
    if (const char* slash = std::find(next, end, '/'); slash != end) {
        std::int64_t size = -1;
        const auto [last, sizeError] = std::from_chars(slash + 1, end, size);
        if (sizeError == std::errc() && last == end) *total = size;
    }
    return start;
}

http::HTTPURLResponse responseOf(QNetworkReply* reply, int status) {
    http::HTTPURLResponse response;
    response.statusCode = status;
    // Redirects are followed by hand, one reply a leg, so this is the URL of the leg that
    // answered, not the one first asked for.
    response.url = reply->url().toString(QUrl::FullyEncoded).toStdString();
    for (const auto& [name, value] : reply->rawHeaderPairs()) response.headers.add(name.toStdString(), value.toStdString());
    return response;
}

// Where a streamed reply body goes. One thread at a time: the session's, or
// the plain reader's while it runs.
struct FileSink {
    FileDownload target;
    // `undecided` until the reply head is read, and set back to that for the next leg of a
    // redirect.
    enum class Mode { undecided, discard, write } mode = Mode::undecided;
    DownloadFile out;
    // Length of the whole file once complete, resumed bytes included; -1 when the reply does not
    // tell.
    std::int64_t expected = -1;
    // The kept bytes do not fit the reply. The file is left as it is and the caller is told
    // through FileDownloadResult; no second request is made here.
    bool restartNeeded = false;
    std::exception_ptr error;

    std::uint64_t fileBytes() const { return out.size(); }
    void closeFile() { out.close(); }

    enum class Decision { discard, write, restart, failed };
    // Chooses, from the reply head, where the body goes, and opens the file
    // for `write`. `bodyBytes` is the Content-Length, -1 when absent.
    Decision decide(int status, bool redirect, std::int64_t bodyBytes, std::string_view contentRange) {
        if (redirect) {
            mode = Mode::discard;
            return Decision::discard;
        }
        std::uint64_t keep = 0;
        // A 206 must begin just at resumeOffset. With 1000 there, "bytes 1000-1999/5000" keeps
        // 1000 bytes and expects 5000; with an unknown total and a Content-Length of 1000 it
        // expects 2000. Another start would leave a gap or an overlap, so it asks for a restart.
        if (status == 206) {
            std::int64_t total = -1;
            const auto start = contentRangeStart(contentRange, &total);
            if (!start || *start != target.resumeOffset) {
                restartNeeded = true;
            } else {
                keep = *start;
                expected = total >= 0 ? total : (bodyBytes >= 0 ? static_cast<std::int64_t>(keep) + bodyBytes : -1);
            }
        } else if (status == 416 && target.resumeOffset > 0) {
            // 416 refuses the range asked for, so there is nothing to append to the kept bytes.
            restartNeeded = true;
        } else {
            // For other statuses `keep` stays 0, so a 200 to a resumed request replaces the
            // earlier bytes.
            expected = bodyBytes;
        }
        // Returns before open(), which would cut or replace the file.
        if (restartNeeded) return Decision::restart;
        if (const int failure = out.open(target.file, keep); failure != 0) {
            error = fileError(URLError::Code::cannotCreateFile, failure, "cannot open the download file");
            return Decision::failed;
        }
        mode = Mode::write;
        return Decision::write;
    }

    // Appends body bytes (dropped unless writing). False, with `error` set, when the write failed.
    bool write(const char* data, std::size_t count) {
        if (mode != Mode::write) return true;
        if (const int failure = out.write(data, count); failure != 0) {
            error = fileError(URLError::Code::cannotWriteToFile, failure, "cannot write the download file");
            return false;
        }
        return true;
    }
};

struct PlainTransfer;

// One request on its way, redirects included.
struct Exchange {
    // Any thread, under `mutex`.
    std::mutex mutex;
    // Set by a cancel and read before the exchange starts, for a cancel that comes before there is
    // a continuation or a reply to act on.
    bool cancelled = false;
    std::optional<ck::Continuation<http::NetworkResult>> continuation;

    // The session's thread only.
    http::URLRequest request;
    // The current leg's reply; null between legs and while the plain reader has the exchange.
    QPointer<QNetworkReply> reply;
    QByteArray body;
    int redirects = 0;
    AbortReason abortReason = AbortReason::none;
    std::unique_ptr<FileSink> sink;  // streamed exchanges only
    std::unique_ptr<QTimer> resourceTimer;
    std::shared_ptr<PlainTransfer> plain;  // while the plain reader has the exchange
    // Keeps start() from choosing the plain reader again, which would hand the exchange back and
    // forth without end.
    bool plainRefused = false;             // the plain reader handed it to Qt

    void resume(http::NetworkResult result) {
        std::unique_lock lock(mutex);
        // Copied under the lock and resumed outside it, so that code run by the resumption, a
        // cancel for one, can take this mutex.
        auto target = continuation;
        lock.unlock();
        if (target) target->resume(std::move(result));
    }
    template <class E>
    void fail(E error) {
        std::unique_lock lock(mutex);
        auto target = continuation;
        lock.unlock();
        if (target) target->resumeThrowing(std::move(error));
    }

    // Chooses, from the reply head, where the body goes. False when the
    // exchange was aborted for it.
    bool decide(QNetworkReply* reply) {
        FileSink& file = *sink;
        if (file.mode != FileSink::Mode::undecided) return true;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status <= 0) return true;  // no head yet
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        switch (file.decide(status, isRedirectStatus(status) && !reply->rawHeader("Location").isEmpty(),
                            length.isValid() ? length.toLongLong() : -1, reply->rawHeader("Content-Range").trimmed().toStdString())) {
            case FileSink::Decision::discard: return true;
            case FileSink::Decision::restart: abortReason = AbortReason::restart; break;
            case FileSink::Decision::failed: abortReason = AbortReason::writeFailed; break;
            case FileSink::Decision::write:
                // Called once the file is open and before the leg's first byte is written, on the
                // session's thread.
                if (file.target.onResponse) file.target.onResponse(responseOf(reply, status));
                return true;
        }
        // The reason is set by now, as finished() reads it to learn why the reply ended.
        reply->abort();
        return false;
    }

    // Moves what the reply holds into the file. False when a write failed.
    bool drain(QNetworkReply* reply) {
        // Decides first, as write() drops bytes while the mode is undecided.
        if (!decide(reply)) return false;
        FileSink& file = *sink;
        bool wrote = false;
        while (reply->bytesAvailable() > 0) {
            // Whole buffered blocks come back shared, not copied: the body is
            // copied only from the socket and into the file.
            const QByteArray block = reply->read(kReadBufferBytes);
            if (block.isEmpty()) break;
            if (!file.write(block.constData(), static_cast<std::size_t>(block.size()))) {
                abortReason = AbortReason::writeFailed;
                reply->abort();
                return false;
            }
            wrote = wrote || file.mode == FileSink::Mode::write;
        }
        // One report for the whole drain, not one a block, and none for a discarded body.
        if (wrote && file.target.progress) file.target.progress(file.fileBytes(), file.expected);
        return true;
    }
};

// `notFollowed` makes the 3xx reply itself the answer; `tooMany` fails the exchange.
enum class RedirectStep { notFollowed, tooMany, follow };

// Whether the reply `from` gave is a redirect to follow; when it is, the
// request becomes its next leg's.
RedirectStep redirectStep(Exchange& exchange, const QUrl& from, const QByteArray& location, int statusCode) {
    if (!isRedirectStatus(statusCode) || location.isEmpty()) return RedirectStep::notFollowed;
    // Location may be relative, so it is resolved against the leg's own URL.
    const QUrl to = from.resolved(QUrl(QString::fromUtf8(location), QUrl::StrictMode));
    if (!to.isValid() || to.host().isEmpty() || (to.scheme() != "http" && to.scheme() != "https")) return RedirectStep::notFollowed;
    if (from.scheme() == "https" && to.scheme() == "http") {
        logger().warning([] { return std::string("redirect from https to http not followed"); });
        return RedirectStep::notFollowed;
    }
    if (exchange.redirects >= kMaxRedirects) return RedirectStep::tooMany;
    http::URLRequest& request = exchange.request;
    if (!sameOrigin(from, to)) {
        if (request.redirectPolicy == http::URLRequest::RedirectPolicy::sameOrigin) {
            logger().debug([] { return std::string("redirect to another origin not followed"); });
            return RedirectStep::notFollowed;
        }
        // Credentials meant for the first origin must not reach another. They are taken out of the
        // request itself, so they stay gone for later legs, even one that leads back.
        request.headers.remove("Authorization");
        request.headers.remove("Cookie");
    }
    // The next leg of a 303, or of a 301 or 302 to a POST, is a GET without a body (a HEAD stays a
    // HEAD), and a Content-Type would describe a body that is gone. 307 and 308 pass by with
    // method and body intact.
    if (statusCode == 303 || ((statusCode == 301 || statusCode == 302) && request.httpMethod == "POST")) {
        if (request.httpMethod != "HEAD") request.httpMethod = "GET";
        request.body.reset();
        request.headers.remove("Content-Type");
    }
    // Reached once the redirect is accepted; the refusals above return before they change
    // anything, so the request stays as it was sent.
    request.url = to.toString(QUrl::FullyEncoded).toStdString();
    ++exchange.redirects;
    return RedirectStep::follow;
}

}  // namespace

// The session's working half, shared by the session object and the tasks it handed out. Network
// objects and `open` belong to the worker's thread, and other threads get there through post().
// Posted jobs hold it weakly, so a queued job does not keep a dropped session alive.
struct HTTPSession::Impl : std::enable_shared_from_this<HTTPSession::Impl> {
    explicit Impl(HTTPSessionOptions o)
        : options(std::move(o)), tls(clientTLSConfiguration(options.additionalCACertificatesPEM)) {}

    // Has to stay declared before `tls`, whose initializer reads the certificates from it.
    HTTPSessionOptions options;
    const QSslConfiguration tls;
    std::unique_ptr<QtWorkerThread> worker;
    QObject* context = nullptr;                // lives on `thread`
    QNetworkAccessManager* network = nullptr;  // created and deleted on `thread`
    // Holds exchanges in flight, so that shutdown can find and abort them.
    std::set<std::shared_ptr<Exchange>> open;  // the session's thread only

    std::mutex mutex;
    bool stopped = false;

    // Runs `job` on the session's thread; false once the session is shut down.
    template <class F>
    bool post(F job) {
        // Held across invokeMethod: shutdown() sets `stopped` under the same lock before it ends
        // the thread, so `context` is still alive whenever this check passes.
        std::lock_guard lock(mutex);
        if (stopped) return false;
        QMetaObject::invokeMethod(
            context,
            [weak = weak_from_this(), job = std::move(job)]() mutable {
                if (auto self = weak.lock()) job(*self);
            },
            Qt::QueuedConnection);
        return true;
    }

    // Sends one leg on the session's thread: the first one, the next after a redirect, or one the
    // plain reader gave back. Input is checked again on each call, since a redirect rewrites the
    // request.
    void start(const std::shared_ptr<Exchange>& exchange) {
        {
            std::lock_guard lock(exchange->mutex);
            if (exchange->cancelled) return;
        }
        // stopOnThread() clears it, so a start that comes later fails here instead of using a
        // deleted manager.
        if (!network) {
            exchange->fail(URLError(URLError::Code::cancelled, "the session is shut down"));
            return;
        }
        const http::URLRequest& request = exchange->request;
        const QUrl url(QString::fromStdString(request.url.value_or("")), QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty() || (url.scheme() != "http" && url.scheme() != "https")) {
            exchange->fail(URLError(URLError::Code::badURL));
            return;
        }
        if (!isToken(request.httpMethod)) {
            exchange->fail(URLError(URLError::Code::badURL, "invalid method"));
            return;
        }
        // Checked here for both ways at once, since the plain reader copies names and values into
        // its request as they are.
        for (const auto& header : request.headers) {
            if (!isToken(header.name) || !isHeaderValue(header.value)) {
                exchange->fail(URLError(URLError::Code::badURL, "invalid header"));
                return;
            }
        }
        // A streamed GET over http without a body goes to the plain reader unless that has refused
        // this exchange before. The rest, https above all, is Qt's.
        if (exchange->sink && !exchange->plainRefused && url.scheme() == "http" && request.httpMethod == "GET" && !request.body) {
            startPlain(exchange);
            return;
        }
        QNetworkRequest networkRequest(url);
        for (const auto& header : request.headers) {
            networkRequest.setRawHeader(QByteArray::fromStdString(header.name), QByteArray::fromStdString(header.value));
        }
        // Zero, a negative, NaN or infinity means 60 seconds. The upper clamp of 2,000,000,000 ms
        // stays below the largest int, 2,147,483,647. Qt counts this time from the last progress,
        // so it limits a stall and not the whole transfer.
        double seconds = request.timeoutInterval;
        if (!std::isfinite(seconds) || seconds <= 0) seconds = 60;
        networkRequest.setTransferTimeout(static_cast<int>(std::clamp(seconds * 1000.0, 1.0, 2'000'000'000.0)));
        // Redirects stay with redirectStep(), which strips credentials and counts legs; Qt
        // following them itself would pass that by.
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        if (url.scheme() == "https") networkRequest.setSslConfiguration(tls);

        const QByteArray method = QByteArray::fromStdString(request.httpMethod);
        QNetworkReply* reply = nullptr;
        // The presence of a body decides before the method does, so a GET that has one is sent
        // with it.
        if (request.body) {
            const QByteArray data(reinterpret_cast<const char*>(request.body->data()),
                                  static_cast<qsizetype>(request.body->size()));
            reply = network->sendCustomRequest(networkRequest, method, data);
        } else if (method == "GET") {
            reply = network->get(networkRequest);
        } else {
            reply = network->sendCustomRequest(networkRequest, method);
        }
        exchange->reply = reply;
        // An earlier leg's body must not be left in front of this one's.
        exchange->body.clear();
        open.insert(exchange);
        // The connection holds the exchange, but the session weakly: a reply must not keep its
        // session from being destroyed.
        QObject::connect(reply, &QNetworkReply::finished, context, [weak = weak_from_this(), exchange, reply] {
            if (auto self = weak.lock()) self->finished(exchange, reply);
        });

        if (exchange->sink) {
            exchange->sink->mode = FileSink::Mode::undecided;
            // With the buffer full, Qt stops reading from the socket, so a slow disk slows the
            // sender instead of filling memory.
            reply->setReadBufferSize(kReadBufferBytes);
            QObject::connect(reply, &QNetworkReply::metaDataChanged, context, [exchange, reply] { exchange->decide(reply); });
            QObject::connect(reply, &QNetworkReply::readyRead, context, [exchange, reply] { exchange->drain(reply); });
            const double limit = exchange->sink->target.resourceTimeout;
            // Made on the first leg and left alone on later ones, so the limit covers redirects
            // too, while the transfer time-out starts anew with each leg.
            if (std::isfinite(limit) && limit > 0 && !exchange->resourceTimer) {
                exchange->resourceTimer = std::make_unique<QTimer>();
                exchange->resourceTimer->setSingleShot(true);
                QObject::connect(exchange->resourceTimer.get(), &QTimer::timeout, context, [weak = weak_from_this(), exchange] {
                    if (auto self = weak.lock()) self->abort(exchange, AbortReason::resourceTimeout);
                });
                exchange->resourceTimer->start(static_cast<int>(std::clamp(limit * 1000.0, 1.0, 2'000'000'000.0)));
            }
            // The size cap below is for bodies kept in memory and does not apply to files.
            return;
        }

        const std::size_t cap = options.maxReplyBytes;
        QObject::connect(reply, &QNetworkReply::metaDataChanged, context, [exchange, reply, cap] {
            // Refuses by the announced length before the body arrives; the count in readyRead
            // covers replies that announce none.
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toULongLong() > cap) {
                exchange->abortReason = AbortReason::tooLarge;
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::readyRead, context, [exchange, reply, cap] {
            exchange->body += reply->readAll();
            if (static_cast<std::size_t>(exchange->body.size()) > cap) {
                exchange->abortReason = AbortReason::tooLarge;
                reply->abort();
            }
        });
    }

    // Ends one leg, whether it succeeded, failed or was aborted: settles the file, then the
    // session's own reasons, then transport errors, a short body and redirects, and what is left
    // is the answer. The order matters, as an aborted reply looks like a Qt time-out and a cut-off
    // one still has a status.
    void finished(const std::shared_ptr<Exchange>& exchange, QNetworkReply* reply) {
        open.erase(exchange);
        // This runs inside the reply's own signal, so it cannot be deleted on the spot, and the
        // code below still reads it.
        reply->deleteLater();
        exchange->reply = nullptr;
        // On a redirect the timer runs on, as it limits the legs together.
        const bool lastLeg = exchange->abortReason != AbortReason::none ||
                             !isRedirectStatus(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
        if (lastLeg) exchange->resourceTimer.reset();
        if (exchange->sink) {
            FileSink& file = *exchange->sink;
            // Takes what readyRead has not delivered. It may itself set a reason (restart or
            // writeFailed), which is why the checks below come after it.
            if (exchange->abortReason == AbortReason::none) exchange->drain(reply);
            // Closed before the caller is resumed, which may open or move the file at once.
            file.closeFile();
            if (exchange->abortReason == AbortReason::writeFailed) {
                logger().warning([] { return std::string("download stopped: the file cannot be written"); });
                exchange->resourceTimer.reset();
                std::unique_lock lock(exchange->mutex);
                auto target = exchange->continuation;
                lock.unlock();
                if (target) target->resumeThrowing(file.error);
                return;
            }
            if (exchange->abortReason == AbortReason::restart) {
                exchange->abortReason = AbortReason::none;
                // A restart is an answer and no error: the caller gets the status without a body
                // and finds restartNeeded set.
                exchange->resume({responseOf(reply, reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()), {}});
                return;
            }
        }
        switch (exchange->abortReason) {
            case AbortReason::cancelled: exchange->fail(ck::CancellationError()); return;
            case AbortReason::shutdown: exchange->fail(URLError(URLError::Code::cancelled, "the session is shut down")); return;
            case AbortReason::tooLarge:
                logger().warning([] { return std::string("reply refused: larger than the session accepts"); });
                exchange->fail(URLError(URLError::Code::dataLengthExceedsMaximum));
                return;
            case AbortReason::resourceTimeout: exchange->fail(URLError(URLError::Code::timedOut, "the transfer took too long")); return;
            case AbortReason::restart:
            case AbortReason::writeFailed:
            case AbortReason::none: break;
        }
        // Bytes that came with the end of the reply may not have passed through readyRead, so the
        // cap is checked again.
        if (reply->bytesAvailable() > 0) exchange->body += reply->readAll();
        if (static_cast<std::size_t>(exchange->body.size()) > options.maxReplyBytes) {
            exchange->fail(URLError(URLError::Code::dataLengthExceedsMaximum));
            return;
        }

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status means no head arrived, so the transport error is the result. An HTTP error
        // such as 404 has a status and is handed to the caller as a response.
        if (!status.isValid() || status.toInt() <= 0) {
            const QNetworkReply::NetworkError error = reply->error();
            if (error == QNetworkReply::NoError) {
                exchange->fail(URLError(URLError::Code::cannotParseResponse));
                return;
            }
            URLError::Code code = urlErrorCode(error);
            // A server that hangs up before the TLS handshake is done (a plain
            // HTTP server behind an https URL, a TLS stack refusing ours) never
            // gave a secure connection; a drop after the handshake stays a lost connection.
            if (code == URLError::Code::networkConnectionLost && reply->url().scheme() == "https" &&
                reply->sslConfiguration().sessionCipher().isNull()) {
                code = URLError::Code::secureConnectionFailed;
            }
            logger().debug([&] { return "exchange failed: " + errorName(error) + " (" + std::to_string(static_cast<int>(code)) + ")"; });
            exchange->fail(URLError(code, errorName(error)));
            return;
        }

        const int statusCode = status.toInt();
        // A body cut short after the head (time-out, lost connection) is no
        // answer, kept in memory or streamed: Qt reports it with the status.
        if (reply->error() != QNetworkReply::NoError && !isRedirectStatus(statusCode) &&
            reply->error() < QNetworkReply::ContentAccessDenied) {
            // Qt also reports statuses such as 404 as errors, numbered from ContentAccessDenied
            // up; the comparison leaves those out and catches connection and proxy failures.
            const URLError::Code code = urlErrorCode(reply->error());
            logger().debug([&] { return "reply cut short: " + errorName(reply->error()); });
            exchange->fail(URLError(code, errorName(reply->error())));
            return;
        }
        // Counted on the file, not on this reply: after resuming at 1000 with a total of 5000, the
        // file must hold 5000. A body of unknown length has `expected` at -1 and passes.
        if (exchange->sink && exchange->sink->mode == FileSink::Mode::write && exchange->sink->expected >= 0 &&
            exchange->sink->fileBytes() != static_cast<std::uint64_t>(exchange->sink->expected)) {
            logger().debug([] { return std::string("download cut short: the body ended early"); });
            exchange->fail(URLError(URLError::Code::networkConnectionLost, "the body ended early"));
            return;
        }
        // True also when the redirect limit was reached, as the exchange has then been failed
        // already.
        if (followRedirect(exchange, reply, statusCode)) return;

        http::HTTPURLResponse response = responseOf(reply, statusCode);
        exchange->resume({std::move(response),
                          std::vector<std::uint8_t>(exchange->body.begin(), exchange->body.end())});
    }

    // Starts the next leg of a redirect; false when the 3xx reply is the answer.
    bool followRedirect(const std::shared_ptr<Exchange>& exchange, QNetworkReply* reply, int statusCode) {
        switch (redirectStep(*exchange, reply->url(), reply->rawHeader("Location"), statusCode)) {
            case RedirectStep::notFollowed: return false;
            case RedirectStep::tooMany: exchange->fail(URLError(URLError::Code::badServerResponse, "too many redirects")); return true;
            case RedirectStep::follow: start(exchange); return true;
        }
        return false;
    }

    void startPlain(const std::shared_ptr<Exchange>& exchange);

    void abort(const std::shared_ptr<Exchange>& exchange, AbortReason reason);
    void abortQt(const std::shared_ptr<Exchange>& exchange, AbortReason reason) {
        // The first reason stays, and without a reply (not yet started, or already finished) there
        // is nothing to abort.
        if (exchange->reply && exchange->abortReason == AbortReason::none) {
            exchange->abortReason = reason;
            exchange->reply->abort();
        }
    }

    // The session's thread: the last job before its loop ends.
    void stopOnThread() {
        // A copy, as aborting can run finished(), which erases from `open` while this loop walks
        // it.
        const auto exchanges = open;
        for (const auto& exchange : exchanges) abort(exchange, AbortReason::shutdown);
        open.clear();
        if (network) network->deleteLater();
        network = nullptr;
    }

    void shutdown() {
        {
            // The lock is let go before the worker is stopped: from here post() answers false, and
            // a thread calling it need not wait for the loop to end.
            std::lock_guard lock(mutex);
            if (stopped) return;
            stopped = true;
        }
        // `context` dies with the thread.
        worker->stop([this] { stopOnThread(); });
        context = nullptr;
    }
};

namespace {

// Whether the plain reader's exchange was stopped from outside.
struct Stopped {
    // Thrown to unwind from whatever call the reader is in; run() turns it into the caller's
    // error.
    AbortReason reason;
};

// The body should go to Qt: a framing the plain reader does not read.
struct HandToQt {};

// A receive block mapped for one transfer and unmapped after it. From the
// allocator, blocks this size come from the arena of the thread that reads,
// whose top it keeps once they are freed: every thread that ever downloaded
// would hold its blocks' pages for the rest of the run.
class MappedBlock {
public:
    // mmap gives a page-aligned address, which suits direct writes, whose source has to be aligned
    // too. Pages take real memory once they are first written.
    explicit MappedBlock(std::size_t size) : size_(size) {
        void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<char*>(at);
    }
    // The source is left with null, which its destructor skips, so a mapping is released once.
    MappedBlock(MappedBlock&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    MappedBlock& operator=(MappedBlock&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }
    MappedBlock(const MappedBlock&) = delete;
    MappedBlock& operator=(const MappedBlock&) = delete;
    ~MappedBlock() {
        if (data_) ::munmap(data_, size_);
    }
    char* data() { return data_; }
    std::size_t size() const { return size_; }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Writes a body into its file on a thread of its own, so that the socket is
// read on while the disk takes what came before (a writer held up by the
// page cache's write-back no longer holds the sender up too).
class BodyWriter {
public:
    // Four blocks circulate: take() gives a free one to the reader, put() queues it, run() writes
    // it and gives it back. With none free the reader waits, which limits a download's blocks to 4
    // MiB and lets a full socket slow the sender down. The thread starts last, once the blocks are
    // there.
    explicit BodyWriter(FileSink& file) : file_(file) {
        for (std::size_t i = 0; i < kBlocks; ++i) free_.emplace_back(static_cast<std::size_t>(kReadBufferBytes));
        thread_ = std::thread([this] { run(); });
    }
    // Joins, so the thread cannot outlive the sink it refers to. finish() may have run before;
    // joinable() lets the second call pass.
    ~BodyWriter() { finish(); }
    BodyWriter(const BodyWriter&) = delete;
    BodyWriter& operator=(const BodyWriter&) = delete;

    // A block to receive into, once one is free; none once a write failed.
    std::optional<MappedBlock> take() {
        std::unique_lock lock(mutex_);
        // A failure also ends the wait, because the writer has stopped by then and would free no
        // more blocks.
        changed_.wait(lock, [&] { return failed_ || !free_.empty(); });
        if (failed_) return std::nullopt;
        MappedBlock block = std::move(free_.back());
        free_.pop_back();
        return block;
    }
    // Queues the first `count` bytes of `block` for the file.
    void put(MappedBlock block, std::size_t count) {
        std::lock_guard lock(mutex_);
        filled_.push_back({std::move(block), count});
        changed_.notify_all();
    }
    // Waits until what was queued is written; false when a write failed
    // (the sink holds the error).
    bool finish() {
        {
            // The queue is still written out first, since run() leaves when it is empty and not as
            // soon as `ending_` is set.
            std::lock_guard lock(mutex_);
            ending_ = true;
            changed_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
        // Read without the lock, as the join has ended the thread that sets it.
        return !failed_;
    }

private:
    // At least two are needed: the reader takes a second block while it still holds the first, to
    // move the unaligned tail over.
    static constexpr std::size_t kBlocks = 4;

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return ending_ || !filled_.empty(); });
            if (filled_.empty()) return;
            auto [block, count] = std::move(filled_.front());
            filled_.pop_front();
            // Unlocked while writing, so that the reader can go on taking and queuing blocks. The
            // sink belongs to this thread meanwhile.
            lock.unlock();
            const bool ok = file_.write(block.data(), count);
            if (ok && count > 0 && file_.target.progress) file_.target.progress(file_.fileBytes(), file_.expected);
            lock.lock();
            free_.push_back(std::move(block));
            if (!ok) {
                failed_ = true;
                // Writing what is still queued would leave a gap where the failed block belongs.
                filled_.clear();
            }
            changed_.notify_all();
            if (failed_) return;
        }
    }

    FileSink& file_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<MappedBlock> free_;
    std::deque<std::pair<MappedBlock, std::size_t>> filled_;
    bool ending_ = false;
    bool failed_ = false;
    std::thread thread_;
};

// A download over plain HTTP, read on a thread of its own straight into the
// file. Qt's reply hands a body over between its threads in pieces of a few
// kilobytes, each an event-loop hop, which holds a large transfer to a small
// share of what the socket carries. Bodies sent chunked (or with any other
// transfer coding) go back to Qt, as does a redirect to https.
struct PlainTransfer : std::enable_shared_from_this<PlainTransfer> {
    std::shared_ptr<Exchange> exchange;
    // Weak, so that a running download does not keep its session alive.
    std::weak_ptr<HTTPSession::Impl> session;
    // Lets stop() interrupt a poll. It is never read, so once signalled it stays ready for later
    // polls.
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::atomic<AbortReason> stopReason{AbortReason::none};
    int fd = -1;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    std::vector<char> buffer;  // for the head; the body has the writer's blocks

    // `wake` is closed here and not at the end of run(), as stop() may still be called through the
    // exchange in between.
    ~PlainTransfer() {
        closeSocket();
        if (wake >= 0) ::close(wake);
    }
    void closeSocket() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    // Any thread.
    void stop(AbortReason reason) {
        AbortReason none = AbortReason::none;
        // The first reason wins and signals once. It is stored before the wake-up, so a poll that
        // returns for it finds it set.
        if (!stopReason.compare_exchange_strong(none, reason)) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto ignored = ::write(wake, &one, sizeof one);
    }

    void throwIfStopped() const {
        if (const AbortReason reason = stopReason.load(std::memory_order_relaxed); reason != AbortReason::none) throw Stopped{reason};
    }

    // Waits until `fd` is ready for `events`, at most the idle time-out; false
    // when `until` came first.
    bool waitFor(short events, std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max()) const {
        double idle = exchange->request.timeoutInterval;
        if (!std::isfinite(idle) || idle <= 0) idle = 60;
        const auto now = std::chrono::steady_clock::now();
        const auto idleEnd = now + std::chrono::milliseconds(static_cast<std::int64_t>(std::clamp(idle * 1000.0, 1.0, 2'000'000'000.0)));
        // The nearest of three ends. Reaching `until` is the normal case and returns false; the
        // other two are failures and throw below.
        const auto end = std::min({idleEnd, deadline, until});
        pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
        for (;;) {
            throwIfStopped();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0) break;
            // One millisecond more, as the cast rounds down: with 49.6 ms left poll gets 50, not
            // 49, and does not wake before the end.
            const int ready = ::poll(fds, 2, static_cast<int>(std::min<std::int64_t>(left + 1, 2'000'000'000)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) throw URLError(URLError::Code::unknown, "poll failed");
            if (fds[1].revents) throwIfStopped();
            // Errors and hang-ups count as well; the next socket call then reports them.
            if (fds[0].revents) return true;
        }
        const auto stopped = std::chrono::steady_clock::now();
        if (stopped >= deadline) throw URLError(URLError::Code::timedOut, "the transfer took too long");
        // The same text as Qt's own transfer time-out yields through errorName().
        if (stopped >= idleEnd) throw URLError(URLError::Code::timedOut, "OperationCanceledError");
        return false;
    }

    // Up to `count` bytes, as many as the socket holds; 0 at the end of the
    // stream, none when it holds none yet.
    std::optional<std::size_t> receiveNow(char* data, std::size_t count) {
        for (;;) {
            throwIfStopped();
            // A fast sender may keep the socket readable, so that waitFor(), which also checks the
            // limit, is not reached for a long time.
            if (std::chrono::steady_clock::now() >= deadline) throw URLError(URLError::Code::timedOut, "the transfer took too long");
            const ssize_t got = ::recv(fd, data, count, 0);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
            throw URLError(URLError::Code::networkConnectionLost, "RemoteHostClosedError");
        }
    }

    // Up to `count` bytes; 0 at the end of the stream.
    std::size_t receive(char* data, std::size_t count) {
        for (;;) {
            if (const auto got = receiveNow(data, count)) return *got;
            waitFor(POLLIN);
        }
    }

    void sendAll(std::string_view bytes) {
        while (!bytes.empty()) {
            throwIfStopped();
            // MSG_NOSIGNAL turns a closed connection into an error return; a SIGPIPE would end the
            // process by default.
            const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(sent));
            } else if (sent < 0 && errno == EINTR) {
                continue;
            } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                waitFor(POLLOUT);
            } else {
                throw URLError(URLError::Code::networkConnectionLost, "RemoteHostClosedError");
            }
        }
    }

    void connectTo(const QUrl& url) {
        const std::string host = url.host(QUrl::FullyEncoded).toStdString();
        const std::string port = std::to_string(url.port(80));
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
            throw URLError(URLError::Code::cannotFindHost, "HostNotFoundError");
        }
        // Frees the list however the function is left, waitFor() throwing included.
        const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
        for (const addrinfo* address = found; address; address = address->ai_next) {
            fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
            if (fd < 0) continue;
            int error = ::connect(fd, address->ai_addr, address->ai_addrlen) == 0 ? 0 : errno;
            if (error == EINPROGRESS) {
                // A non-blocking connect reports its outcome later: writable means it has ended,
                // and SO_ERROR tells whether it succeeded.
                waitFor(POLLOUT);
                socklen_t length = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
            }
            if (error == 0) return;
            closeSocket();
        }
        throw URLError(URLError::Code::cannotConnectToHost, "ConnectionRefusedError");
    }

    // One leg: true when the exchange has its answer, false when the request
    // now names the next leg.
    bool leg() {
        const http::URLRequest& request = exchange->request;
        const QUrl url(QString::fromStdString(request.url.value_or("")), QUrl::StrictMode);
        // A redirect may have led to https, which this reader does not speak.
        if (url.scheme() != "http") throw HandToQt{};
        connectTo(url);

        // Brackets go back on an IPv6 host, which QUrl returns bare, and a port other than 80 is
        // named, so such a host on port 8080 becomes "[host]:8080".
        std::string hostField = url.host(QUrl::FullyEncoded).toStdString();
        if (hostField.find(':') != std::string::npos) hostField = "[" + hostField + "]";
        if (url.port(80) != 80) hostField += ":" + std::to_string(url.port());
        QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
        if (target.isEmpty()) target = "/";
        if (url.hasQuery()) target += "?" + url.query(QUrl::FullyEncoded).toUtf8();
        std::string head = "GET " + target.toStdString() + " HTTP/1.1\r\nHost: " + hostField + "\r\n";
        for (const auto& header : request.headers) {
            // Both are written by this function, and a second Host would make the request invalid.
            if (http::headerNameEquals(header.name, "Host") || http::headerNameEquals(header.name, "Connection")) continue;
            head += header.name + ": " + header.value + "\r\n";
        }
        // Asks the server to close after the reply, which ends a body without Content-Length and
        // matches the use of one socket a leg.
        head += "Connection: close\r\n\r\n";
        sendAll(head);

        // The head, after any interim (1xx) ones.
        std::string received;
        std::optional<http::Head> reply;
        int status = 0;
        for (;;) {
            if (const auto end = http::headEnd(received)) {
                // `end` lies past the blank line. parseHead gets the head without its last two
                // bytes, while the erase takes the whole head, so `received` then begins with the
                // body or the next head.
                reply = http::parseHead(std::string_view(received).substr(0, *end - 2));
                const auto code = reply ? http::statusCode(*reply) : std::nullopt;
                if (!code) throw URLError(URLError::Code::cannotParseResponse, "ProtocolFailure");
                received.erase(0, *end);
                status = *code;
                // 101 is below 200 but final; other 1xx heads are skipped, and the loop looks for
                // the next head in what is already there before it reads on.
                if (status >= 200 || status == 101) break;
                continue;
            }
            // Keeps a head that never ends from growing without bound: no more than kMaxHeadSize
            // is held before a read, and a read adds as much again at most.
            if (received.size() > http::kMaxHeadSize) throw URLError(URLError::Code::cannotParseResponse, "ProtocolFailure");
            const std::size_t got = receive(buffer.data(), buffer.size());
            if (got == 0) throw URLError(URLError::Code::networkConnectionLost, "RemoteHostClosedError");
            received.append(buffer.data(), got);
        }
        http::HTTPURLResponse response;
        response.statusCode = status;
        response.url = url.toString(QUrl::FullyEncoded).toStdString();
        for (const auto& [name, value] : reply->headers) response.headers.add(name, value);
        // Thrown before decide(), so this leg has not touched the file or called onResponse; Qt
        // then sends its GET again from the start.
        if (const auto coding = response.headers.value("Transfer-Encoding"); coding && !http::headerNameEquals(*coding, "identity")) {
            throw HandToQt{};
        }
        std::int64_t bodyBytes = -1;
        if (const auto length = response.headers.value("Content-Length")) {
            // The whole value has to be a number: "12x", "-5" and one too large for 64 bits are
            // refused.
            const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), bodyBytes);
            if (error != std::errc() || end != length->data() + length->size() || bodyBytes < 0) {
                throw URLError(URLError::Code::cannotParseResponse, "ProtocolFailure");
            }
        }
        // These replies have no body whatever Content-Length says, and waiting for one would
        // stall.
        if (status == 204 || status == 304 || status < 200) bodyBytes = 0;

        const QByteArray location = QByteArray::fromStdString(response.headers.value("Location").value_or(""));
        FileSink& file = *exchange->sink;
        file.mode = FileSink::Mode::undecided;
        switch (file.decide(status, isRedirectStatus(status) && !location.isEmpty(), bodyBytes,
                            response.headers.value("Content-Range").value_or(""))) {
            case FileSink::Decision::discard:
                // redirectStep() rewrites the request on `follow`; run() then calls leg() again,
                // on a new connection.
                switch (redirectStep(*exchange, url, location, status)) {
                    case RedirectStep::follow: closeSocket(); return false;
                    case RedirectStep::tooMany: throw URLError(URLError::Code::badServerResponse, "too many redirects");
                    case RedirectStep::notFollowed: break;
                }
                closeSocket();
                exchange->resume({std::move(response), {}});
                return true;
            case FileSink::Decision::restart:
                closeSocket();
                exchange->resume({std::move(response), {}});
                return true;
            case FileSink::Decision::failed:
                logger().warning([] { return std::string("download stopped: the file cannot be written"); });
                std::rethrow_exception(file.error);
            case FileSink::Decision::write: break;
        }
        // Called on the reader's thread here, on the session's when Qt reads.
        if (file.target.onResponse) file.target.onResponse(response);

        // The body, from what came with the head on.
        std::uint64_t left = bodyBytes >= 0 ? static_cast<std::uint64_t>(bodyBytes) : std::numeric_limits<std::uint64_t>::max();
        // Comes after the file is opened and before the writer thread takes over the sink, which
        // is used by one thread at a time. `left` at its maximum stands for an unknown length: the
        // body then ends with the connection.
        file.out.chooseWay();
        {
            // Blocks go to the writer full, each ending at an aligned offset
            // in the file so that the writer can write it directly (the bytes
            // past that offset start the next block); a block that has held
            // bytes for `kHandOverAfter` goes as it is, so that on a slow link
            // the file and its progress lag the socket only briefly.
            std::uint64_t at = file.fileBytes();  // where the block's first byte goes in the file
            // From here the sink is the writer's; this thread looks at it again once the writer
            // has been joined or has reported a failure.
            BodyWriter writer(file);
            std::optional<MappedBlock> block;
            std::size_t filled = 0;
            auto since = std::chrono::steady_clock::now();  // when the block took its first byte
            const auto written = [&] {
                logger().warning([] { return std::string("download stopped: the file cannot be written"); });
                std::rethrow_exception(file.error);
            };
            const auto take = [&] {
                block = writer.take();
                if (!block) written();
            };
            const auto handOver = [&](bool all) {
                // Resumed at 5000 with a full block of 1048576 bytes, the end, 1053576, is rounded
                // down to 1052672, so 1047672 bytes go out and 904 start the next block. That one
                // begins at an aligned offset and goes out whole.
                const std::uint64_t end = all ? at + filled : (at + filled) / kDirectAlign * kDirectAlign;
                if (end <= at) return;
                const auto count = static_cast<std::size_t>(end - at);
                MappedBlock full = std::move(*block);
                block.reset();
                if (count < filled) {
                    take();
                    // The tail is copied before `full` is queued, as the writer may reuse the
                    // block from then on.
                    std::copy_n(full.data() + count, filled - count, block->data());
                    since = std::chrono::steady_clock::now();
                }
                writer.put(std::move(full), count);
                filled -= count;
                at = end;
            };
            try {
                if (!received.empty()) {
                    take();
                    // What came with the head may exceed the announced length; the surplus is not
                    // part of the body.
                    filled = static_cast<std::size_t>(std::min<std::uint64_t>(received.size(), left));
                    std::copy_n(received.data(), filled, block->data());
                    left -= filled;
                }
                while (left > 0) {
                    if (!block) take();
                    // `room` is never 0, as a full block has been handed over and `left` is above
                    // 0; a result of 0 therefore means the end of the stream.
                    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(block->size() - filled, left));
                    if (const auto got = receiveNow(block->data() + filled, room)) {
                        if (*got == 0) break;
                        if (filled == 0) since = std::chrono::steady_clock::now();
                        filled += *got;
                        left -= *got;
                        if (filled == block->size()) {
                            handOver(false);
                            continue;
                        }
                    } else if (filled == 0) {
                        waitFor(POLLIN);
                        continue;
                    } else {
                        // Waits no longer than the held bytes may stay; when that time is up the
                        // block goes out below.
                        waitFor(POLLIN, since + kHandOverAfter);
                    }
                    // Also reached after a read that did not fill the block, so a trickle of small
                    // pieces cannot postpone the hand-over.
                    if (filled > 0 && std::chrono::steady_clock::now() >= since + kHandOverAfter) handOver(true);
                }
                if (filled > 0) handOver(true);
            } catch (...) {
                // What came before the failure stays in the file, for a resumption.
                if (block && filled > 0) writer.put(std::move(*block), filled);
                // Joined before the rethrow, so the queued bytes are written when run() closes the
                // file.
                writer.finish();
                throw;
            }
            // Blocks are written after put() returns, so a failure on the last ones first shows
            // here.
            if (!writer.finish()) written();
        }
        closeSocket();
        // Closed before the resume, since the caller may use the file right away; the size stays
        // readable after closing.
        file.closeFile();
        // Without a Content-Length an early end cannot be told from the real one and counts as
        // complete.
        if (bodyBytes >= 0 && left > 0) {
            logger().debug([] { return std::string("download cut short: the body ended early"); });
            throw URLError(URLError::Code::networkConnectionLost, "the body ended early");
        }
        exchange->resume({std::move(response), {}});
        return true;
    }

    // The reader's thread.
    void run() {
        buffer.resize(http::kMaxHeadSize);
        const double limit = exchange->sink->target.resourceTimeout;
        if (std::isfinite(limit) && limit > 0) {
            // Set before the first leg and not touched again, so redirects share the limit.
            deadline = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<std::int64_t>(std::clamp(limit * 1000.0, 1.0, 2'000'000'000.0)));
        }
        bool toQt = false;
        try {
            while (!leg()) {
            }
        } catch (const Stopped& stopped) {
            exchange->sink->closeFile();
            if (stopped.reason == AbortReason::cancelled) {
                exchange->fail(ck::CancellationError());
            } else {
                exchange->fail(URLError(URLError::Code::cancelled, "the session is shut down"));
            }
        } catch (const HandToQt&) {
            // The caller is not resumed here: the exchange goes on through Qt.
            toQt = true;
        } catch (...) {
            exchange->sink->closeFile();
            const std::exception_ptr failure = std::current_exception();
            std::unique_lock lock(exchange->mutex);
            auto target = exchange->continuation;
            lock.unlock();
            if (target) target->resumeThrowing(failure);
        }
        closeSocket();
        buffer = {};
        // The job holds the transfer until the session's thread has run it, as `open` and `plain`
        // are to be changed there.
        auto self = shared_from_this();
        const auto owner = session.lock();
        if (!owner || !owner->post([self, toQt](HTTPSession::Impl& impl) {
                impl.open.erase(self->exchange);
                self->exchange->plain.reset();
                if (!toQt) return;
                self->exchange->plainRefused = true;
                impl.start(self->exchange);
            })) {
            // With the session gone no Qt leg will follow, so the waiting caller is failed here;
            // in the other cases it has been resumed above.
            if (toQt) exchange->fail(URLError(URLError::Code::cancelled, "the session is shut down"));
        }
    }
};

}  // namespace

void HTTPSession::Impl::startPlain(const std::shared_ptr<Exchange>& exchange) {
    auto transfer = std::make_shared<PlainTransfer>();
    transfer->exchange = exchange;
    transfer->session = weak_from_this();
    // Set before the thread starts, so that an abort finds the transfer to stop.
    exchange->plain = transfer;
    open.insert(exchange);
    try {
        // Detached, as nothing joins it: the lambda holds the transfer, and stop() ends it through
        // the wake descriptor.
        std::thread([transfer] { transfer->run(); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: Qt reads it.
        open.erase(exchange);
        exchange->plain.reset();
        exchange->plainRefused = true;
        start(exchange);
    }
}

void HTTPSession::Impl::abort(const std::shared_ptr<Exchange>& exchange, AbortReason reason) {
    // The plain reader is told to stop and resumes the caller itself; its end comes later, through
    // the job run() posts.
    if (exchange->plain) {
        exchange->plain->stop(reason);
        return;
    }
    abortQt(exchange, reason);
}

namespace {

// Sessions still alive when the application object goes: an exchange left in
// flight holds its session, and a session's threads running on into exit
// race Qt's and OpenSSL's teardown of their globals.
struct LiveSessions {
    std::mutex mutex;
    std::vector<std::weak_ptr<HTTPSession::Impl>> sessions;
    bool routineAdded = false;
};

LiveSessions& liveSessions() {
    static auto* live = new LiveSessions;  // outlives every static that may hold a session
    return *live;
}

// Shuts down what is listed, at application exit or through shutDownAll(). The list is swapped out
// first and worked through without the lock, since stopping a thread can take a while and must not
// hold up another that calls track().
void shutDownLiveSessions() {
    std::vector<std::weak_ptr<HTTPSession::Impl>> sessions;
    {
        auto& live = liveSessions();
        std::lock_guard lock(live.mutex);
        sessions.swap(live.sessions);
        // A session made later has to register the routine again for the next application object.
        live.routineAdded = false;
    }
    for (const auto& weak : sessions)
        if (auto impl = weak.lock()) impl->shutdown();
}

void track(const std::shared_ptr<HTTPSession::Impl>& impl) {
    auto& live = liveSessions();
    std::lock_guard lock(live.mutex);
    // Sessions already gone are cleared out here, so the list does not grow with those made and
    // dropped.
    std::erase_if(live.sessions, [](const auto& weak) { return weak.expired(); });
    live.sessions.push_back(impl);
    // Post routines run once, as the application object is destroyed.
    if (!live.routineAdded) qAddPostRoutine(shutDownLiveSessions);
    live.routineAdded = true;
}

}  // namespace

std::shared_ptr<HTTPSession> HTTPSession::make(HTTPSessionOptions options) {
    auto impl = std::make_shared<Impl>(std::move(options));
    // A plain pointer, as the Impl owns the worker: a shared one held in the worker's setup could
    // keep the Impl alive for good.
    Impl* raw = impl.get();
    impl->worker = std::make_unique<QtWorkerThread>(impl->options.label, [raw](QObject* context) {
        // Runs on the worker's thread, where the network manager has to be created to be used
        // there. post() needs `context`, so this setup has to come before the first request.
        raw->context = context;
        raw->network = new QNetworkAccessManager(context);
        raw->network->setCookieJar(new NoCookieJar(raw->network));
        raw->network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    });
    track(impl);
    return std::make_shared<HTTPSession>(std::move(impl));
}

HTTPSession::HTTPSession(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

void HTTPSession::shutDownAll() { shutDownLiveSessions(); }

// Requests still in flight end with `cancelled` as the session shuts down, even though their tasks
// hold the Impl.
HTTPSession::~HTTPSession() { impl_->shutdown(); }

// Holds the Impl, not the session: the task may outlive the session object.
static ck::Task<http::NetworkResult> performThrough(std::shared_ptr<HTTPSession::Impl> impl, std::shared_ptr<Exchange> exchange) {
    // Suspends the caller until the exchange resumes the continuation. Parameters are taken by
    // value, since the coroutine frame must own them once the caller has returned.
    auto delivery = ck::withContinuation<http::NetworkResult>([impl, exchange](ck::Continuation<http::NetworkResult> continuation) {
        {
            std::unique_lock lock(exchange->mutex);
            // Cancel flag and continuation change under one lock: a cancel before this finds no
            // continuation and is noticed here, one after it finds the continuation and resumes
            // it.
            if (exchange->cancelled) {
                lock.unlock();
                continuation.resumeThrowing(ck::CancellationError());
                return;
            }
            exchange->continuation = continuation;
        }
        if (!impl->post([exchange](HTTPSession::Impl& self) { self.start(exchange); })) {
            // Nothing will run for this exchange, so the caller would wait forever without this.
            continuation.resumeThrowing(URLError(URLError::Code::cancelled, "the session is shut down"));
        }
    });
    co_return co_await ck::withCancellationHandler(std::move(delivery), [impl, exchange] {
        std::unique_lock lock(exchange->mutex);
        exchange->cancelled = true;
        auto continuation = exchange->continuation;
        lock.unlock();
        // The caller is resumed at once, without waiting for the transfer to end.
        if (continuation) continuation->resumeThrowing(ck::CancellationError());
        // Should this job run before start(), it finds nothing to abort, and start() then sees
        // `cancelled` and returns.
        impl->post([exchange](HTTPSession::Impl& self) { self.abort(exchange, AbortReason::cancelled); });
    });
}

ck::Task<http::NetworkResult> HTTPSession::perform(http::URLRequest request) {
    auto exchange = std::make_shared<Exchange>();
    exchange->request = std::move(request);
    return performThrough(impl_, std::move(exchange));
}

static ck::Task<FileDownloadResult> downloadThrough(std::shared_ptr<HTTPSession::Impl> impl, std::shared_ptr<Exchange> exchange) {
    // `exchange` is copied, not moved, as its sink is read once the exchange is done. The body is
    // empty here, its bytes being in the file.
    auto [response, body] = co_await performThrough(std::move(impl), exchange);
    // The session's thread is done with the sink once the exchange resumed us.
    co_return FileDownloadResult{std::move(response), exchange->sink->fileBytes(), exchange->sink->restartNeeded};
}

ck::Task<FileDownloadResult> HTTPSession::download(http::URLRequest request, FileDownload target) {
    auto exchange = std::make_shared<Exchange>();
    exchange->request = std::move(request);
    // Having a sink is what makes an exchange a streamed one.
    exchange->sink = std::make_unique<FileSink>();
    exchange->sink->target = std::move(target);
    return downloadThrough(impl_, std::move(exchange));
}

}  // namespace lumora::platform
