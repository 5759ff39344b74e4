#pragma once

// The sign-in step's screen: the logo, the headline, the Apple button that
// suits the build (native for a store build, the browser flow otherwise),
// the Google button, the age confirmation of a directly distributed build,
// the legal footer, the toast of the login view model's error, and the
// illustration panel around the window. Every outcome goes unchanged to the
// login view model; both buttons are off while it signs in.

#include <QLabel>
#include <QWidget>

#include <memory>
#include <string>

#include "Analytics/ScreenTrackingModifier.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "Core/Config/AppConfig.h"
#include "Onboarding/widgets/AIConsentView.h"

class QCheckBox;

namespace lumora::core {
class LinkOpening;
class LoginViewModelType;
}
namespace lumora::platform {
class OAuthLoopbackClient;
class WebAuthenticationSession;
}
namespace lumora::ui {
class AppleIDAuthorizing;
class GoogleSignInButton;
class SignInCapsuleButton;
class ToastOverlay;
}

namespace lumora::onboarding {

class LoginOverlay;
class SignInStepModel;

struct SignInViewDependencies {
    core::AppConfig config;
    // The browser sign-in of a direct build.
    std::shared_ptr<platform::WebAuthenticationSession> webAuthenticationSession;
    // The native sheet of a store build; none on this desktop.
    std::shared_ptr<ui::AppleIDAuthorizing> appleAuthorizer;
    // None: the shared installed-app client.
    std::shared_ptr<platform::OAuthLoopbackClient> googleClient;
    std::shared_ptr<core::LinkOpening> opener;
    std::string termsURL;
    std::string privacyURL;
};

// The terms and privacy links in one centred line of small text.
class SignInFooterView : public LinkedTextLabel {
public:
    SignInFooterView(std::shared_ptr<core::LinkOpening> opener, const std::string& termsURL, const std::string& privacyURL,
                     QWidget* parent = nullptr);
};

class SignInStepView : public QWidget {
public:
    // The illustration's size and its centre's offset from the window's centre.
    static constexpr QSize overlaySize{861, 696};
    static constexpr QPoint overlayOffset{39, 123};

    SignInStepView(std::shared_ptr<core::LoginViewModelType> viewModel, bool overlayVisible, SignInViewDependencies dependencies,
                   QWidget* parent = nullptr);
    ~SignInStepView() override;

    ui::SignInCapsuleButton* appleButton() const noexcept { return apple_; }
    ui::GoogleSignInButton* googleButton() const noexcept { return google_; }
    // None in a store build.
    QCheckBox* ageConfirmation() const noexcept { return age_; }
    SignInFooterView* footer() const noexcept { return footer_; }
    LoginOverlay* overlay() const noexcept { return overlay_; }
    ui::ToastOverlay* toast() const noexcept { return toast_; }
    const analytics::ScreenTrackingModifier& tracking() const noexcept { return tracking_; }

    void setOverlayVisible(bool visible);
    // Follows the step model's overlay flag; the model outlives its view.
    void follow(SignInStepModel& model);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Return and Enter press the focused push button, else the step's primary
    // button (the Apple sign-in), as a dialog's default button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refreshEnablement();

    std::shared_ptr<core::LoginViewModelType> viewModel_;
    core::MacOSDistributionChannel channel_;
    ui::SignInCapsuleButton* apple_ = nullptr;
    ui::GoogleSignInButton* google_ = nullptr;
    QCheckBox* age_ = nullptr;
    SignInFooterView* footer_ = nullptr;
    LoginOverlay* overlay_ = nullptr;
    ui::ToastOverlay* toast_ = nullptr;
    analytics::ScreenTrackingModifier tracking_;
    concurrencykit::ChangeObservers::Token viewModelToken_ = 0;
    SignInStepModel* model_ = nullptr;
    concurrencykit::ChangeObservers::Token modelToken_ = 0;
};

// Registers the sign-in step's view maker (main thread, before its first view).
void registerSignInStepView(SignInViewDependencies dependencies);

}  // namespace lumora::onboarding
