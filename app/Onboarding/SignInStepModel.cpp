/*
 * Keeps the login view model and the overlay's visibility and notifies one shared set of observers
 * about both. Entering the step shows the overlay; leaving hides it first and then waits out the
 * fade, so whoever awaits willLeave() goes on with the overlay already faded.
 */
#include "Onboarding/SignInStepModel.h"

#include "ConcurrencyKit/Clock.h"
#include "Core/Account/LoginViewModel.h"

namespace lumora::onboarding {

SignInStepModel::SignInStepModel(std::shared_ptr<core::LoginViewModelType> loginViewModel)
    : loginViewModel_(std::move(loginViewModel)) {}

void SignInStepModel::setLoginViewModel(std::shared_ptr<core::LoginViewModelType> loginViewModel) {
    loginViewModel_ = std::move(loginViewModel);
    observers_.notify();
}

void SignInStepModel::setOverlayVisible(bool visible) {
    // A fresh model starts visible, so its first didEnter() returns here without notifying.
    if (visible == isOverlayVisible_) return;
    isOverlayVisible_ = visible;
    observers_.notify();
}

concurrencykit::Task<void> SignInStepModel::didEnter() {
    setOverlayVisible(true);
    co_return;
}

concurrencykit::Task<void> SignInStepModel::willLeave() {
    setOverlayVisible(false);
    try {
        co_await concurrencykit::sleepFor(std::chrono::duration_cast<concurrencykit::Clock::Duration>(overlayFade));
    } catch (const concurrencykit::CancellationError&) {
        // Leaving goes on without the rest of the wait.
    }
}

}  // namespace lumora::onboarding
