/*
 * Drives Apple sign-in through a web authentication session, one attempt at a time. A press wraps
 * the session in a callable and starts perform, which awaits signIn and hands its result to the
 * completion. signIn makes a state, puts it into the start URL and gives the same state to the
 * callback parser.
 */
#include "UI/SignIn/AppleWebSignIn.h"

#include "FernhollowLogger/Logger.h"
#include "UI/Strings.h"
#include "URLHandler/WebAuthenticationSession.h"

namespace lumora::ui {

using concurrencykit::Task;
using core::WebOAuthResult;

AppleWebSignInViewModel::AppleWebSignInViewModel(std::shared_ptr<concurrencykit::Clock> clock) : attempt_(std::move(clock)) {}

AppleWebSignInViewModel::Authenticate AppleWebSignInViewModel::authenticateWith(
    std::shared_ptr<platform::WebAuthenticationSession> session) {
    // Not a coroutine itself, so a null session throws at the call, inside the try block in
    // signIn. The captured pointer keeps the session alive while signIn holds the callable.
    return [session](std::string startURL, std::string scheme) -> Task<std::string> {
        if (!session) throw platform::WebAuthenticationError(platform::WebAuthenticationError::Code::cannotOpen);
        return session->start(std::move(startURL), std::move(scheme));
    };
}

void AppleWebSignInViewModel::press(core::AppConfig config, std::shared_ptr<platform::WebAuthenticationSession> session,
                                    Completion onCompletion) {
    // A press during an attempt only cancels it: the new arguments are dropped and no second
    // attempt starts.
    if (attempt_.isRunning()) {
        attempt_.cancel();
        return;
    }
    attempt_.start(perform(weak_from_this(), std::move(config), authenticateWith(std::move(session)), std::move(onCompletion)));
}

Task<WebOAuthResult> AppleWebSignInViewModel::signIn(core::AppConfig config, Authenticate authenticate) {
    const std::string scheme = config.appleWebAuthCallbackScheme;
    if (scheme.empty()) co_return WebOAuthResult::error(Strings::loginErrorWebCallbackSchemeMissing().resolved());
    std::string state;
    try {
        state = core::MacOSAppleWebOAuthContract::makeState();
    } catch (const std::exception&) {
        co_return WebOAuthResult::error(Strings::loginErrorWebStateFailed().resolved());
    }
    const std::optional<std::string> start = core::MacOSAppleWebOAuthContract::startURL(config.apiURL, state);
    if (!start) co_return WebOAuthResult::error(Strings::loginErrorWebURLInvalid().resolved());
    std::string callback;
    try {
        callback = co_await authenticate(*start, scheme);
    } catch (const concurrencykit::CancellationError&) {
        // Handled ahead of the general case, so a cancellation is not reported as an error
        // message.
        co_return WebOAuthResult::cancelled();
    } catch (const std::exception& error) {
        co_return WebOAuthResult::error(error.what());
    }
    co_return core::MacOSAppleWebOAuthContract::parseCallback(callback, scheme, state);
}

Task<void> AppleWebSignInViewModel::perform(std::weak_ptr<AppleWebSignInViewModel> weak, core::AppConfig config,
                                            Authenticate authenticate, Completion onCompletion) {
    // Locked once for the whole attempt; if the model is already gone, the completion is not
    // called.
    const auto self = weak.lock();
    if (!self) co_return;
    WebOAuthResult result = co_await self->signIn(std::move(config), std::move(authenticate));
    if (onCompletion) onCompletion(std::move(result));
}

}  // namespace lumora::ui
