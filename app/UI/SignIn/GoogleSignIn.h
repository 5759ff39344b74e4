#pragma once

// Sign-in with a Google account through the shared installed-app client of
// platform/OAuthLoopback (the browser, PKCE and a loopback redirect). The
// client's failures reach the owner as core::IdentityProviderSignInError
// with the client's code; -5 is the user's cancellation (a second press, the
// provider's "access_denied" or ten minutes without an answer). Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "ConcurrencyKit/Task.h"
#include "Core/Account/LoginViewModel.h"
#include "Core/Config/AppConfig.h"
#include "UI/SignIn/SignInAttempt.h"

namespace lumora::platform {
class OAuthLoopbackClient;
}

namespace lumora::ui {

namespace GoogleSignInBridge {

// Configures the shared client with `clientID` and the build's provider
// endpoints and secret; an empty id does nothing. `client`: the shared one when none.
void configure(const std::string& clientID);
void configure(const std::string& clientID, const core::AppConfig& config,
               std::shared_ptr<platform::OAuthLoopbackClient> client);

}  // namespace GoogleSignInBridge

class GoogleSignInModel : public std::enable_shared_from_this<GoogleSignInModel> {
public:
    using Completion = std::function<void(core::SignInOutcome<std::string>)>;

    // `client`: the shared one when none.
    explicit GoogleSignInModel(std::shared_ptr<platform::OAuthLoopbackClient> client = nullptr,
                               std::shared_ptr<concurrencykit::Clock> clock = nullptr);

    bool isPerformingSignIn() const noexcept { return attempt_.isRunning(); }

    // A tap: starts an attempt, or cancels the waiting one. `hasWindow` is
    // whether a window to present from was found.
    void press(bool hasWindow, Completion onCompletion);

    // One attempt: the identity token, or the failure in its place.
    concurrencykit::Task<core::SignInOutcome<std::string>> signIn(bool hasWindow);

    SignInAttempt& attempt() noexcept { return attempt_; }

private:
    static concurrencykit::Task<void> perform(std::weak_ptr<GoogleSignInModel> weak, bool hasWindow, Completion onCompletion);

    std::shared_ptr<platform::OAuthLoopbackClient> client_;
    SignInAttempt attempt_;
};

}  // namespace lumora::ui
