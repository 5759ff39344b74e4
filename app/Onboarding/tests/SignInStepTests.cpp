// The sign-in step off screen: which buttons a build shows and when they
// take presses, the web Apple button through the step into the real login
// view model against the backend peer (a followed redirect plays the
// browser), the toast of a failure and the silence of a cancellation, and
// the legal footer's links.

#include <QCheckBox>
#include <QGuiApplication>
#include <QWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Core/Account/LoginViewModel.h"
#include "Core/Backend/APIClient.h"
#include "Core/Characters/CharacterStore.h"
#include "HTTPSession/HTTPSession.h"
#include "Onboarding/OnboardingStrings.h"
#include "Onboarding/SignInStepModel.h"
#include "Onboarding/widgets/LoginOverlay.h"
#include "Onboarding/widgets/SignInStep.h"
#include "UI/SignIn/AppleWebSignIn.h"
#include "UI/SignIn/widgets/SignInButtons.h"
#include "UI/Strings.h"
#include "UI/widgets/StatusViews.h"
#include "UIComponents/widgets/WindowFade.h"
#include "URLHandler/OpenedURLs.h"
#include "URLHandler/WebAuthenticationSession.h"
#include "UserDefaults/UserDefaults.h"
#include "Workspace/Workspace.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/support/RedirectLocation.h"

using namespace lumora;
using namespace lumora::onboarding;

namespace {

// Runs the Qt event loop while it waits, which the sign-in's asynchronous steps need, and returns
// false when the time is up, so callers assert on it.
bool spinUntil(const std::function<bool()>& done, int ms = 10000) {
    return QTest::qWaitFor(done, ms);
}

// Follows the start page's redirect with one request and hands the callback
// to the opened-URL relay, as the desktop would.
class FollowingWorkspace final : public platform::Workspace {
public:
    explicit FollowingWorkspace(std::shared_ptr<platform::OpenedURLRelay> relay) : relay_(std::move(relay)) {}
    // The URL is taken by value, so the coroutine owns it for as long as it runs. The callback is
    // handed to the relay while the caller still awaits open(); a page without a redirect counts
    // as not opened.
    concurrencykit::Task<bool> open(std::string url) override {
        const std::string location = testsupport::redirectLocation(url);
        if (location.empty()) co_return false;
        relay_->open(location);
        co_return true;
    }
    concurrencykit::Task<bool> hasHandler(std::string) override { co_return true; }

private:
    std::shared_ptr<platform::OpenedURLRelay> relay_;
};

// GoogleTest builds a new fixture for each test, so the backend, the relay and the sign-in count
// start fresh every time.
class SignInStepTest : public ::testing::Test {
protected:
    // Each call gives a new view model over the shared client, with its own character store in
    // memory. Its callback captures the fixture to count completed sign-ins.
    std::shared_ptr<core::LoginViewModel> makeLogin() {
        return core::LoginViewModel::make(
            {facade, std::make_shared<core::CharacterStore>(core::Assets::current(), platform::makeInMemoryUserDefaults()),
             [this](api::SessionCredentials) { ++signIns; }});
    }
    // The channel decides which Apple button the view builds and whether it asks for the age
    // confirmation. The API address is the peer's, so the web flow's requests stay local.
    SignInViewDependencies dependencies(core::MacOSDistributionChannel channel) {
        SignInViewDependencies result;
        result.config.macOSDistributionChannel = channel;
        result.config.appleWebAuthCallbackScheme = "lumora";
        result.config.apiURL = backend.baseURL();
        // The workspace and the session must share one relay: the workspace puts the callback in,
        // and the session reads it from there.
        result.webAuthenticationSession =
            platform::WebAuthenticationSession::make(std::make_shared<FollowingWorkspace>(relay), relay);
        result.termsURL = "https://lumora.test/terms";
        result.privacyURL = "https://lumora.test/privacy";
        return result;
    }

    // Has to stay above the client, whose initializer calls baseURL(); members are initialized in
    // the order they are declared.
    peers::BackendPeer backend;
    std::shared_ptr<core::APIClient> facade = std::make_shared<core::APIClient>(backend.baseURL(), platform::HTTPSession::make());
    std::shared_ptr<platform::OpenedURLRelay> relay = std::make_shared<platform::OpenedURLRelay>();
    int signIns = 0;
};

TEST_F(SignInStepTest, AStoreBuildShowsTheNativeButtonAndBothTakePressesAtOnce) {
    auto login = makeLogin();
    SignInStepView view(login, true, dependencies(core::MacOSDistributionChannel::appStore));
    view.resize(720, 600);
    EXPECT_NE(dynamic_cast<ui::AppleSignInButton*>(view.appleButton()), nullptr);
    EXPECT_EQ(view.ageConfirmation(), nullptr);
    EXPECT_TRUE(view.appleButton()->isEnabled());
    EXPECT_TRUE(view.googleButton()->isEnabled());
    EXPECT_EQ(view.tracking().screen().rawValue, "onboarding_sign_in");
}

TEST_F(SignInStepTest, ADirectBuildWaitsForTheAgeConfirmationAndNothingTakesPressesWhileSigningIn) {
    auto login = makeLogin();
    SignInStepView view(login, true, dependencies(core::MacOSDistributionChannel::direct));
    view.resize(720, 600);
    ASSERT_NE(dynamic_cast<ui::AppleWebSignInButton*>(view.appleButton()), nullptr);
    ASSERT_NE(view.ageConfirmation(), nullptr);
    EXPECT_FALSE(view.ageConfirmation()->isChecked());
    EXPECT_EQ(view.ageConfirmation()->text().toStdString(),
              onboardingText("onboarding__sign_in__age_confirmation").resolved());
    // Reads both buttons anew on each call, so the same check can be repeated after every change
    // of state.
    const auto buttons = [&] { return std::pair(view.appleButton()->isEnabled(), view.googleButton()->isEnabled()); };
    EXPECT_EQ(buttons(), std::pair(false, false));
    view.ageConfirmation()->setChecked(true);
    EXPECT_EQ(buttons(), std::pair(true, true));
    view.ageConfirmation()->setChecked(false);
    EXPECT_EQ(buttons(), std::pair(false, false));
    view.ageConfirmation()->setChecked(true);

    // Holds back one answer on this path by 300 ms, so the signing-in state lasts while the
    // buttons are checked.
    backend.failNext({peers::PeerFailure::Kind::delay, 200, std::chrono::milliseconds(300)}, 1, "api/auth/sign-in/social");
    login->authenticate(core::SignInOutcome<std::string>("google-identity"));
    // No events have run since authenticate(), so this also requires the flag and the buttons to
    // change within that call.
    ASSERT_TRUE(login->isLoggingIn());
    EXPECT_EQ(buttons(), std::pair(false, false)) << "whatever the checkbox says";
    ASSERT_TRUE(spinUntil([&] { return !login->isLoggingIn(); }));
    EXPECT_EQ(buttons(), std::pair(true, true));
    EXPECT_EQ(signIns, 1);
}

TEST_F(SignInStepTest, TheWebAppleButtonSignsInThroughTheStepAndOnlyFailuresShowAToast) {
    struct Case {
        peers::WebSignInAnswer answer;
        int signIns;
        std::optional<std::string> toast;
    };
    for (const Case& c : {Case{peers::WebSignInAnswer::token, 1, std::nullopt},
                          Case{peers::WebSignInAnswer::cancelled, 0, std::nullopt},
                          Case{peers::WebSignInAnswer::accessDenied, 0, "Web OAuth failed: access_denied"}}) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        // The three cases share one fixture: without the reset, the 1 from the token case would
        // carry into the cancelled case, which expects 0.
        signIns = 0;
        backend.answerWebSignIn(c.answer);
        auto login = makeLogin();
        QWidget host;
        host.resize(720, 600);
        auto* view = new SignInStepView(login, true, dependencies(core::MacOSDistributionChannel::direct), &host);
        view->setGeometry(host.rect());
        host.show();
        // Must come before the click, because a direct build keeps the button disabled until the
        // box is ticked.
        view->ageConfirmation()->setChecked(true);
        // The unchecked cast holds for the direct channel alone; a store build makes the native
        // button instead.
        auto* apple = static_cast<ui::AppleWebSignInButton*>(view->appleButton());
        QTest::mouseClick(apple, Qt::LeftButton, {}, apple->rect().center());
        // The attempt has two parts with a flag each, the browser round in the button's model and
        // the backend call in the login model, and the wait needs both down.
        ASSERT_TRUE(spinUntil([&] { return !apple->model().isPerformingSignIn() && !login->isLoggingIn(); }));
        // Runs events a little longer, so that a late sign-in or an unwanted toast would appear
        // before the checks.
        QTest::qWait(50);
        EXPECT_EQ(signIns, c.signIns);
        // Both sides are optionals, so an empty one means that no toast was shown: token and
        // cancelled expect that, access denied expects its text.
        EXPECT_EQ(view->toast()->schedule().shownText(), c.toast);
        if (c.toast) {
            // The toast clears the error once it has shown it.
            ASSERT_TRUE(spinUntil([&] { return !login->error(); }, 8000));
        }
        EXPECT_EQ(apple->label()->text().toStdString(), ui::Strings::loginApple().resolved());
    }
}

TEST_F(SignInStepTest, WhileTheBrowserWaitsTheButtonSaysSoAndAPressCancelsSilently) {
    // A "browser" that takes the start page and never comes back.
    class SilentWorkspace final : public platform::Workspace {
    public:
        concurrencykit::Task<bool> open(std::string) override { co_return true; }
        concurrencykit::Task<bool> hasHandler(std::string) override { co_return true; }
    };
    auto login = makeLogin();
    auto deps = dependencies(core::MacOSDistributionChannel::direct);
    // Replaces the session from dependencies() but keeps the fixture's relay, because the test
    // watches that relay's reader count.
    deps.webAuthenticationSession = platform::WebAuthenticationSession::make(std::make_shared<SilentWorkspace>(), relay);
    SignInStepView view(login, true, deps);
    view.resize(720, 600);
    view.show();
    view.ageConfirmation()->setChecked(true);
    auto* apple = static_cast<ui::AppleWebSignInButton*>(view.appleButton());
    QTest::mouseClick(apple, Qt::LeftButton, {}, apple->rect().center());
    // A reader on the relay shows that the session is waiting for its callback, so the second
    // press meets an attempt that is under way.
    ASSERT_TRUE(spinUntil([&] { return relay->readerCount() == 1; }));
    // Unlike the backend phase, which disables both buttons, the browser phase leaves this one on,
    // as it is the way to cancel.
    EXPECT_TRUE(apple->isEnabled()) << "pressable, to cancel";
    EXPECT_EQ(apple->label()->text().toStdString(), ui::Strings::loginWaitingForBrowser().resolved());
    QTest::mouseClick(apple, Qt::LeftButton, {}, apple->rect().center());
    ASSERT_TRUE(spinUntil([&] { return !apple->model().isPerformingSignIn(); }));
    EXPECT_EQ(apple->label()->text().toStdString(), ui::Strings::loginApple().resolved());
    EXPECT_FALSE(login->error());
    EXPECT_FALSE(view.toast()->schedule().shownText());
}

TEST_F(SignInStepTest, TheFooterLinksTheTermsAndThePrivacyPolicy) {
    SignInFooterView footer(nullptr, "https://lumora.test/terms", "https://lumora.test/privacy");
    const QString markup = footer.text();
    EXPECT_TRUE(markup.contains("href=\"https://lumora.test/terms\""));
    EXPECT_TRUE(markup.contains("href=\"https://lumora.test/privacy\""));
    // The closing quote ties each search to the end of a link's address, not to the visible words.
    // The checks above cover a missing link, for which indexOf gives -1.
    EXPECT_LT(markup.indexOf("terms\""), markup.indexOf("privacy\""));
    // Masked, because the alignment may carry a vertical flag as well.
    EXPECT_EQ(footer.alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
}

TEST_F(SignInStepTest, TheViewFollowsTheStepModelsOverlayFlag) {
    SignInStepModel model(makeLogin());
    SignInStepView view(model.loginViewModel(), model.isOverlayVisible(), dependencies(core::MacOSDistributionChannel::direct));
    // The constructor took the flag's value at that time; follow() brings later changes. The check
    // after the set runs no events, so the change must arrive synchronously.
    view.follow(model);
    EXPECT_TRUE(view.overlay()->isOverlayVisible());
    model.setOverlayVisible(false);
    EXPECT_FALSE(view.overlay()->isOverlayVisible());
}

}  // namespace

namespace {

TEST(LoginOverlayTest, ThePanelFollowsItsWindowFadesOnceAndGoesWithIt) {
    uicomponents::setWindowAlphaShowsForTesting(true);
    QWidget window;
    window.setGeometry(100, 80, 720, 600);
    auto* overlay = new LoginOverlay("girls", SignInStepView::overlaySize, SignInStepView::overlayOffset, true, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    LoginOverlayPanel* panel = overlay->panel();
    EXPECT_EQ(panel->parentWindow(), &window);
    EXPECT_TRUE(uicomponents::isWindowOrderedIn(panel));
    // The panel's origin for the window's content rectangle as it stands.
    const auto expected = [&] {
        // For the window at 100, 80 this gives x = 100 - 70 + 39 = 69 and y = 80 - 48 + 123 = 155.
        // Integer division cuts -141 / 2 to -70, so the panel's code has to round the same way.
        const QRect frame = window.geometry();
        return QPoint(frame.x() + (frame.width() - 861) / 2 + 39, frame.y() + (frame.height() - 696) / 2 + 123);
    };
    const QPoint first = *overlay->lastApplied();
    EXPECT_EQ(first, expected());
    EXPECT_EQ(panel->pos(), first);

    // Moving or resizing the window keeps the panel at the same offset from its centre.
    window.move(160, 40);
    // The panel follows as events are handled, so wait until the applied origin differs from the
    // first; the window at 160, 40 should give 129, 115.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->lastApplied() != first; }));
    EXPECT_EQ(panel->pos(), expected());
    window.resize(740, 600);
    // The width is part of the condition because expected() reads the live geometry: before the
    // resize the position already matches and the wait would end at once. Afterwards x goes from
    // 129 to 139.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.width() == 740 && panel->pos() == expected(); }));

    // Hidden: a fade of 0.2 s to nothing; the same value again starts nothing new.
    overlay->update(SignInStepView::overlayOffset, false);
    overlay->update(SignInStepView::overlayOffset, false);
    // The flag changes at once, while the window's alpha reaches 0 only when the fade has run.
    EXPECT_FALSE(overlay->isOverlayVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return uicomponents::windowAlpha(panel) == 0; }, 2000));
    overlay->update(SignInStepView::overlayOffset, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return uicomponents::windowAlpha(panel) == 1; }, 2000));

    // The window goes: the panel is detached and ordered out.
    window.hide();
    // Checked without running events, so detaching and ordering out have to happen during hide()
    // itself.
    EXPECT_EQ(panel->parentWindow(), nullptr);
    EXPECT_FALSE(uicomponents::isWindowOrderedIn(panel));
    uicomponents::setWindowAlphaShowsForTesting(std::nullopt);
}

}  // namespace

namespace {

TEST(GoogleSignInButtonTest, ThePresentingWindowIsTheKeyWindowOrItsNonPanelParentElseTheFirstVisible) {
    using ui::GoogleSignInButton;
    // Has to come before any window is shown, and relies on earlier tests having left none
    // visible.
    EXPECT_EQ(GoogleSignInButton::presentingWindow(), nullptr) << "no visible window: the attempt fails at once";

    QWidget panel(nullptr, Qt::Tool);
    panel.resize(100, 100);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Only a panel: it is the key window without a parent, or else the first visible window.
    EXPECT_EQ(GoogleSignInButton::presentingWindow(), panel.windowHandle());

    QWidget window;
    window.resize(200, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A key panel whose parent is an ordinary window: the parent.
    panel.windowHandle()->setTransientParent(window.windowHandle());
    panel.activateWindow();
    // Activation arrives asynchronously, and until then the panel is not the key window whose
    // parent is looked up.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    EXPECT_EQ(GoogleSignInButton::presentingWindow(), window.windowHandle());

    // A key window whose parent is a panel: the key window itself.
    panel.windowHandle()->setTransientParent(nullptr);
    QWidget child;
    child.resize(80, 80);
    child.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&child));
    child.windowHandle()->setTransientParent(panel.windowHandle());
    child.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&child));
    // The panel and the ordinary window are both still visible, so returning either would mean the
    // parent or the first visible window was taken wrongly.
    EXPECT_EQ(GoogleSignInButton::presentingWindow(), child.windowHandle());
}

}  // namespace
