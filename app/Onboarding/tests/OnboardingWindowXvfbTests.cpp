// The onboarding window on the private X server under the window manager:
// the scene opens it for the surface's session, each step in turn with the
// fade between them, the back control on the hotkey test only, a new
// session in the open window, a drag of the background, the surface's own
// close and the user's. Screenshots go to ONBOARDING_OUTPUT.

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QFontMetrics>
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <memory>
#include <string>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Account/LoginViewModel.h"
#include "Core/App/LinkOpener.h"
#include "Core/Backend/APIClient.h"
#include "Core/Characters/CharacterStore.h"
#include "HTTPSession/HTTPSession.h"
#include "Onboarding/HotkeysStepModel.h"
#include "Onboarding/OnboardingCoordinator.h"
#include "Onboarding/OnboardingSurface.h"
#include "Onboarding/widgets/HotkeysStep.h"
#include "Onboarding/widgets/OnboardingViews.h"
#include "Onboarding/widgets/OnboardingWindow.h"
#include "Onboarding/widgets/SignInStep.h"
#include "UI/SignIn/AppleWebSignIn.h"
#include "UI/SignIn/widgets/SignInButtons.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UI/widgets/FocusRing.h"
#include "UIComponents/widgets/WindowFade.h"
#include "WindowManagement/widgets/AppWindowsWidgets.h"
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

namespace ck = concurrencykit;
using windowmanagement::AppPhase;

void saveShot(const QImage& shot, const QString& name) { ui::testsupport::saveShotIn("ONBOARDING_OUTPUT", shot, name); }
void settle(int ms = 150) { peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(ms)); }

class SilentWorkspace final : public platform::Workspace {
public:
    ck::Task<bool> open(std::string) override { co_return true; }
    ck::Task<bool> hasHandler(std::string) override { co_return true; }
};

class QuietOpener final : public core::LinkOpening {
public:
    ck::Task<void> open(std::string) override { co_return; }
};

class OnboardingWindowXvfbTest : public ::testing::Test {
protected:
    void SetUp() override {
        uicomponents::setWindowAlphaShowsForTesting(false);
        SignInViewDependencies views;
        views.config.macOSDistributionChannel = core::MacOSDistributionChannel::direct;
        views.config.appleWebAuthCallbackScheme = "lumora";
        views.config.apiURL = backend.baseURL();
        views.webAuthenticationSession = platform::WebAuthenticationSession::make(std::make_shared<SilentWorkspace>(), relay);
        views.opener = std::make_shared<QuietOpener>();
        views.termsURL = "https://lumora.test/terms";
        views.privacyURL = "https://lumora.test/privacy";
        registerOnboardingViews(views);

        OnboardingSurface::Environment environment;
        environment.defaults = defaults;
        environment.findWindow = findShownWindow;
        environment.distributionChannel = [] { return core::MacOSDistributionChannel::appStore; };
        environment.videoConfig = [] { return std::optional<remoteconfig::URLRepresentable>(); };
        environment.installHotkey = [this](std::function<void()>, std::function<void()>) {
            ++installs;
            return std::function<void()>([this] { ++uninstalls; });
        };
        environment.openSystemSettings = [] {};
        surface = OnboardingSurface::make(std::move(environment));
        scene = std::make_unique<OnboardingScene>(QStringLiteral("Welcome to Lumora"), surface);
        windows->declare(std::string(windowmanagement::AppWindowID::onboarding), scene->factory());
        scene->present(windows);
    }
    void TearDown() override {
        windows->dismiss(windowmanagement::AppWindowID::onboarding);
        settle();
        uicomponents::setWindowAlphaShowsForTesting(std::nullopt);
    }

    std::shared_ptr<core::LoginViewModel> makeLogin() {
        return core::LoginViewModel::make(
            {facade, std::make_shared<core::CharacterStore>(core::Assets::current(), platform::makeInMemoryUserDefaults()),
             [](api::SessionCredentials) {}});
    }
    QWidget* window() const {
        auto* shown = dynamic_cast<windowmanagement::QtAppWindow*>(windows->window(windowmanagement::AppWindowID::onboarding));
        return shown ? shown->widget() : nullptr;
    }
    OnboardingWindowContent* content() const { return window() ? window()->findChild<OnboardingWindowContent*>() : nullptr; }
    OnboardingView* view() const { return content() ? content()->sessionView() : nullptr; }
    bool shows(OnboardingStepID id) const {
        // The view rebuilds a turn of the event loop after the coordinator moves on.
        return surface->session() && surface->session()->coordinator->currentStep().id() == id && view() &&
               view()->shownStep() == id && view()->stepView() && !view()->isFading();
    }
    void advance() { ck::spawn(ck::mainExecutor(), surface->session()->coordinator->advance(), {.name = "test advance"}); }
    QImage shot() const {
        settle(250);
        return window()->screen()->grabWindow(window()->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }

    peers::WindowManagerPeer manager{peers::XvfbServer::shared().display()};
    peers::TestDesktop desktop{peers::XvfbServer::shared().display()};
    peers::BackendPeer backend;
    std::shared_ptr<platform::OpenedURLRelay> relay = std::make_shared<platform::OpenedURLRelay>();
    std::shared_ptr<core::APIClient> facade = std::make_shared<core::APIClient>(backend.baseURL(), platform::HTTPSession::make());
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();
    std::shared_ptr<OnboardingSurface> surface;
    std::shared_ptr<windowmanagement::AppWindows> windows = std::make_shared<windowmanagement::AppWindows>();
    std::unique_ptr<OnboardingScene> scene;

    // X key codes (evdev + 8), pressed through XTEST as a keyboard does.
    static constexpr std::uint8_t tabKey = 23, returnKey = 36, spaceKey = 65, shiftKey = 50;
    void tap(std::uint8_t key) {
        desktop.pressKey(key);
        desktop.releaseKey(key);
        desktop.sync();
    }
    // Tab until the focus moves; the control that has it then.
    QWidget* tabOnce() {
        QWidget* const before = QApplication::focusWidget();
        tap(tabKey);
        peers::runEventsUntil([&] { return QApplication::focusWidget() != before; });
        settle();
        return QApplication::focusWidget();
    }
    // What a person sees of the focus: the ring lies around `control` (its
    // line, a few pixels left of the control, is bright) and a screen reader
    // reads the control's name.
    ::testing::AssertionResult focusShows(QWidget* control, const QString& shotName) {
        if (!control || !view()->isAncestorOf(control)) return ::testing::AssertionFailure() << "the focus left the step";
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(control);
        const QString name = reader ? reader->text(QAccessible::Name) : QString();
        if (name.isEmpty()) return ::testing::AssertionFailure() << control->metaObject()->className() << " has the focus but no name";
        const auto* ring = focusRing();
        if (!ring || ring->target() != control) return ::testing::AssertionFailure() << "no ring around '" << name.toStdString() << "'";
        const QImage picture = shot();
        saveShot(picture, shotName);
        const QPoint left = control->mapTo(window(), QPoint(0, control->height() / 2)) - QPoint(ui::FocusRing::gap + 1, 0);
        const QColor line(picture.pixel(left));
        if (std::min({line.red(), line.green(), line.blue()}) < 160)
            return ::testing::AssertionFailure() << "the ring round '" << name.toStdString() << "' is not to be seen: " << line.name().toStdString();
        return ::testing::AssertionSuccess();
    }
    // The sign-in step, its window active, as the keyboard meets it.
    SignInStepView* signInStepByKeyboard() {
        surface->phaseDidChange(AppPhase::loggedOut(makeLogin()));
        if (!peers::runEventsUntil([&] { return window() && window()->windowHandle() && window()->windowHandle()->isExposed(); }) ||
            !peers::runEventsUntil([&] { return shows(OnboardingStepID::aiConsent); })) {
            return nullptr;
        }
        advance();
        if (!peers::runEventsUntil([&] { return shows(OnboardingStepID::signIn); })) return nullptr;
        window()->activateWindow();
        if (!peers::runEventsUntil([&] { return window()->isActiveWindow(); })) return nullptr;
        return dynamic_cast<SignInStepView*>(view()->stepView());
    }
    const ui::FocusRing* focusRing() const {
        return dynamic_cast<const ui::FocusRing*>(view()->findChild<QWidget*>(QStringLiteral("focusRing")));
    }
    int installs = 0;
    int uninstalls = 0;
};

TEST_F(OnboardingWindowXvfbTest, EachStepInTurnWithTheFadeAndTheBackControlOnTheHotkeyTestOnly) {
    settle();
    EXPECT_EQ(window(), nullptr) << "nothing opens before a request";

    surface->phaseDidChange(AppPhase::loggedOut(makeLogin()));
    ASSERT_TRUE(peers::runEventsUntil([&] { return window() && window()->windowHandle() && window()->windowHandle()->isExposed(); }));
    ASSERT_TRUE(peers::runEventsUntil([&] { return shows(OnboardingStepID::aiConsent); }));
    EXPECT_EQ(window()->windowTitle(), "Welcome to Lumora");
    EXPECT_EQ(window()->objectName(), "onboarding");
    EXPECT_EQ(window()->size(), QSize(720, 600));
    EXPECT_EQ(view()->size(), QSize(720, 600));
    EXPECT_FALSE(view()->backButton()->isVisible());
    EXPECT_NE(findShownWindow("onboarding"), nullptr) << "the character window can be linked to it";
    saveShot(shot(), "onboarding-window-consent.png");

    // Consent → sign-in: the old step fades out while the new one fades in.
    QWidget* consent = view()->stepView();
    advance();
    ASSERT_TRUE(peers::runEventsUntil([&] { return view()->isFading(); }));
    EXPECT_EQ(view()->leavingView(), consent);
    ASSERT_TRUE(peers::runEventsUntil([&] { return shows(OnboardingStepID::signIn); }));
    EXPECT_EQ(view()->leavingView(), nullptr) << "the old step is gone after the fade";
    EXPECT_FALSE(view()->backButton()->isVisible());
    saveShot(shot(), "onboarding-window-sign-in.png");

    // Sign-in → hotkey test (no video address): the back control appears.
    advance();
    ASSERT_TRUE(peers::runEventsUntil([&] { return shows(OnboardingStepID::hotkeys); }));
    ASSERT_TRUE(peers::runEventsUntil([&] {
        return surface->session()->hotkeysModel->stage() == HotkeysStepModel::Stage::waitingForHotkey;
    }));
    EXPECT_TRUE(view()->backButton()->isVisible());
    EXPECT_NE(dynamic_cast<HotkeysStepView*>(view()->stepView()), nullptr);
    EXPECT_EQ(installs, 1);
    saveShot(shot(), "onboarding-window-hotkeys.png");

    // A new session in the open window: the window stays, the view is new and starts at its first step.
    const OnboardingView* old = view();
    QWidget* const openWindow = window();
    surface->phaseDidChange(AppPhase::loggedOut(makeLogin()));
    ASSERT_TRUE(peers::runEventsUntil([&] { return view() != old && view() && shows(OnboardingStepID::aiConsent); }));
    EXPECT_EQ(window(), openWindow);
    EXPECT_TRUE(peers::runEventsUntil([&] { return uninstalls == installs; })) << "the replaced hotkey test was left";

    // The surface's own close: the window goes and the session with it.
    surface->phaseDidChange(AppPhase::sessionActive(nullptr));
    ASSERT_TRUE(peers::runEventsUntil([&] { return window() == nullptr && !surface->session(); }));
    EXPECT_EQ(surface->closingSessionID(), std::nullopt);
}

TEST_F(OnboardingWindowXvfbTest, DraggingTheBackgroundMovesTheWindowAndTheUsersCloseKeepsTheSession) {
    surface->phaseDidChange(AppPhase::sessionPending(nullptr));
    ASSERT_TRUE(peers::runEventsUntil([&] { return window() && window()->windowHandle() && window()->windowHandle()->isExposed(); }));
    ASSERT_TRUE(peers::runEventsUntil([&] { return shows(OnboardingStepID::hotkeys); }));
    // Back signed in: the sign-in of the earlier run counts among the steps.
    const auto labels = window()->findChildren<QLabel*>();
    EXPECT_TRUE(std::ranges::any_of(labels, [](const QLabel* label) { return label->isVisible() && label->text() == "Step 2 of 2"; }));
    settle(300);

    // An empty spot of the glow, right of the header.
    const QPoint before = window()->pos();
    const QPoint empty = view()->mapToGlobal(QPoint(640, 40));
    QWidget* under = QApplication::widgetAt(empty);
    ASSERT_TRUE(under && (under == view() || view()->isAncestorOf(under)));
    ASSERT_EQ(qobject_cast<QAbstractButton*>(under), nullptr) << "no control of the step lies there";
    desktop.movePointer(empty.x(), empty.y());
    desktop.pressButton();
    settle(200);
    for (int step = 1; step <= 10; ++step) {
        desktop.movePointer(empty.x() + 4 * step, empty.y() + 3 * step);
        settle(30);
    }
    desktop.releaseButton();
    ASSERT_TRUE(peers::runEventsUntil([&] { return window()->pos() != before; }));
    settle(300);
    EXPECT_NEAR(window()->pos().x() - before.x(), 40, 6);
    EXPECT_NEAR(window()->pos().y() - before.y(), 30, 6);

    // The back control still takes its click (nothing to sign out of here: no coordinator).
    const QPoint back = view()->backButton()->mapToGlobal(view()->backButton()->rect().center());
    const QPoint afterDrag = window()->pos();
    desktop.movePointer(back.x(), back.y());
    desktop.pressButton();
    desktop.releaseButton();
    settle(300);
    EXPECT_EQ(window()->pos(), afterDrag) << "a click on a control is no drag";

    // The user closes it through the window manager: the session stays (quitting is the coordinator's).
    const auto session = surface->session()->id;
    desktop.requestClose(static_cast<std::uint32_t>(window()->windowHandle()->winId()));
    ASSERT_TRUE(peers::runEventsUntil([&] { return window() == nullptr; }));
    ASSERT_TRUE(surface->session());
    EXPECT_EQ(surface->session()->id, session);
}

}  // namespace

// By keyboard alone: every Tab stop of the sign-in step is a named control
// with a ring around it, Space ticks the age check and Return presses the
// step's primary button.
TEST_F(OnboardingWindowXvfbTest, TabShowsARingOnNamedControlsAndReturnPressesTheSignInButton) {
    auto* step = signInStepByKeyboard();
    ASSERT_NE(step, nullptr);
    ASSERT_NE(focusRing(), nullptr);
    EXPECT_EQ(focusRing()->target(), nullptr) << "no ring before a key";

    for (int stop = 1; stop <= 5 && !step->ageConfirmation()->hasFocus(); ++stop) {
        QWidget* focused = tabOnce();
        EXPECT_TRUE(focusShows(focused, QStringLiteral("keyboard-sign-in-%1.png").arg(stop))) << "Tab " << stop;
    }
    ASSERT_TRUE(step->ageConfirmation()->hasFocus()) << "Tab never reaches the age check";
    tap(spaceKey);
    ASSERT_TRUE(peers::runEventsUntil([&] { return step->ageConfirmation()->isChecked(); }));
    ASSERT_TRUE(peers::runEventsUntil([&] { return step->appleButton()->isEnabled(); }));
    tap(returnKey);
    auto* apple = static_cast<ui::AppleWebSignInButton*>(step->appleButton());
    EXPECT_TRUE(peers::runEventsUntil([&] { return apple->model().isPerformingSignIn(); })) << "Return did not sign in";
}

// The legal line's two links by keyboard: each is a Tab stop of its own and
// the ring is drawn around that one link, so a person sees which it is.
TEST_F(OnboardingWindowXvfbTest, TabOnTheLegalLineRingsOneLinkAtATime) {
    auto* step = signInStepByKeyboard();
    ASSERT_NE(step, nullptr);
    QLabel* legal = step->footer();
    for (int stop = 1; stop <= 6 && !legal->hasFocus(); ++stop) tabOnce();
    ASSERT_TRUE(legal->hasFocus()) << "Tab never reaches the legal line";

    // The ring as drawn: the box of the bright pixels around the line (its
    // text is dim; the ring is drawn in the primary label colour).
    const int outset = ui::FocusRing::gap + ui::FocusRing::lineWidth;
    const QRect around = QRect(legal->mapTo(window(), QPoint(0, 0)), legal->size()).adjusted(-outset - 2, -outset - 2, outset + 2, outset + 2);
    const auto ringDrawn = [&](const QString& shotName) {
        const QImage picture = shot();
        saveShot(picture, shotName);
        QRect box;
        for (int y = around.top(); y <= around.bottom(); ++y) {
            for (int x = around.left(); x <= around.right(); ++x) {
                const QColor pixel(picture.pixel(x, y));
                if (std::min({pixel.red(), pixel.green(), pixel.blue()}) >= 160) box |= QRect(x, y, 1, 1);
            }
        }
        return box;
    };
    const int line = QFontMetrics(legal->font()).lineSpacing();
    // Around one link: one line tall, as wide as the link's words.
    const auto aroundOneLink = [&](const QRect& box, const QString& link) -> ::testing::AssertionResult {
        const int words = QFontMetrics(legal->font()).horizontalAdvance(link);
        if (box.isEmpty()) return ::testing::AssertionFailure() << "no ring to be seen around '" << link.toStdString() << "'";
        if (box.height() > line + 2 * outset + 3 || std::abs(box.width() - (words + 2 * outset)) > 6) {
            return ::testing::AssertionFailure() << "the ring is " << box.width() << "x" << box.height() << ", around '"
                                                 << link.toStdString() << "' it would be about " << words + 2 * outset << "x"
                                                 << line + 2 * outset;
        }
        return ::testing::AssertionSuccess();
    };
    const QString firstLink = legal->selectedText();
    const QRect first = ringDrawn(QStringLiteral("keyboard-legal-first-link.png"));
    EXPECT_TRUE(aroundOneLink(first, firstLink));

    tap(tabKey);
    ASSERT_TRUE(peers::runEventsUntil([&] { return legal->hasFocus() && legal->selectedText() != firstLink; }))
        << "Tab does not move to the second link";
    const QString secondLink = legal->selectedText();
    const QRect second = ringDrawn(QStringLiteral("keyboard-legal-second-link.png"));
    EXPECT_TRUE(aroundOneLink(second, secondLink));
    EXPECT_NE(first.center(), second.center()) << "the ring stayed where it was";

    // On past the line, and back with Shift+Tab: its last link, ringed alone.
    tap(tabKey);
    ASSERT_TRUE(peers::runEventsUntil([&] { return !legal->hasFocus(); })) << "Tab does not leave the legal line";
    desktop.pressKey(shiftKey);
    tap(tabKey);
    desktop.releaseKey(shiftKey);
    desktop.sync();
    ASSERT_TRUE(peers::runEventsUntil([&] { return legal->hasFocus() && legal->selectedText() == secondLink; }))
        << "Shift+Tab does not come back to the last link";
    EXPECT_TRUE(aroundOneLink(ringDrawn(QStringLiteral("keyboard-legal-back-to-last-link.png")), secondLink));
}

// The hotkey test by keyboard: the step itself is no stop; each stop is a
// named control with the ring around it.
TEST_F(OnboardingWindowXvfbTest, EveryTabStopOfTheHotkeyTestIsANamedControlWithARing) {
    surface->phaseDidChange(AppPhase::sessionPending(nullptr));
    ASSERT_TRUE(peers::runEventsUntil([&] { return window() && window()->windowHandle() && window()->windowHandle()->isExposed(); }));
    ASSERT_TRUE(peers::runEventsUntil([&] { return shows(OnboardingStepID::hotkeys); }));
    window()->activateWindow();
    ASSERT_TRUE(peers::runEventsUntil([&] { return window()->isActiveWindow(); }));
    settle(300);
    for (int stop = 1; stop <= 4; ++stop) {
        QWidget* focused = tabOnce();
        EXPECT_NE(focused, view()->stepView()) << "Tab " << stop << " focused the whole step";
        EXPECT_TRUE(focusShows(focused, QStringLiteral("keyboard-hotkeys-%1.png").arg(stop))) << "Tab " << stop;
    }
}
