/*
 * Carries a press through to an identity token or an exception pointer. press hands perform to the
 * attempt, perform awaits signIn, and signIn turns the failures it catches into values, so the
 * completion sees them as outcomes. The client must have been configured through the bridge before
 * a token can come back.
 */
#include "UI/SignIn/GoogleSignIn.h"

#include "CoreBase/GenericError.h"
#include "OAuthLoopback/OAuthLoopbackClient.h"
#include "OAuthLoopback/OAuthLoopbackError.h"
#include "UI/Strings.h"

namespace lumora::ui {

using concurrencykit::Task;

namespace GoogleSignInBridge {

void configure(const std::string& clientID) {
    configure(clientID, core::AppConfig::current(), platform::sharedOAuthLoopbackClient());
}

void configure(const std::string& clientID, const core::AppConfig& config,
               std::shared_ptr<platform::OAuthLoopbackClient> client) {
    // Returning here leaves the client as it was, including any earlier configuration.
    if (clientID.empty() || !client) return;
    client->configure({clientID, config.googleAuthorizationURL, config.googleTokenURL, config.googleClientSecret});
}

}  // namespace GoogleSignInBridge

GoogleSignInModel::GoogleSignInModel(std::shared_ptr<platform::OAuthLoopbackClient> client,
                                     std::shared_ptr<concurrencykit::Clock> clock)
    : client_(std::move(client)), attempt_(std::move(clock)) {}

void GoogleSignInModel::press(bool hasWindow, Completion onCompletion) {
    if (attempt_.isRunning()) {
        attempt_.cancel();
        return;
    }
    // weak_from_this is empty unless a shared_ptr owns the model; perform would then end without
    // calling the completion.
    attempt_.start(perform(weak_from_this(), hasWindow, std::move(onCompletion)));
}

Task<core::SignInOutcome<std::string>> GoogleSignInModel::signIn(bool hasWindow) {
    if (!hasWindow) co_return std::make_exception_ptr(core::GenericError(Strings::loginErrorNoWindow().resolved()));
    const auto client = client_ ? client_ : platform::sharedOAuthLoopbackClient();
    if (!client) {
        co_return std::make_exception_ptr(core::IdentityProviderSignInError(
            platform::OAuthLoopbackError::notConfigured,
            platform::OAuthLoopbackError(platform::OAuthLoopbackError::notConfigured).what()));
    }
    try {
        const platform::OAuthLoopbackSignIn result = co_await client->signIn(core::MacOSAppleWebOAuthContract::makeState());
        // The client can succeed without an identity token; for the owner that is still a failure.
        if (!result.idToken) co_return std::make_exception_ptr(core::GenericError(Strings::loginErrorInvalidToken().resolved()));
        co_return *result.idToken;
    } catch (const platform::OAuthLoopbackError& error) {
        // The two specific handlers come first to keep their own codes; any other std::exception
        // gets the random-source code.
        co_return std::make_exception_ptr(core::IdentityProviderSignInError(error.code(), error.what()));
    } catch (const concurrencykit::CancellationError&) {
        co_return std::make_exception_ptr(
            core::IdentityProviderSignInError(core::IdentityProviderSignInError::canceledCode, "The sign-in was cancelled"));
    } catch (const std::exception& error) {
        // makeState without a random source.
        co_return std::make_exception_ptr(core::IdentityProviderSignInError(
            platform::OAuthLoopbackError::randomSourceFailed, error.what()));
    }
}

Task<void> GoogleSignInModel::perform(std::weak_ptr<GoogleSignInModel> weak, bool hasWindow, Completion onCompletion) {
    const auto self = weak.lock();
    if (!self) co_return;
    // self stays locked during the wait, so the model lives until the outcome is delivered, even
    // if its button has gone.
    core::SignInOutcome<std::string> outcome = co_await self->signIn(hasWindow);
    if (onCompletion) onCompletion(std::move(outcome));
}

}  // namespace lumora::ui
