/*
 * Runs one sign-in attempt at a time: press hands perform to the attempt, perform awaits signIn,
 * and the outcome goes to the completion. Failures in signIn travel as exception pointers inside
 * the outcome rather than as throws.
 */
#include "UI/SignIn/AppleSignIn.h"

#include "CoreBase/GenericError.h"
#include "UI/Strings.h"

namespace lumora::ui {

using concurrencykit::Task;

AppleSignInModel::AppleSignInModel(std::shared_ptr<AppleIDAuthorizing> authorizer,
                                   std::shared_ptr<concurrencykit::Clock> clock)
    : authorizer_(std::move(authorizer)), attempt_(std::move(clock)) {}

void AppleSignInModel::press(Completion onCompletion) {
    if (attempt_.isRunning()) return;
    // The weak pointer requires the model to be owned by a shared_ptr; otherwise perform finds
    // nothing and ends without calling back.
    attempt_.start(perform(weak_from_this(), std::move(onCompletion)));
}

Task<core::SignInOutcome<core::AppleIDCredential>> AppleSignInModel::signIn() {
    const auto unsupported = [] {
        return std::make_exception_ptr(core::GenericError(Strings::loginErrorUnsupportedMethod().resolved()));
    };
    if (!authorizer_) co_return unsupported();
    try {
        const core::AppleAuthorization authorization =
            co_await authorizer_->performRequests({AppleIDRequest{{AppleIDScope::email, AppleIDScope::fullName}}});
        if (!authorization.appleIDCredential) co_return unsupported();
        co_return *authorization.appleIDCredential;
    } catch (...) {
        co_return std::current_exception();
    }
}

Task<void> AppleSignInModel::perform(std::weak_ptr<AppleSignInModel> weak, Completion onCompletion) {
    // The strong reference keeps the model alive across the await.
    const auto self = weak.lock();
    if (!self) co_return;
    core::SignInOutcome<core::AppleIDCredential> outcome = co_await self->signIn();
    if (onCompletion) onCompletion(std::move(outcome));
}

}  // namespace lumora::ui
