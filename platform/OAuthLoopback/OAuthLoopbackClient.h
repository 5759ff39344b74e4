#pragma once

// An installed application's OAuth 2.0 sign-in in the browser (RFC 8252):
// the authorization-code flow with PKCE S256 and a loopback redirect on
// 127.0.0.1 at a port picked per attempt. One attempt at a time. No token is
// kept, so signing out clears nothing. The client secret of an installed
// application is public by the provider's own rules, yet it is never logged;
// neither is a query, a code, a verifier or a token.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ConcurrencyKit/Task.h"
#include "OAuthLoopback/LoopbackListener.h"

namespace lumora::http {
class Networking;
}

namespace lumora::platform {

class Workspace;

struct OAuthLoopbackConfiguration {
    std::string clientID;
    std::string authorizationURL;
    std::string tokenURL;
    std::string clientSecret;
    std::string scope = "openid email profile";
};

struct OAuthLoopbackSignIn {
    std::optional<std::string> idToken;
};

class OAuthLoopbackClient : public std::enable_shared_from_this<OAuthLoopbackClient> {
    struct Private {};

public:
    struct Dependencies {
        std::shared_ptr<Workspace> workspace;
        std::shared_ptr<http::Networking> networking;
        LoopbackListenerFactory listen;
    };

    static std::shared_ptr<OAuthLoopbackClient> make(Dependencies dependencies);
    OAuthLoopbackClient(Private, Dependencies dependencies);

    // An empty client id does nothing (the client stays as it was).
    void configure(OAuthLoopbackConfiguration configuration);
    bool isConfigured() const;

    // Opens the authorization page in the browser with `state` and waits for
    // the one redirect that carries it, then exchanges its code. Throws
    // OAuthLoopbackError; a cancelled task ends as `canceled` and closes the port.
    concurrencykit::Task<OAuthLoopbackSignIn> signIn(std::string state);

    bool isRunning() const;

private:
    static concurrencykit::Task<OAuthLoopbackSignIn> run(std::shared_ptr<OAuthLoopbackClient> self, std::string state);

    Dependencies dependencies_;
    mutable std::mutex mutex_;
    std::optional<OAuthLoopbackConfiguration> configuration_;
    bool running_ = false;
};

// The process's one client; none until the composition root installs it.
std::shared_ptr<OAuthLoopbackClient> sharedOAuthLoopbackClient();
void setSharedOAuthLoopbackClient(std::shared_ptr<OAuthLoopbackClient> client);

// The authorization request's address: `configuration.authorizationURL` with
// client_id, redirect_uri, response_type, scope, code_challenge,
// code_challenge_method and state added; none when the address is not a URL.
std::optional<std::string> authorizationRequestURL(const OAuthLoopbackConfiguration& configuration,
                                                   const std::string& redirectURI, const std::string& challenge,
                                                   const std::string& state);

// application/x-www-form-urlencoded: every byte but the unreserved ones escaped.
std::string formURLEncoded(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace lumora::platform
