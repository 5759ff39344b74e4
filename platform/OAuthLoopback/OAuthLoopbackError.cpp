/*
 * Turns a sign-in error code, with the provider's own code if there is one, into the message
 * what() returns. The constructor builds that text for the base class and keeps both parts for
 * callers that branch on them.
 */
#include "OAuthLoopback/OAuthLoopbackError.h"

namespace lumora::platform {

namespace oauthloopbackerror {

std::string describe(int code, const std::string& providerError) {
    std::string text;
    switch (code) {
        case OAuthLoopbackError::canceled: text = "The sign-in was cancelled"; break;
        case OAuthLoopbackError::notConfigured: text = "The sign-in client is not configured"; break;
        case OAuthLoopbackError::cannotListen: text = "The sign-in could not wait for the browser"; break;
        case OAuthLoopbackError::cannotOpenBrowser: text = "No browser could be opened for the sign-in"; break;
        case OAuthLoopbackError::authorizationFailed: text = "The provider refused the sign-in"; break;
        case OAuthLoopbackError::noCode: text = "The provider returned no authorization code"; break;
        case OAuthLoopbackError::tokenRejected: text = "The provider refused the authorization code"; break;
        case OAuthLoopbackError::badTokenReply: text = "The provider's token reply could not be read"; break;
        case OAuthLoopbackError::transport: text = "The provider could not be reached"; break;
        case OAuthLoopbackError::alreadyRunning: text = "Another sign-in is waiting for the browser"; break;
        case OAuthLoopbackError::randomSourceFailed: text = "The system's random source is unavailable"; break;
        default: text = "The sign-in failed"; break;
    }
    // A tokenRejected with invalid_grant reads "The provider refused the authorization code
    // (invalid_grant)".
    if (!providerError.empty()) text += " (" + providerError + ")";
    return text;
}

}  // namespace oauthloopbackerror

// Takes any int, so a value without a case above gets the general text. The base is initialized
// before the members, so describe reads providerError before it is moved away.
OAuthLoopbackError::OAuthLoopbackError(int code, std::string providerError)
    : std::runtime_error(oauthloopbackerror::describe(code, providerError)),
      code_(code),
      providerError_(std::move(providerError)) {}

}  // namespace lumora::platform
