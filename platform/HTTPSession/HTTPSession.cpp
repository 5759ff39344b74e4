#include "HTTPSession/HTTPSession.h"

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
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "ConcurrencyKit/Continuation.h"
#include "FernhollowLogger/Logger.h"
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
    const char* key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return key ? key : "UnknownNetworkError";
}

bool isToken(const std::string& text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.' || c == '!' || c == '#' || c == '$' || c == '%' || c == '&' || c == '\'' || c == '*' ||
               c == '+' || c == '^' || c == '`' || c == '|' || c == '~';
    });
}

bool isHeaderValue(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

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

enum class AbortReason { none, cancelled, tooLarge, shutdown, restart, writeFailed, resourceTimeout };

constexpr qint64 kReadBufferBytes = 1024 * 1024;

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A URLError of `code` with the system error as its nested cause.
std::exception_ptr fileError(URLError::Code code, int error, const char* what) {
    try {
        throw std::system_error(error, std::generic_category(), what);
    } catch (...) {
        try {
            std::throw_with_nested(URLError(code, what));
        } catch (...) {
            return std::current_exception();
        }
    }
}

// The first byte position of "bytes A-B/C", or none.
std::optional<std::uint64_t> contentRangeStart(const QByteArray& header, std::int64_t* total) {
    const std::string text = header.trimmed().toStdString();
    if (text.rfind("bytes ", 0) != 0) return std::nullopt;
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
    response.url = reply->url().toString(QUrl::FullyEncoded).toStdString();
    for (const auto& [name, value] : reply->rawHeaderPairs()) response.headers.add(name.toStdString(), value.toStdString());
    return response;
}

// Where a streamed reply body goes. The session's thread only.
struct FileSink {
    FileDownload target;
    enum class Mode { undecided, discard, write } mode = Mode::undecided;
    int fd = -1;
    std::uint64_t fileBytes = 0;
    std::int64_t expected = -1;
    bool restartNeeded = false;
    std::exception_ptr error;

    ~FileSink() { closeFile(); }
    void closeFile() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// One request on its way, redirects included.
struct Exchange {
    // Any thread, under `mutex`.
    std::mutex mutex;
    bool cancelled = false;
    std::optional<ck::Continuation<http::NetworkResult>> continuation;

    // The session's thread only.
    http::URLRequest request;
    QPointer<QNetworkReply> reply;
    QByteArray body;
    int redirects = 0;
    AbortReason abortReason = AbortReason::none;
    std::unique_ptr<FileSink> sink;  // streamed exchanges only
    std::unique_ptr<QTimer> resourceTimer;

    void resume(http::NetworkResult result) {
        std::unique_lock lock(mutex);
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
        if (isRedirectStatus(status) && !reply->rawHeader("Location").isEmpty()) {
            file.mode = FileSink::Mode::discard;
            return true;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const std::int64_t bodyBytes = length.isValid() ? length.toLongLong() : -1;
        std::uint64_t keep = 0;
        if (status == 206) {
            std::int64_t total = -1;
            const auto start = contentRangeStart(reply->rawHeader("Content-Range"), &total);
            if (!start || *start != file.target.resumeOffset) {
                file.restartNeeded = true;
            } else {
                keep = *start;
                file.expected = total >= 0 ? total : (bodyBytes >= 0 ? static_cast<std::int64_t>(keep) + bodyBytes : -1);
            }
        } else if (status == 416 && file.target.resumeOffset > 0) {
            file.restartNeeded = true;
        } else {
            file.expected = bodyBytes;
        }
        if (file.restartNeeded) {
            abortReason = AbortReason::restart;
            reply->abort();
            return false;
        }
        file.fd = ::open(file.target.file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (file.fd < 0 || ::ftruncate(file.fd, static_cast<off_t>(keep)) != 0 ||
            ::lseek(file.fd, static_cast<off_t>(keep), SEEK_SET) < 0) {
            file.error = fileError(URLError::Code::cannotCreateFile, errno, "cannot open the download file");
            abortReason = AbortReason::writeFailed;
            reply->abort();
            return false;
        }
        file.fileBytes = keep;
        file.mode = FileSink::Mode::write;
        if (file.target.onResponse) file.target.onResponse(responseOf(reply, status));
        return true;
    }

    // Moves what the reply holds into the file. False when a write failed.
    bool drain(QNetworkReply* reply) {
        if (!decide(reply)) return false;
        FileSink& file = *sink;
        bool wrote = false;
        while (reply->bytesAvailable() > 0) {
            // Whole buffered blocks come back shared, not copied: the body is
            // copied only from the socket and into the file.
            const QByteArray block = reply->read(kReadBufferBytes);
            const qint64 count = block.size();
            if (count <= 0) break;
            if (file.mode != FileSink::Mode::write) continue;
            const char* data = block.constData();
            std::size_t left = static_cast<std::size_t>(count);
            while (left > 0) {
                const ssize_t written = ::write(file.fd, data, left);
                if (written < 0 && errno == EINTR) continue;
                if (written <= 0) {
                    file.error = fileError(URLError::Code::cannotWriteToFile, written < 0 ? errno : ENOSPC,
                                           "cannot write the download file");
                    abortReason = AbortReason::writeFailed;
                    reply->abort();
                    return false;
                }
                data += written;
                left -= static_cast<std::size_t>(written);
            }
            file.fileBytes += static_cast<std::uint64_t>(count);
            wrote = true;
        }
        if (wrote && file.target.progress) file.target.progress(file.fileBytes, file.expected);
        return true;
    }
};

}  // namespace

struct HTTPSession::Impl : std::enable_shared_from_this<HTTPSession::Impl> {
    explicit Impl(HTTPSessionOptions o)
        : options(std::move(o)), tls(clientTLSConfiguration(options.additionalCACertificatesPEM)) {}

    HTTPSessionOptions options;
    const QSslConfiguration tls;
    std::unique_ptr<QtWorkerThread> worker;
    QObject* context = nullptr;                // lives on `thread`
    QNetworkAccessManager* network = nullptr;  // created and deleted on `thread`
    std::set<std::shared_ptr<Exchange>> open;  // the session's thread only

    std::mutex mutex;
    bool stopped = false;

    // Runs `job` on the session's thread; false once the session is shut down.
    template <class F>
    bool post(F job) {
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

    void start(const std::shared_ptr<Exchange>& exchange) {
        {
            std::lock_guard lock(exchange->mutex);
            if (exchange->cancelled) return;
        }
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
        QNetworkRequest networkRequest(url);
        for (const auto& header : request.headers) {
            if (!isToken(header.name) || !isHeaderValue(header.value)) {
                exchange->fail(URLError(URLError::Code::badURL, "invalid header"));
                return;
            }
            networkRequest.setRawHeader(QByteArray::fromStdString(header.name), QByteArray::fromStdString(header.value));
        }
        double seconds = request.timeoutInterval;
        if (!std::isfinite(seconds) || seconds <= 0) seconds = 60;
        networkRequest.setTransferTimeout(static_cast<int>(std::clamp(seconds * 1000.0, 1.0, 2'000'000'000.0)));
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        if (url.scheme() == "https") networkRequest.setSslConfiguration(tls);

        const QByteArray method = QByteArray::fromStdString(request.httpMethod);
        QNetworkReply* reply = nullptr;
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
        exchange->body.clear();
        open.insert(exchange);
        QObject::connect(reply, &QNetworkReply::finished, context, [weak = weak_from_this(), exchange, reply] {
            if (auto self = weak.lock()) self->finished(exchange, reply);
        });

        if (exchange->sink) {
            exchange->sink->mode = FileSink::Mode::undecided;
            reply->setReadBufferSize(kReadBufferBytes);
            QObject::connect(reply, &QNetworkReply::metaDataChanged, context, [exchange, reply] { exchange->decide(reply); });
            QObject::connect(reply, &QNetworkReply::readyRead, context, [exchange, reply] { exchange->drain(reply); });
            const double limit = exchange->sink->target.resourceTimeout;
            if (std::isfinite(limit) && limit > 0 && !exchange->resourceTimer) {
                exchange->resourceTimer = std::make_unique<QTimer>();
                exchange->resourceTimer->setSingleShot(true);
                QObject::connect(exchange->resourceTimer.get(), &QTimer::timeout, context, [weak = weak_from_this(), exchange] {
                    if (auto self = weak.lock()) self->abort(exchange, AbortReason::resourceTimeout);
                });
                exchange->resourceTimer->start(static_cast<int>(std::clamp(limit * 1000.0, 1.0, 2'000'000'000.0)));
            }
            return;
        }

        const std::size_t cap = options.maxReplyBytes;
        QObject::connect(reply, &QNetworkReply::metaDataChanged, context, [exchange, reply, cap] {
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

    void finished(const std::shared_ptr<Exchange>& exchange, QNetworkReply* reply) {
        open.erase(exchange);
        reply->deleteLater();
        exchange->reply = nullptr;
        const bool lastLeg = exchange->abortReason != AbortReason::none ||
                             !isRedirectStatus(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
        if (lastLeg) exchange->resourceTimer.reset();
        if (exchange->sink) {
            FileSink& file = *exchange->sink;
            if (exchange->abortReason == AbortReason::none) exchange->drain(reply);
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
        if (reply->bytesAvailable() > 0) exchange->body += reply->readAll();
        if (static_cast<std::size_t>(exchange->body.size()) > options.maxReplyBytes) {
            exchange->fail(URLError(URLError::Code::dataLengthExceedsMaximum));
            return;
        }

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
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
            const URLError::Code code = urlErrorCode(reply->error());
            logger().debug([&] { return "reply cut short: " + errorName(reply->error()); });
            exchange->fail(URLError(code, errorName(reply->error())));
            return;
        }
        if (exchange->sink && exchange->sink->mode == FileSink::Mode::write && exchange->sink->expected >= 0 &&
            exchange->sink->fileBytes != static_cast<std::uint64_t>(exchange->sink->expected)) {
            logger().debug([] { return std::string("download cut short: the body ended early"); });
            exchange->fail(URLError(URLError::Code::networkConnectionLost, "the body ended early"));
            return;
        }
        if (followRedirect(exchange, reply, statusCode)) return;

        http::HTTPURLResponse response = responseOf(reply, statusCode);
        exchange->resume({std::move(response),
                          std::vector<std::uint8_t>(exchange->body.begin(), exchange->body.end())});
    }

    // Starts the next leg of a redirect; false when the 3xx reply is the answer.
    bool followRedirect(const std::shared_ptr<Exchange>& exchange, QNetworkReply* reply, int statusCode) {
        if (!isRedirectStatus(statusCode)) return false;
        const QByteArray location = reply->rawHeader("Location");
        if (location.isEmpty()) return false;
        const QUrl from = reply->url();
        const QUrl to = from.resolved(QUrl(QString::fromUtf8(location), QUrl::StrictMode));
        if (!to.isValid() || to.host().isEmpty() || (to.scheme() != "http" && to.scheme() != "https")) return false;
        if (from.scheme() == "https" && to.scheme() == "http") {
            logger().warning([] { return std::string("redirect from https to http not followed"); });
            return false;
        }
        if (exchange->redirects >= kMaxRedirects) {
            exchange->fail(URLError(URLError::Code::badServerResponse, "too many redirects"));
            return true;
        }
        http::URLRequest& request = exchange->request;
        if (!sameOrigin(from, to)) {
            if (request.redirectPolicy == http::URLRequest::RedirectPolicy::sameOrigin) {
                logger().debug([] { return std::string("redirect to another origin not followed"); });
                return false;
            }
            request.headers.remove("Authorization");
            request.headers.remove("Cookie");
        }
        if (statusCode == 303 || ((statusCode == 301 || statusCode == 302) && request.httpMethod == "POST")) {
            if (request.httpMethod != "HEAD") request.httpMethod = "GET";
            request.body.reset();
            request.headers.remove("Content-Type");
        }
        request.url = to.toString(QUrl::FullyEncoded).toStdString();
        ++exchange->redirects;
        start(exchange);
        return true;
    }

    void abort(const std::shared_ptr<Exchange>& exchange, AbortReason reason) {
        if (exchange->reply && exchange->abortReason == AbortReason::none) {
            exchange->abortReason = reason;
            exchange->reply->abort();
        }
    }

    // The session's thread: the last job before its loop ends.
    void stopOnThread() {
        const auto exchanges = open;
        for (const auto& exchange : exchanges) abort(exchange, AbortReason::shutdown);
        open.clear();
        if (network) network->deleteLater();
        network = nullptr;
    }

    void shutdown() {
        {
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

void shutDownLiveSessions() {
    std::vector<std::weak_ptr<HTTPSession::Impl>> sessions;
    {
        auto& live = liveSessions();
        std::lock_guard lock(live.mutex);
        sessions.swap(live.sessions);
        live.routineAdded = false;
    }
    for (const auto& weak : sessions)
        if (auto impl = weak.lock()) impl->shutdown();
}

void track(const std::shared_ptr<HTTPSession::Impl>& impl) {
    auto& live = liveSessions();
    std::lock_guard lock(live.mutex);
    std::erase_if(live.sessions, [](const auto& weak) { return weak.expired(); });
    live.sessions.push_back(impl);
    // Post routines run once, as the application object is destroyed.
    if (!live.routineAdded) qAddPostRoutine(shutDownLiveSessions);
    live.routineAdded = true;
}

}  // namespace

std::shared_ptr<HTTPSession> HTTPSession::make(HTTPSessionOptions options) {
    auto impl = std::make_shared<Impl>(std::move(options));
    Impl* raw = impl.get();
    impl->worker = std::make_unique<QtWorkerThread>(impl->options.label, [raw](QObject* context) {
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

HTTPSession::~HTTPSession() { impl_->shutdown(); }

// Holds the Impl, not the session: the task may outlive the session object.
static ck::Task<http::NetworkResult> performThrough(std::shared_ptr<HTTPSession::Impl> impl, std::shared_ptr<Exchange> exchange) {
    auto delivery = ck::withContinuation<http::NetworkResult>([impl, exchange](ck::Continuation<http::NetworkResult> continuation) {
        {
            std::unique_lock lock(exchange->mutex);
            if (exchange->cancelled) {
                lock.unlock();
                continuation.resumeThrowing(ck::CancellationError());
                return;
            }
            exchange->continuation = continuation;
        }
        if (!impl->post([exchange](HTTPSession::Impl& self) { self.start(exchange); })) {
            continuation.resumeThrowing(URLError(URLError::Code::cancelled, "the session is shut down"));
        }
    });
    co_return co_await ck::withCancellationHandler(std::move(delivery), [impl, exchange] {
        std::unique_lock lock(exchange->mutex);
        exchange->cancelled = true;
        auto continuation = exchange->continuation;
        lock.unlock();
        if (continuation) continuation->resumeThrowing(ck::CancellationError());
        impl->post([exchange](HTTPSession::Impl& self) { self.abort(exchange, AbortReason::cancelled); });
    });
}

ck::Task<http::NetworkResult> HTTPSession::perform(http::URLRequest request) {
    auto exchange = std::make_shared<Exchange>();
    exchange->request = std::move(request);
    return performThrough(impl_, std::move(exchange));
}

static ck::Task<FileDownloadResult> downloadThrough(std::shared_ptr<HTTPSession::Impl> impl, std::shared_ptr<Exchange> exchange) {
    auto [response, body] = co_await performThrough(std::move(impl), exchange);
    // The session's thread is done with the sink once the exchange resumed us.
    co_return FileDownloadResult{std::move(response), exchange->sink->fileBytes, exchange->sink->restartNeeded};
}

ck::Task<FileDownloadResult> HTTPSession::download(http::URLRequest request, FileDownload target) {
    auto exchange = std::make_shared<Exchange>();
    exchange->request = std::move(request);
    exchange->sink = std::make_unique<FileSink>();
    exchange->sink->target = std::move(target);
    return downloadThrough(impl_, std::move(exchange));
}

}  // namespace lumora::platform
