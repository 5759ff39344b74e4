/*
 * Puts a session's bearer token on the connect call of another web socket, after checking that the
 * socket's URL is a permitted destination. The check runs on each connect, while send and
 * disconnect go to the upstream without one. All three hop to the wrapper's own serial executor
 * before they touch the upstream. Their tasks hold a shared pointer to the wrapper, so it stays
 * alive until they end, even if the caller drops it.
 */
#include "API/AuthenticatedWebSocket.h"

#include <algorithm>
#include <cctype>

#include "Foundation/URLComponents.h"
#include "HTTP/LoggableURL.h"
#include "Foundation/ASCII.h"

namespace lumora::api {

namespace ck = lumora::concurrencykit;

namespace {

}  // namespace

// Refuses whatever it cannot parse into a scheme and a host. The host is compared whole, never by
// prefix or suffix: with "api.example.test" allowed, "API.example.test" passes and
// "api.example.test.evil.test" does not. Port and path play no part.
bool TokenDestinationPolicy::allows(const std::optional<std::string>& url) const {
    if (!url) return false;
    auto components = platform::URLComponents::parse(*url);
    if (!components || !components->scheme() || !components->host()) return false;
    const std::string scheme = platform::asciiLowercased(*components->scheme());
    if (scheme != "wss" && !(developerBuild && scheme == "ws")) return false;
    const std::string host = platform::asciiLowercased(*components->host());
    if (host.empty()) return false;
    return std::any_of(allowedHosts.begin(), allowedHosts.end(),
                       [&](const std::string& allowed) { return platform::equalsIgnoringASCIICase(allowed, host); });
}

std::shared_ptr<AuthenticatedWebSocket> AuthenticatedWebSocket::make(SessionCredentials credential,
                                                                     std::shared_ptr<websocket::WebSocket> upstream,
                                                                     TokenDestinationPolicy policy) {
    // make_shared needs a public constructor, and the private Token type keeps outside code from
    // naming its first argument. Shared ownership is required because the operations call
    // shared_from_this.
    return std::make_shared<AuthenticatedWebSocket>(Token{}, std::move(credential), std::move(upstream),
                                                    std::move(policy));
}

AuthenticatedWebSocket::AuthenticatedWebSocket(Token, SessionCredentials credential,
                                               std::shared_ptr<websocket::WebSocket> upstream,
                                               TokenDestinationPolicy policy)
    : executor_(ck::SerialExecutor::make("com.fernhollow.websocket.authenticated", ck::globalExecutor())),
      credential_(std::move(credential)),
      upstream_(std::move(upstream)),
      policy_(std::move(policy)) {}

ck::Task<void> AuthenticatedWebSocket::connect(Headers headers) {
    auto self = std::static_pointer_cast<AuthenticatedWebSocket>(shared_from_this());
    // The lambda captures nothing and takes its state as parameters. Parameters are moved into the
    // coroutine frame, while captures would die with the temporary lambda before the task
    // finishes.
    return [](std::shared_ptr<AuthenticatedWebSocket> socket, Headers headers) -> ck::Task<void> {
        co_await ck::on(socket->executor_);
        const auto url = socket->upstream_->url();
        // Must come before the header is set and the upstream is called, so that a refusal opens
        // no connection. A socket without a URL is refused too.
        if (!socket->policy_.allows(url)) {
            throw DestinationRefusedError("The session token is not sent to " + http::loggableURL(url) +
                                          ": the host is not allowed or the connection is not secure");
        }
        // The headers are this coroutine's own copy, so the token does not appear in the caller's.
        headers["Authorization"] = "Bearer " + socket->credential_.sessionToken;
        co_await socket->upstream_->connect(std::move(headers));
    }(std::move(self), std::move(headers));
}

ck::Task<void> AuthenticatedWebSocket::disconnect(std::optional<std::string> reason) {
    auto self = std::static_pointer_cast<AuthenticatedWebSocket>(shared_from_this());
    return [](std::shared_ptr<AuthenticatedWebSocket> socket, std::optional<std::string> reason) -> ck::Task<void> {
        co_await ck::on(socket->executor_);
        co_await socket->upstream_->disconnect(std::move(reason));
    }(std::move(self), std::move(reason));
}

ck::Task<void> AuthenticatedWebSocket::send(websocket::WebSocketMessage message) {
    auto self = std::static_pointer_cast<AuthenticatedWebSocket>(shared_from_this());
    return [](std::shared_ptr<AuthenticatedWebSocket> socket, websocket::WebSocketMessage message) -> ck::Task<void> {
        co_await ck::on(socket->executor_);
        co_await socket->upstream_->send(std::move(message));
    }(std::move(self), std::move(message));
}

std::shared_ptr<AuthenticatedWebSocket> authenticated(std::shared_ptr<websocket::WebSocket> socket,
                                                      SessionCredentials credential, TokenDestinationPolicy policy) {
    return AuthenticatedWebSocket::make(std::move(credential), std::move(socket), std::move(policy));
}

}  // namespace lumora::api
