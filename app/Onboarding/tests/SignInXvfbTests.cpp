// The sign-in step and its illustration panel on the private X server under
// the window manager: screenshots of the step idle, signing in and failing,
// and of the panel around the window; real XTest clicks through a
// transparent pixel, onto an opaque one, and a drag that moves the window.
// Pictures go to ONBOARDING_OUTPUT.

#include <QCheckBox>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Core/Account/LoginViewModel.h"
#include "Core/Backend/APIClient.h"
#include "Core/Characters/CharacterStore.h"
#include "HTTPSession/HTTPSession.h"
#include "Onboarding/widgets/LoginOverlay.h"
#include "Onboarding/widgets/SignInStep.h"
#include "UI/Palette.h"
#include "UI/SignIn/AppleWebSignIn.h"
#include "UI/SignIn/widgets/SignInButtons.h"
#include "UIComponents/widgets/SystemFont.h"
#include "UI/widgets/Colors.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UI/widgets/StatusViews.h"
#include "UIComponents/widgets/WindowFade.h"
#include "URLHandler/OpenedURLs.h"
#include "URLHandler/WebAuthenticationSession.h"
#include "UserDefaults/UserDefaults.h"
#include "Workspace/Workspace.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/WindowManagerPeer.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

using namespace lumora;
using namespace lumora::onboarding;

namespace {

void saveShot(const QImage& shot, const QString& name) { ui::testsupport::saveShotIn("ONBOARDING_OUTPUT", shot, name); }

// The panel's centre less the window's, in points.
QPointF centreOffset(const QWidget& panel, const QWidget& window) {
    return QRectF(panel.geometry()).center() - QRectF(window.geometry()).center();
}

void settle(int ms = 150) { peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(ms)); }

// The onboarding window's stand-in: frameless, dark, 720 × 600.
class OnboardingWindow : public QWidget {
public:
    OnboardingWindow() {
        setWindowFlag(Qt::FramelessWindowHint);
        setFixedSize(720, 600);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), ui::qColor(ui::Color::Background::base)); }
};

// The stand-in at 60,10 with the illustration around it, shown.
struct IllustratedWindow {
    IllustratedWindow() {
        window.move(60, 10);
        overlay.setGeometry(0, 0, 0, 0);
        window.show();
    }
    OnboardingWindow window;
    LoginOverlay overlay{"girls", SignInStepView::overlaySize, SignInStepView::overlayOffset, true, &window};
};

// A window under the others (mapped first) that counts the presses reaching it.
class PressCounter : public QWidget {
public:
    // Never activated by a click, so the window manager never raises it over the others.
    PressCounter() {
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0x30, 0x50, 0x30)); }
};

// A browser that takes the start page and never comes back.
class SilentWorkspace final : public platform::Workspace {
public:
    concurrencykit::Task<bool> open(std::string) override { co_return true; }
    concurrencykit::Task<bool> hasHandler(std::string) override { co_return true; }
};

class SignInXvfbTest : public ::testing::Test {
protected:
    void SetUp() override { uicomponents::setWindowAlphaShowsForTesting(false); }
    void TearDown() override { uicomponents::setWindowAlphaShowsForTesting(std::nullopt); }

    std::shared_ptr<core::LoginViewModel> makeLogin() {
        return core::LoginViewModel::make(
            {facade, std::make_shared<core::CharacterStore>(core::Assets::current(), platform::makeInMemoryUserDefaults()),
             [this](api::SessionCredentials) { ++signIns; }});
    }

    SignInViewDependencies dependencies() {
        SignInViewDependencies result;
        result.config.macOSDistributionChannel = core::MacOSDistributionChannel::direct;
        result.config.appleWebAuthCallbackScheme = "lumora";
        result.config.apiURL = backend.baseURL();
        result.webAuthenticationSession = platform::WebAuthenticationSession::make(std::make_shared<SilentWorkspace>(), relay);
        result.termsURL = "https://lumora.test/terms";
        result.privacyURL = "https://lumora.test/privacy";
        return result;
    }

    peers::WindowManagerPeer manager{peers::XvfbServer::shared().display()};
    peers::TestDesktop desktop{peers::XvfbServer::shared().display()};
    peers::BackendPeer backend;
    std::shared_ptr<platform::OpenedURLRelay> relay = std::make_shared<platform::OpenedURLRelay>();
    std::shared_ptr<core::APIClient> facade = std::make_shared<core::APIClient>(backend.baseURL(), platform::HTTPSession::make());
    int signIns = 0;
};

TEST_F(SignInXvfbTest, TheStepIdleSigningInAndFailingAndThePanelAroundTheWindow) {
    auto login = makeLogin();
    OnboardingWindow window;
    window.move(60, 10);
    auto* step = new SignInStepView(login, true, dependencies(), &window);
    step->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    LoginOverlayPanel* panel = step->overlay()->panel();
    ASSERT_TRUE(peers::runEventsUntil([&] { return panel->windowHandle() && panel->windowHandle()->isExposed(); }));
    settle(300);

    // The panel's centre sits 39 right and 123 down of the window's centre.
    EXPECT_NEAR(centreOffset(*panel, window).x(), 39, 0.5);
    EXPECT_NEAR(centreOffset(*panel, window).y(), 123, 0.5);
    EXPECT_EQ(panel->windowHandle()->transientParent(), window.windowHandle());
    EXPECT_FALSE(panel->isActiveWindow());

    QImage shot = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    saveShot(shot, "sign-in-idle.png");
    EXPECT_FALSE(step->appleButton()->isEnabled()) << "a direct build waits for the age confirmation";
    const QPoint appleCentre = step->appleButton()->mapTo(&window, step->appleButton()->rect().center());
    step->ageConfirmation()->setChecked(true);
    settle();
    EXPECT_TRUE(step->appleButton()->isEnabled());
    EXPECT_TRUE(step->googleButton()->isEnabled());
    shot = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    // The white capsule of the Apple button.
    EXPECT_EQ(QColor(shot.pixel(appleCentre.x() - 140, appleCentre.y())), ui::qColor(ui::Color::Label::primary));

    // Signing in: the backend answers late, both buttons are off meanwhile.
    backend.failNext({peers::PeerFailure::Kind::delay, 200, std::chrono::milliseconds(1500)}, 1, "api/auth/sign-in/social");
    login->authenticate(core::SignInOutcome<std::string>("google-identity"));
    ASSERT_TRUE(login->isLoggingIn());
    settle();
    EXPECT_FALSE(step->appleButton()->isEnabled());
    EXPECT_FALSE(step->googleButton()->isEnabled());
    shot = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    saveShot(shot, "sign-in-signing-in.png");
    ASSERT_TRUE(peers::runEventsUntil([&] { return !login->isLoggingIn(); }));
    EXPECT_EQ(signIns, 1);

    // Waiting for the browser: the button stays pressable and says so, within its capsule.
    auto* apple = static_cast<ui::AppleWebSignInButton*>(step->appleButton());
    apple->click();
    ASSERT_TRUE(peers::runEventsUntil([&] { return apple->model().isPerformingSignIn(); }));
    settle();
    shot = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    saveShot(shot, "sign-in-waiting.png");
    EXPECT_TRUE(apple->isEnabled());
    const int textWidth = QFontMetrics(uicomponents::tracked(uicomponents::systemFont(16, QFont::DemiBold), -0.43))
                              .horizontalAdvance(apple->label()->text());
    EXPECT_LT(textWidth + 30, apple->width() - 48) << "the label fits inside the capsule's round ends";
    apple->click();
    ASSERT_TRUE(peers::runEventsUntil([&] { return !apple->model().isPerformingSignIn(); }));

    // A failure: its text in the toast, the buttons on again.
    backend.answerStatus(500, 1, "api/auth/sign-in/social");
    login->authenticate(core::SignInOutcome<std::string>("google-identity"));
    ASSERT_TRUE(peers::runEventsUntil([&] { return !login->isLoggingIn(); }));
    ASSERT_TRUE(peers::runEventsUntil([&] { return step->toast()->visibility() >= 1.0; }));
    settle();
    EXPECT_TRUE(step->appleButton()->isEnabled());
    shot = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    saveShot(shot, "sign-in-error.png");

    const QImage screen = window.screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    saveShot(screen, "sign-in-overlay.png");
    // The right friend's hoodie below the window is drawn on the desktop.
    const QPoint hoodie = panel->geometry().topLeft() + QPoint(800, 660);
    EXPECT_GT(qBlue(screen.pixel(hoodie)), 180) << "the illustration shows outside the window";
}

TEST_F(SignInXvfbTest, ClicksPassThroughTransparentPixelsAndADragOnAVisibleOneMovesTheWindow) {
    PressCounter below;
    below.setGeometry(8, 4, 1200, 790);  // not the whole screen, which the window manager would raise as full screen
    below.show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return below.windowHandle() && below.windowHandle()->isExposed(); }));
    IllustratedWindow shown;
    OnboardingWindow& window = shown.window;
    LoginOverlayPanel* panel = shown.overlay.panel();
    ASSERT_TRUE(peers::runEventsUntil([&] { return panel->windowHandle() && panel->windowHandle()->isExposed(); }));
    window.raise();
    settle(300);
    ASSERT_TRUE(panel->mask());
    ASSERT_FALSE(panel->inputRegion().empty());
    saveShot(window.screen()->grabWindow(0).toImage(), "sign-in-overlay-click-setup.png");

    const auto click = [&](QPoint at) {
        desktop.movePointer(at.x(), at.y());
        desktop.pressButton();
        desktop.releaseButton();
        settle(200);
    };
    // A transparent pixel of the panel, right of the window.
    const QPoint clear = panel->geometry().topLeft() + QPoint(820, 120);
    ASSERT_FALSE(panel->mask()->isOpaque(820, 696 - 120, 861, 696));
    click(clear);
    EXPECT_TRUE(peers::runEventsUntil([&] { return below.presses == 1; })) << "the press reaches the window below";

    // A visible pixel outside the window: the panel takes it.
    const QPoint visible = panel->geometry().topLeft() + QPoint(800, 660);
    ASSERT_TRUE(panel->mask()->isOpaque(800, 696 - 660, 861, 696));
    click(visible);
    EXPECT_EQ(below.presses, 1);

    // Pressing there and dragging moves the onboarding window, and the panel follows.
    const QPoint before = window.pos();
    desktop.movePointer(visible.x(), visible.y());
    desktop.pressButton();
    settle(200);
    for (int step = 1; step <= 10; ++step) {
        desktop.movePointer(visible.x() - 4 * step, visible.y() - 3 * step);
        settle(30);
    }
    desktop.releaseButton();
    ASSERT_TRUE(peers::runEventsUntil([&] { return window.pos() != before; }));
    settle(300);
    EXPECT_NEAR(window.pos().x() - before.x(), -40, 6);
    EXPECT_NEAR(window.pos().y() - before.y(), -30, 6);
    EXPECT_NEAR(centreOffset(*panel, window).x(), 39, 0.5);
    EXPECT_NEAR(centreOffset(*panel, window).y(), 123, 0.5);
    saveShot(window.screen()->grabWindow(0).toImage(), "sign-in-overlay-dragged.png");

    // Over the window itself the panel takes nothing: its rectangle is cut out of the region.
    const QRect windowInPanel = window.geometry().translated(-panel->pos());
    for (const MaskRect& r : panel->inputRegion()) {
        EXPECT_FALSE(QRect(r.x, r.y, r.width, r.height).intersects(windowInPanel));
    }
}

// Where a compositing manager shows alpha the panel is not cut to its
// pixels, and only its input region keeps it out of the window's way: the
// window manager's frame around the panel must take that region too, each
// time the panel is mapped, or it takes every click over the window.
TEST_F(SignInXvfbTest, WithAlphaShownTheServerHandsThePointerOverTheWindowToTheWindowAfterEveryMap) {
    uicomponents::setWindowAlphaShowsForTesting(true);
    IllustratedWindow shown;
    OnboardingWindow& window = shown.window;
    LoginOverlayPanel* panel = shown.overlay.panel();
    for (int map = 1; map <= 2; ++map) {
        ASSERT_TRUE(peers::runEventsUntil([&] { return panel->windowHandle() && panel->windowHandle()->isExposed(); }));
        ASSERT_TRUE(peers::runEventsUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
        settle(300);
        // A point of the window the illustration lies over (the panel covers the whole window).
        const QPoint inside = window.geometry().topLeft() + QPoint(360, 420);
        ASSERT_TRUE(panel->geometry().contains(inside));
        desktop.movePointer(inside.x(), inside.y());
        const auto own = desktop.topLevelOf(static_cast<std::uint32_t>(window.winId()));
        EXPECT_TRUE(peers::runEventsUntil([&] { return desktop.topLevelUnderPointer() == own; }))
            << "map " << map << ": the pointer over the window goes to "
            << (desktop.topLevelUnderPointer() == desktop.topLevelOf(static_cast<std::uint32_t>(panel->winId())) ? "the panel" : "another window");
        // A visible pixel outside the window still takes it.
        const QPoint visible = panel->geometry().topLeft() + QPoint(800, 660);
        desktop.movePointer(visible.x(), visible.y());
        EXPECT_EQ(desktop.topLevelUnderPointer(), desktop.topLevelOf(static_cast<std::uint32_t>(panel->winId()))) << "map " << map;
        // Hidden with its window and shown again: mapped anew.
        window.hide();
        ASSERT_TRUE(peers::runEventsUntil([&] { return !panel->isVisible(); }));
        settle(200);
        window.show();
    }
}

}  // namespace
