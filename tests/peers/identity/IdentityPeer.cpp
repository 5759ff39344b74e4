/*
 * Serves an OAuth authorization-code exchange with PKCE on the loopback address, for tests to
 * script and inspect. GET /authorize checks the query, mints a code and redirects back; POST
 * /token spends that code against the redirect address and challenge stored with it, and answers
 * with made-up tokens. Requests run on the peer's own thread while other threads queue answers and
 * read the records, so one mutex guards what both touch. The constructor returns once the port
 * listens, or throws; the destructor takes the server down on its own thread before stopping that
 * thread.
 */
#include "tests/peers/identity/IdentityPeer.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <deque>
#include <mutex>
#include <random>
#include <stdexcept>

namespace lumora::peers {

namespace identitypeer {

// The generator is shared by all peers in the process, so it has its own mutex; a peer's mutex
// would not keep two peers apart.
std::string randomText() {
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard lock(mutex);
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string text;
    // The subtraction leaves out the string's closing NUL, so the index runs from 0 to 61.
    for (int i = 0; i < 24; ++i) text += alphabet[generator() % (sizeof(alphabet) - 1)];
    return text;
}

// Names and values are percent-decoded. When a name is repeated, the last value wins.
std::map<std::string, std::string> items(const QUrlQuery& query) {
    std::map<std::string, std::string> result;
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) result[name.toStdString()] = value.toStdString();
    return result;
}

// Builds the whole response as bytes. Each line in `extraHeaders` must end in CRLF itself, as
// "Connection: close" is appended straight after it.
QByteArray reply(int status, const QByteArray& body, const QByteArray& extraHeaders = {},
                 const QByteArray& type = "application/json") {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + (status == 302 ? " Found" : status == 200 ? " OK" : " Error") +
                      "\r\n";
    head += "Content-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders +
            "Connection: close\r\n\r\n";
    return head + body;
}

QByteArray error(int status, const std::string& code) {
    return reply(status, QByteArray::fromStdString("{\"error\":\"" + code + "\"}"));
}

}  // namespace identitypeer

struct IdentityPeer::Impl {
    std::unique_ptr<QThread> thread;
    QObject* context = nullptr;
    std::uint16_t port = 0;
    std::string clientID;
    std::string clientSecret;

    // Guards the queues, records and codes below. The port and client details need no lock: they
    // are set before the constructor returns and not changed afterwards.
    mutable std::mutex mutex;
    std::deque<AuthorizeAnswer> authorizeAnswers;
    std::deque<TokenAnswer> tokenAnswers;
    std::vector<std::map<std::string, std::string>> authorizeQueries;
    std::vector<std::map<std::string, std::string>> tokenForms;
    std::vector<std::string> issued;
    std::vector<std::string> refusals;
    // What a code was granted for, kept until the code is presented at the token endpoint.
    struct Grant {
        std::string redirectURI;
        std::string challenge;
        std::string clientID;
    };
    std::map<std::string, Grant> codes;

    QByteArray authorize(const std::map<std::string, std::string>& query) {
        using namespace identitypeer;
        std::lock_guard lock(mutex);
        // Recorded before the checks, so a test can also inspect a request that is turned down.
        authorizeQueries.push_back(query);
        // A missing parameter reads as an empty string, so the checks below treat absent and empty
        // alike.
        const auto value = [&](const char* name) {
            const auto found = query.find(name);
            return found == query.end() ? std::string() : found->second;
        };
        const std::string redirect = value("redirect_uri");
        if (value("client_id") != clientID || !redirect.starts_with("http://127.0.0.1:") || value("response_type") != "code" ||
            value("code_challenge_method") != "S256" || value("code_challenge").empty() || value("state").empty()) {
            // Returned before a queued answer is taken, so an invalid request does not use up a
            // scripted one. It is a plain 400 rather than a redirect, since the redirect address
            // may be what failed.
            return error(400, "invalid_request");
        }
        AuthorizeAnswer answer = AuthorizeAnswer::code;
        if (!authorizeAnswers.empty()) {
            answer = authorizeAnswers.front();
            authorizeAnswers.pop_front();
        }
        const std::string code = "4/code-" + randomText();
        // The code is stored whichever answer follows. With accessDenied or noCode it is simply
        // not sent.
        codes[code] = {redirect, value("code_challenge"), clientID};
        QUrlQuery location;
        switch (answer) {
            case AuthorizeAnswer::code: location.addQueryItem("code", QString::fromStdString(code)); break;
            case AuthorizeAnswer::accessDenied: location.addQueryItem("error", "access_denied"); break;
            case AuthorizeAnswer::wrongState: location.addQueryItem("code", QString::fromStdString(code)); break;
            case AuthorizeAnswer::noCode: break;
        }
        // For wrongState, a state of "abc" comes back as "not-abc" along with a code that is still
        // redeemable, so it is the client that has to notice the mismatch.
        const std::string state = answer == AuthorizeAnswer::wrongState ? "not-" + value("state") : value("state");
        location.addQueryItem("state", QString::fromStdString(state));
        QUrl target(QString::fromStdString(redirect));
        target.setQuery(location);
        return reply(302, {}, "Location: " + target.toEncoded() + "\r\n", "text/plain");
    }

    QByteArray token(const std::map<std::string, std::string>& form) {
        using namespace identitypeer;
        std::lock_guard lock(mutex);
        tokenForms.push_back(form);
        const auto value = [&](const char* name) {
            const auto found = form.find(name);
            return found == form.end() ? std::string() : found->second;
        };
        // Refusals that go through here are also recorded, for tokenRefusals to return.
        const auto refuse = [&](int status, const std::string& code) {
            refusals.push_back(code);
            return error(status, code);
        };
        if (value("grant_type") != "authorization_code") return refuse(400, "unsupported_grant_type");
        // Checked before the code is looked up, so a request with the wrong client details does
        // not spend the code.
        if (value("client_id") != clientID || value("client_secret") != clientSecret) return refuse(401, "invalid_client");
        const auto grant = codes.find(value("code"));
        if (grant == codes.end()) return refuse(400, "invalid_grant");
        // Copied before the erase, which ends the life of the entry that `grant` points to.
        const Grant taken = grant->second;
        // A code is good for one try: it is gone even if the redirect address or verifier then
        // fails, and a second use gets invalid_grant.
        codes.erase(grant);
        if (taken.redirectURI != value("redirect_uri")) return refuse(400, "invalid_grant");
        const QByteArray digest =
            QCryptographicHash::hash(QByteArray::fromStdString(value("code_verifier")), QCryptographicHash::Sha256);
        // The S256 form of the verifier: SHA-256's 32 bytes become 43 base64url characters once
        // the padding is dropped. Left on, the padding would make the comparison with an unpadded
        // challenge fail.
        const std::string computed =
            digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
        if (computed != taken.challenge) return refuse(400, "invalid_grant");
        TokenAnswer answer = TokenAnswer::idToken;
        // Scripted answers are taken once the request has passed every check, so a refused one
        // leaves the queue as it was. An empty queue means an ID token is issued.
        if (!tokenAnswers.empty()) {
            answer = tokenAnswers.front();
            tokenAnswers.pop_front();
        }
        switch (answer) {
            case TokenAnswer::idToken: {
                const std::string idToken = "idt." + randomText() + ".sig";
                // Recorded so that a test can compare it with what the client went on to use.
                issued.push_back(idToken);
                return reply(200, QByteArray::fromStdString("{\"access_token\":\"at-" + randomText() +
                                                            "\",\"expires_in\":3599,\"token_type\":\"Bearer\",\"id_token\":\"" +
                                                            idToken + "\"}"));
            }
            case TokenAnswer::noIdToken:
                return reply(200, QByteArray::fromStdString("{\"access_token\":\"at-" + randomText() + "\",\"token_type\":\"Bearer\"}"));
            case TokenAnswer::badRequest: return refuse(400, "invalid_request");
            // The status is 200 and the body is cut short, so the failure shows up only when the
            // client parses it. It is not recorded as a refusal.
            case TokenAnswer::malformedJSON: return reply(200, "{\"id_token\": [");
        }
        return error(500, "server_error");
    }

    // Runs on the peer's thread. The authorize parameters come from the URL, the token ones from
    // the form body; another method or path gets 404.
    QByteArray handle(const QHttpServerRequest& request) {
        const QString path = request.url().path();
        if (request.method() == QHttpServerRequest::Method::Get && path == "/authorize") {
            return authorize(identitypeer::items(QUrlQuery(request.url())));
        }
        if (request.method() == QHttpServerRequest::Method::Post && path == "/token") {
            return token(identitypeer::items(QUrlQuery(QString::fromUtf8(request.body()))));
        }
        return identitypeer::error(404, "not_found");
    }
};

namespace identitypeer {

// Passes each request to the Impl, which it does not own and which must outlive it.
class Server final : public QAbstractHttpServer {
public:
    explicit Server(IdentityPeer::Impl* peer) : peer_(peer) {}

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        socket->write(peer_->handle(request));
        // Closes once the pending bytes are written, in keeping with the "Connection: close"
        // header.
        socket->disconnectFromHost();
        return true;
    }
    // Nothing to do here, since handleRequest reports every request as handled.
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    IdentityPeer::Impl* peer_;
};

}  // namespace identitypeer

IdentityPeer::IdentityPeer(Options options) : impl_(std::make_shared<Impl>()) {
    impl_->clientID = options.clientID;
    impl_->clientSecret = options.clientSecret;
    impl_->thread = std::make_unique<QThread>();
    impl_->thread->setObjectName("identity-peer");
    impl_->context = new QObject();
    // Calls invoked on the context now run on the new thread, and objects created in them belong
    // to it. This has to happen while the context has no parent.
    impl_->context->moveToThread(impl_->thread.get());
    impl_->thread->start();
    Impl* raw = impl_.get();
    const std::uint16_t wanted = options.port;
    // Blocks until the lambda has run, so the port can be read below without a lock. The server
    // and listener are created inside it because sockets must live on the thread that serves them.
    QMetaObject::invokeMethod(
        raw->context,
        [raw, wanted] {
            auto* server = new identitypeer::Server(raw);
            server->setParent(raw->context);
            auto* listener = new QTcpServer(server);
            // Port 0 lets the system choose a free one, which serverPort then reports. On failure
            // the port stays 0, and that is what the constructor tests.
            if (!listener->listen(QHostAddress::LocalHost, wanted)) return;
            raw->port = listener->serverPort();
            server->bind(listener);
        },
        Qt::BlockingQueuedConnection);
    if (impl_->port == 0) {
        // The destructor does not run for a constructor that throws, so the context and thread are
        // taken down here first.
        QMetaObject::invokeMethod(raw->context, [raw] { delete raw->context; }, Qt::BlockingQueuedConnection);
        impl_->thread->quit();
        impl_->thread->wait();
        throw std::runtime_error("the identity peer could not listen on port " + std::to_string(wanted));
    }
}

IdentityPeer::~IdentityPeer() {
    Impl* raw = impl_.get();
    // Deletes the context with its children, the server and listener, on the thread they live on.
    // It must come before quit: with the event loop stopped, the blocking call would never return.
    QMetaObject::invokeMethod(raw->context, [raw] { delete raw->context; }, Qt::BlockingQueuedConnection);
    impl_->thread->quit();
    impl_->thread->wait();
}

std::uint16_t IdentityPeer::port() const { return impl_->port; }
std::string IdentityPeer::authorizationURL() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/authorize"; }
std::string IdentityPeer::tokenURL() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/token"; }

// Answers are used in the order queued, one for each valid request, after which the default
// returns. A count of 0 or less adds nothing.
void IdentityPeer::answerAuthorize(AuthorizeAnswer answer, int count) {
    std::lock_guard lock(impl_->mutex);
    for (int i = 0; i < count; ++i) impl_->authorizeAnswers.push_back(answer);
}

void IdentityPeer::answerToken(TokenAnswer answer, int count) {
    std::lock_guard lock(impl_->mutex);
    for (int i = 0; i < count; ++i) impl_->tokenAnswers.push_back(answer);
}

// Returns a copy made under the lock, as the peer's thread may append while the caller reads. The
// three getters below do likewise.
std::vector<std::map<std::string, std::string>> IdentityPeer::authorizeQueries() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->authorizeQueries;
}

std::vector<std::map<std::string, std::string>> IdentityPeer::tokenForms() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->tokenForms;
}

std::vector<std::string> IdentityPeer::issuedIDTokens() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->issued;
}

std::vector<std::string> IdentityPeer::tokenRefusals() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->refusals;
}

}  // namespace lumora::peers
