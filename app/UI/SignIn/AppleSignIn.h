#pragma once

// The native Apple ID sign-in's button model. The system sheet serves store
// builds only, and a Linux build is distributed directly, so nothing on this
// desktop implements `AppleIDAuthorizing`; the model keeps the button's
// contract whole for an authorizer that a test supplies. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "ConcurrencyKit/Task.h"
#include "Core/Account/LoginViewModel.h"
#include "UI/SignIn/SignInAttempt.h"

namespace lumora::ui {

enum class AppleIDScope { email, fullName };

struct AppleIDRequest {
    std::vector<AppleIDScope> requestedScopes;
    bool operator==(const AppleIDRequest&) const = default;
};

// The platform's Apple ID authorization: the authorization of the requests,
// or a thrown failure (core::AppleAuthorizationError 1001 for the user's cancellation).
class AppleIDAuthorizing {
public:
    virtual ~AppleIDAuthorizing() = default;
    virtual concurrencykit::Task<core::AppleAuthorization> performRequests(std::vector<AppleIDRequest> requests) = 0;
};

class AppleSignInModel : public std::enable_shared_from_this<AppleSignInModel> {
public:
    using Completion = std::function<void(core::SignInOutcome<core::AppleIDCredential>)>;

    // Without an authorizer every attempt fails as an unsupported method.
    AppleSignInModel(std::shared_ptr<AppleIDAuthorizing> authorizer, std::shared_ptr<concurrencykit::Clock> clock = nullptr);

    bool isPerformingSignIn() const noexcept { return attempt_.isRunning(); }
    // A tap: starts an attempt unless one runs (the button is disabled then).
    void press(Completion onCompletion);

    // One attempt: one request for e-mail and full name, in this order.
    concurrencykit::Task<core::SignInOutcome<core::AppleIDCredential>> signIn();

    SignInAttempt& attempt() noexcept { return attempt_; }

private:
    static concurrencykit::Task<void> perform(std::weak_ptr<AppleSignInModel> weak, Completion onCompletion);

    std::shared_ptr<AppleIDAuthorizing> authorizer_;
    SignInAttempt attempt_;
};

}  // namespace lumora::ui
