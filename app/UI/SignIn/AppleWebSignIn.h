#pragma once

// The browser sign-in with Apple: the backend's start page opened through
// the web-authentication session, the callback read by the contract, a fresh
// state for every attempt. While an attempt waits its button stays pressable
// and a press cancels it. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "ConcurrencyKit/Task.h"
#include "Core/Account/MacOSAppleWebOAuthContract.h"
#include "Core/Config/AppConfig.h"
#include "UI/SignIn/SignInAttempt.h"

namespace lumora::platform {
class WebAuthenticationSession;
}

namespace lumora::ui {

class AppleWebSignInViewModel : public std::enable_shared_from_this<AppleWebSignInViewModel> {
public:
    // The start URL and the callback scheme in, the callback URL out.
    using Authenticate = std::function<concurrencykit::Task<std::string>(std::string startURL, std::string callbackScheme)>;
    using Completion = std::function<void(core::WebOAuthResult)>;

    explicit AppleWebSignInViewModel(std::shared_ptr<concurrencykit::Clock> clock = nullptr);

    bool isPerformingSignIn() const noexcept { return attempt_.isRunning(); }

    // A tap: starts an attempt over `session`, or cancels the waiting one.
    void press(core::AppConfig config, std::shared_ptr<platform::WebAuthenticationSession> session, Completion onCompletion);

    // One attempt; every failure is a result, never a throw.
    concurrencykit::Task<core::WebOAuthResult> signIn(core::AppConfig config, Authenticate authenticate);

    SignInAttempt& attempt() noexcept { return attempt_; }

    // What `session` does as the attempt's authenticate operation.
    static Authenticate authenticateWith(std::shared_ptr<platform::WebAuthenticationSession> session);

private:
    static concurrencykit::Task<void> perform(std::weak_ptr<AppleWebSignInViewModel> weak, core::AppConfig config,
                                              Authenticate authenticate, Completion onCompletion);

    SignInAttempt attempt_;
};

}  // namespace lumora::ui
