#include "HTTPSession/HTTPSession.h"

#include <QByteArray>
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
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <set>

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

enum class AbortReason { none, cancelled, tooLarge, shutdown };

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
        QObject::connect(reply, &QNetworkReply::finished, context, [weak = weak_from_this(), exchange, reply] {
            if (auto self = weak.lock()) self->finished(exchange, reply);
        });
    }

    void finished(const std::shared_ptr<Exchange>& exchange, QNetworkReply* reply) {
        open.erase(exchange);
        reply->deleteLater();
        exchange->reply = nullptr;
        switch (exchange->abortReason) {
            case AbortReason::cancelled: exchange->fail(ck::CancellationError()); return;
            case AbortReason::shutdown: exchange->fail(URLError(URLError::Code::cancelled, "the session is shut down")); return;
            case AbortReason::tooLarge:
                logger().warning([] { return std::string("reply refused: larger than the session accepts"); });
                exchange->fail(URLError(URLError::Code::dataLengthExceedsMaximum));
                return;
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
        if (followRedirect(exchange, reply, statusCode)) return;

        http::HTTPURLResponse response;
        response.statusCode = statusCode;
        response.url = reply->url().toString(QUrl::FullyEncoded).toStdString();
        for (const auto& [name, value] : reply->rawHeaderPairs()) response.headers.add(name.toStdString(), value.toStdString());
        exchange->resume({std::move(response),
                          std::vector<std::uint8_t>(exchange->body.begin(), exchange->body.end())});
    }

    // Starts the next leg of a redirect; false when the 3xx reply is the answer.
    bool followRedirect(const std::shared_ptr<Exchange>& exchange, QNetworkReply* reply, int statusCode) {
        if (statusCode != 301 && statusCode != 302 && statusCode != 303 && statusCode != 307 && statusCode != 308) {
            return false;
        }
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

std::shared_ptr<HTTPSession> HTTPSession::make(HTTPSessionOptions options) {
    auto impl = std::make_shared<Impl>(std::move(options));
    Impl* raw = impl.get();
    impl->worker = std::make_unique<QtWorkerThread>(impl->options.label, [raw](QObject* context) {
        raw->context = context;
        raw->network = new QNetworkAccessManager(context);
        raw->network->setCookieJar(new NoCookieJar(raw->network));
        raw->network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    });
    return std::make_shared<HTTPSession>(std::move(impl));
}

HTTPSession::HTTPSession(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

HTTPSession::~HTTPSession() { impl_->shutdown(); }

// Holds the Impl, not the session: the task may outlive the session object.
static ck::Task<http::NetworkResult> performThrough(std::shared_ptr<HTTPSession::Impl> impl, http::URLRequest request) {
    auto exchange = std::make_shared<Exchange>();
    exchange->request = std::move(request);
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
    return performThrough(impl_, std::move(request));
}

}  // namespace lumora::platform
