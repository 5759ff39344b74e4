/*
 * Runs sign-ins of several kinds through one path. Each authenticate() overload tracks the start
 * and wraps its provider's result in an Exchange, a function that trades it for session
 * credentials. performLogin() admits one exchange at a time and spawns pipeline(), which runs it,
 * loads the roster with the new session and then calls the login callback. Failures become a shown
 * message and a failure event, except that cancellations set no message. Observers hear of changes
 * to the error and the logging-in flag.
 */
#include "Core/Account/LoginViewModel.h"

#include <string_view>
#include <utility>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Backend/APIClient.h"
#include "Core/Config/AppConfig.h"
#include "Core/Characters/CharacterStore.h"
#include "CoreBase/GenericError.h"
#include "CoreBase/LocalizedStrings.h"
#include "FernhollowLogger/ExceptionText.h"
#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/UntrustedText.h"
#include "Foundation/Utf8.h"
#include "SDK/LaunchConfiguration.h"

namespace lumora::core {

using concurrencykit::Task;

namespace loginviewmodel {
namespace {

constexpr std::string_view authorizationFailedKey = "login__error_authorization_failed";

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("Login");
    return logger;
}

// What the user is shown for a failure.
std::string localizedDescription(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const GenericError& e) {
        return e.text;
    } catch (...) {
        return fernhollowlogger::describeCurrentException("An unknown error occurred");
    }
}

// Absent bytes stay absent, so callers can still tell a missing token from a present one. The
// lossy decoding replaces malformed sequences instead of failing.
std::optional<std::string> utf8Text(const std::optional<std::vector<std::uint8_t>>& bytes) {
    if (!bytes) return std::nullopt;
    return platform::decodeUTF8Lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

}  // namespace
}  // namespace loginviewmodel

std::shared_ptr<LoginViewModel> LoginViewModel::make(Dependencies dependencies, analytics::Analytics analytics) {
    return std::make_shared<LoginViewModel>(Private{}, std::move(dependencies), std::move(analytics));
}

LoginViewModel::LoginViewModel(Private, Dependencies dependencies, analytics::Analytics analytics)
    : dependencies_(std::move(dependencies)),
      analytics_(std::make_shared<LoginAnalyticsProvider>(std::move(analytics))) {
    concurrencykit::assertMainThread();
}

void LoginViewModel::setError(std::optional<std::string> error) {
    // Logged before the equality check, so a repeated failure with the same message reaches the
    // log each time although observers are told only once. The text may come from a provider or
    // the backend, hence the untrusted() wrapper.
    if (error) loginviewmodel::log().error([&] { return fernhollowlogger::untrusted(*error); });
    if (error == error_) return;
    error_ = std::move(error);
    observers_.notify();
}

void LoginViewModel::setLoggingIn(bool value) {
    if (value == isLoggingIn_) return;
    isLoggingIn_ = value;
    observers_.notify();
}

// Rethrows the error to test its type, then its code. An AppleAuthorizationError with code 1001
// counts as a cancellation, while one with code 1000 does not; the same code in an
// IdentityProviderSignInError would not count either, because that type compares with -5.
bool LoginViewModel::isCancellation(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const concurrencykit::CancellationError&) {
        return true;
    } catch (const AppleAuthorizationError& e) {
        return e.code == AppleAuthorizationError::canceledCode;
    } catch (const IdentityProviderSignInError& e) {
        return e.code == IdentityProviderSignInError::canceledCode;
    } catch (...) {
        return false;
    }
}

// For native Apple failures that arrive before any exchange begins, so the logging-in flag is not
// touched. A cancellation leaves the shown error as it is but is still tracked as a failed
// sign-in.
void LoginViewModel::failApple(std::exception_ptr error) {
    const std::string description = loginviewmodel::localizedDescription(error);
    if (!isCancellation(error)) setError(description);
    analytics_->track(LoginAnalytics::SignInFail{AnalyticsAuthMethod::apple, description});
}

namespace loginviewmodel {
namespace {


// The credential is taken by value so that the coroutine frame owns it across the suspension. The
// API is only a reference, kept alive by the dependencies copy in pipeline(). A missing identity
// token fails here before any request, whereas a missing authorization code or e-mail is passed on
// as absent.
Task<api::SessionCredentials> exchangeAppleCredential(UnauthorizedAPI& api, AppleIDCredential credential) {
    const std::optional<std::string> token = utf8Text(credential.identityToken);
    if (!token) throw GenericError(localized(authorizationFailedKey));
    co_return co_await api.login(*token, utf8Text(credential.authorizationCode), credential.email);
}

}  // namespace
}  // namespace loginviewmodel

void LoginViewModel::authenticate(const SignInOutcome<AppleAuthorization>& outcome) {
    analytics_->track(LoginAnalytics::SignInStart{AnalyticsAuthMethod::apple});
    if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) {
        failApple(*error);
        return;
    }
    const AppleAuthorization& authorization = std::get<AppleAuthorization>(outcome);
    // The authorization succeeded but carries no Apple ID credential to exchange, so it ends here
    // with the localized message; the analytics event gets a fixed English text instead.
    if (!authorization.appleIDCredential) {
        setError(localized(loginviewmodel::authorizationFailedKey));
        analytics_->track(LoginAnalytics::SignInFail{AnalyticsAuthMethod::apple, "Authorization Failed"});
        return;
    }
    performLogin(AnalyticsAuthMethod::apple, [credential = *authorization.appleIDCredential](UnauthorizedAPI& api) {
        return loginviewmodel::exchangeAppleCredential(api, credential);
    });
}

void LoginViewModel::authenticate(const SignInOutcome<AppleIDCredential>& outcome) {
    analytics_->track(LoginAnalytics::SignInStart{AnalyticsAuthMethod::apple});
    if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) {
        failApple(*error);
        return;
    }
    performLogin(AnalyticsAuthMethod::apple, [credential = std::get<AppleIDCredential>(outcome)](UnauthorizedAPI& api) {
        return loginviewmodel::exchangeAppleCredential(api, credential);
    });
}

// The web flow yields a one-time token, which has its own backend call, so
// exchangeAppleCredential() is not involved. A result that holds neither of the two alternatives
// tested here sets no error and sends no failure event.
void LoginViewModel::authenticate(const WebOAuthResult& result) {
    analytics_->track(LoginAnalytics::SignInStart{AnalyticsAuthMethod::apple});
    if (const auto* success = std::get_if<WebOAuthResult::Success>(&result.value)) {
        performLogin(AnalyticsAuthMethod::apple, [token = success->token](UnauthorizedAPI& api) {
            return api.loginAppleOneTimeToken(token);
        });
    } else if (const auto* error = std::get_if<WebOAuthResult::Error>(&result.value)) {
        setError(error->message);
        analytics_->track(LoginAnalytics::SignInFail{AnalyticsAuthMethod::apple, error->message});
    }
}

void LoginViewModel::authenticate(const SignInOutcome<std::string>& identityToken) {
    analytics_->track(LoginAnalytics::SignInStart{AnalyticsAuthMethod::google});
    // This lambda is not a coroutine: the rethrow happens as soon as pipeline() calls it, inside
    // that method's try block. A user's cancellation with code -5 thus sets no message, is tracked
    // as a failure and clears the logging-in flag.
    performLogin(AnalyticsAuthMethod::google, [identityToken](UnauthorizedAPI& api) -> Task<api::SessionCredentials> {
        // A failed provider sign-in takes the pipeline's failure path.
        if (const auto* error = std::get_if<std::exception_ptr>(&identityToken)) std::rethrow_exception(*error);
        return api.loginGoogleIdToken(std::get<std::string>(identityToken));
    });
}

void LoginViewModel::performLogin(AnalyticsAuthMethod method, Exchange exchange) {
    // Calls made while an exchange runs are dropped, not queued. The flag is set before the spawn,
    // so a second call on the main thread cannot slip in before the pipeline starts.
    if (isLoggingIn_) return;
    setLoggingIn(true);
    // No handle is kept: the exchange completes even when the screen is gone.
    concurrencykit::spawn(concurrencykit::mainExecutor(), pipeline(shared_from_this(), method, std::move(exchange)),
                          {.name = "login.exchange"});
}

// Owns the view model through `self` and the exchange through its by-value parameter, so both
// outlast every suspension. The steps are ordered so that credentials are handed on only once the
// roster has loaded: if the roster fetch fails, the whole sign-in fails and the login callback is
// not called.
Task<void> LoginViewModel::pipeline(std::shared_ptr<LoginViewModel> self, AnalyticsAuthMethod method,
                                    Exchange exchange) {
    const Dependencies dependencies = self->dependencies_;
    const std::shared_ptr<LoginAnalyticsProvider> analytics = self->analytics_;
    std::exception_ptr failure;
    try {
        // The exchange may fail before it starts a task of its own (a failed
        // provider sign-in); that is a failure of this step too.
        Task<api::SessionCredentials> exchanging = [&] { return exchange(*dependencies.api); }();
        const api::SessionCredentials credentials = co_await std::move(exchanging);
        // Lives only for the roster fetch; an expiry here fails the fetch.
        const std::shared_ptr<AuthorizedAPI> authorized = dependencies.api->authorize(credentials, [] {});
        std::vector<AnimationCharacter> characters =
            co_await authorized->characterList(AppConfig::current().buildVersion, std::string(sdk::CharacterConfigVersion));
        dependencies.characterStore->update(std::move(characters));
        analytics->track(LoginAnalytics::SignInComplete{method});
        // The owner receives the session while the logging-in flag is still set, so another
        // authenticate() call made from inside this callback starts no second exchange.
        if (dependencies.login) dependencies.login(credentials);
        self->setLoggingIn(false);
        co_return;
    } catch (...) {
        // Only stored here; the reporting below runs after the handler, for failures of the
        // exchange and of the roster fetch alike.
        failure = std::current_exception();
    }
    const std::string description = loginviewmodel::localizedDescription(failure);
    if (!isCancellation(failure)) self->setError(description);
    analytics->track(LoginAnalytics::SignInFail{method, description});
    // Cleared last, so observers told that the login has ended already find the error message in
    // place.
    self->setLoggingIn(false);
}

}  // namespace lumora::core
