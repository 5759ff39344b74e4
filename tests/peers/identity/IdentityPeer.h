#pragma once

// A local stand-in for an OAuth 2.0 identity provider's two endpoints, for
// the installed-app sign-in's tests and development runs. "authorize"
// records its query and redirects to the given loopback address; "token"
// checks the client, the redirect and the PKCE verifier against the
// challenge and issues an identity token. A code works once. Serves on
// 127.0.0.1 on a thread of its own; needs a QCoreApplication.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumora::peers {

// How the next "authorize" requests redirect.
enum class AuthorizeAnswer {
    code,          // "?code=<code>&state=<state>"
    accessDenied,  // "?error=access_denied&state=<state>"
    wrongState,    // "?code=<code>&state=not-<state>"
    noCode,        // "?state=<state>"
};

// How the next "token" requests answer a valid exchange.
enum class TokenAnswer {
    idToken,        // 200 with "access_token" and "id_token"
    noIdToken,      // 200 with "access_token" only
    badRequest,     // 400 {"error":"invalid_request"}
    malformedJSON,  // 200 with a body that is not JSON
};

class IdentityPeer {
public:
    struct Options {
        std::uint16_t port = 0;  // 0: a free port
        std::string clientID = "lumora-test-client";
        std::string clientSecret = "lumora-test-secret";
    };

    // Throws std::runtime_error when the port cannot be bound.
    explicit IdentityPeer(Options options);
    IdentityPeer() : IdentityPeer(Options{}) {}
    ~IdentityPeer();
    IdentityPeer(const IdentityPeer&) = delete;
    IdentityPeer& operator=(const IdentityPeer&) = delete;

    std::uint16_t port() const;
    std::string authorizationURL() const;  // http://127.0.0.1:<port>/authorize
    std::string tokenURL() const;          // http://127.0.0.1:<port>/token

    void answerAuthorize(AuthorizeAnswer answer, int count = 1);
    void answerToken(TokenAnswer answer, int count = 1);

    // The decoded query items of every "authorize" request, in order.
    std::vector<std::map<std::string, std::string>> authorizeQueries() const;
    // The decoded form fields of every "token" request, in order.
    std::vector<std::map<std::string, std::string>> tokenForms() const;
    // The identity tokens issued so far.
    std::vector<std::string> issuedIDTokens() const;
    // Why each refused token request was refused ("invalid_grant" ...).
    std::vector<std::string> tokenRefusals() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace lumora::peers
