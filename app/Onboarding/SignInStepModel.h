#pragma once

// The sign-in step: shown only when the flow starts signed out. It hands
// every button's outcome to the login view model and never advances the
// flow itself (the onboarding surface does once the sign-in succeeded).

#include <memory>

#include "ConcurrencyKit/ChangeObservers.h"
#include "Onboarding/OnboardingStep.h"

namespace lumora::core {
class LoginViewModelType;
}

namespace lumora::onboarding {

class SignInStepModel final : public OnboardingStep {
public:
    // The overlay's fade, waited for when the step is left.
    static constexpr std::chrono::milliseconds overlayFade{200};

    explicit SignInStepModel(std::shared_ptr<core::LoginViewModelType> loginViewModel);

    OnboardingStepID id() const override { return OnboardingStepID::signIn; }
    bool isNeeded() const override { return true; }
    bool canGoBack() const override { return false; }
    void goBack() override {}
    concurrencykit::Task<void> didEnter() override;
    // Hides the overlay, then waits for its fade (a cancelled wait ends early).
    concurrencykit::Task<void> willLeave() override;

    const std::shared_ptr<core::LoginViewModelType>& loginViewModel() const noexcept { return loginViewModel_; }
    // Notifies on every set.
    void setLoginViewModel(std::shared_ptr<core::LoginViewModelType> loginViewModel);
    bool isOverlayVisible() const noexcept { return isOverlayVisible_; }
    // Notifies only on a change.
    void setOverlayVisible(bool visible);

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    std::shared_ptr<core::LoginViewModelType> loginViewModel_;
    bool isOverlayVisible_ = true;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::onboarding
