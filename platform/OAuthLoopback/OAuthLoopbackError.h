#pragma once

// How an installed-app sign-in in the browser failed. The codes are negative
// so that they never meet another provider's; -5 is the user's cancellation
// (a cancelled attempt, or the provider's "access_denied"), as the sign-in
// view model already reads it.

#include <stdexcept>
#include <string>

namespace lumora::platform {

class OAuthLoopbackError : public std::runtime_error {
public:
    enum Code : int {
        canceled = -5,
        notConfigured = -10,      // no client id was configured
        cannotListen = -11,       // no loopback port could be bound
        cannotOpenBrowser = -12,  // the desktop opened nothing
        authorizationFailed = -13,  // the provider redirected with another "error"
        noCode = -14,             // the redirect carried neither a code nor an error
        tokenRejected = -15,      // the token endpoint answered outside 2xx
        badTokenReply = -16,      // the token reply could not be decoded
        transport = -17,          // the token request never got an answer
        alreadyRunning = -18,     // another attempt is waiting
        randomSourceFailed = -19, // no verifier could be made
    };

    // `providerError` is the provider's own "error" code where it gave one
    // (a fixed token of its protocol, never a secret).
    OAuthLoopbackError(int code, std::string providerError = {});

    int code() const noexcept { return code_; }
    const std::string& providerError() const noexcept { return providerError_; }

private:
    int code_;
    std::string providerError_;
};

}  // namespace lumora::platform
