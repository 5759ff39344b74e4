#pragma once

// Lets any web socket open its connection with the signed-in session's
// bearer token, without the socket knowing about sessions. The token only
// goes to hosts the caller vetted, and outside developer builds only over wss.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "API/SessionCredentials.h"
#include "ConcurrencyKit/Executor.h"
#include "WebSocket/WebSocket.h"

namespace lumora::api {

// Where a session token may be sent.
struct TokenDestinationPolicy {
    // Hosts the token may go to (compared without regard to case): the
    // configured backend host and the hosts the backend itself handed out.
    std::vector<std::string> allowedHosts;
    // Developer builds may send it over plain ws (a local backend).
    bool developerBuild = false;

    bool allows(const std::optional<std::string>& url) const;
};

class AuthenticatedWebSocket final : public websocket::WebSocket {
    struct Token {};

public:
    // `connect` refused to send the token to the socket's URL.
    class DestinationRefusedError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    static std::shared_ptr<AuthenticatedWebSocket> make(SessionCredentials credential,
                                                        std::shared_ptr<websocket::WebSocket> upstream,
                                                        TokenDestinationPolicy policy);

    AuthenticatedWebSocket(Token, SessionCredentials credential, std::shared_ptr<websocket::WebSocket> upstream,
                           TokenDestinationPolicy policy);

    using WebSocket::connect;
    using WebSocket::disconnect;

    websocket::AnyAsyncSequence<websocket::WebSocketEvent> events() override { return upstream_->events(); }
    // The upstream's connect with "Authorization: Bearer <token>" added
    // (replacing an entry of that exact name). Fails with
    // DestinationRefusedError, without connecting, when the policy does not
    // allow the socket's URL.
    concurrencykit::Task<void> connect(Headers headers) override;
    concurrencykit::Task<void> disconnect(std::optional<std::string> reason) override;
    concurrencykit::Task<void> send(websocket::WebSocketMessage message) override;
    std::optional<std::string> url() const override { return upstream_->url(); }

    const SessionCredentials& credential() const noexcept { return credential_; }
    const std::shared_ptr<websocket::WebSocket>& upstream() const noexcept { return upstream_; }

private:
    const std::shared_ptr<concurrencykit::SerialExecutor> executor_;
    const SessionCredentials credential_;
    const std::shared_ptr<websocket::WebSocket> upstream_;
    const TokenDestinationPolicy policy_;
};

// `socket` wrapped so that it connects with `credential`'s bearer token.
// Wrapping an already wrapped socket wraps it again.
std::shared_ptr<AuthenticatedWebSocket> authenticated(std::shared_ptr<websocket::WebSocket> socket,
                                                      SessionCredentials credential, TokenDestinationPolicy policy);

}  // namespace lumora::api
