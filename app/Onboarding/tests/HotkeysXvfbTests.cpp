// The keyboard backdrop and the permission pill on the private X server over
// the onboarding window's dark background; screenshots go to ONBOARDING_OUTPUT.

#include <QAbstractButton>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <any>

#include "ConcurrencyKit/Executor.h"
#include "EventMonitor/KeyboardLayout.h"
#include "Onboarding/BotReplyReveal.h"
#include "Onboarding/HotkeysAudio.h"
#include "Onboarding/HotkeysStepModel.h"
#include "Onboarding/OnboardingStrings.h"
#include "Onboarding/widgets/HotkeysStep.h"
#include "Onboarding/widgets/KeyboardBackdrop.h"
#include "Onboarding/widgets/PermissionPromptPill.h"
#include "UI/Palette.h"
#include "Onboarding/widgets/OnboardingChrome.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/ComposerChip.h"
#include "Onboarding/tests/OnboardingTestViews.h"
#include "tests/peers/xserver/XvfbApplication.h"

using namespace lumora;
using namespace lumora::onboarding;

namespace {

using onboarding::testsupport::DarkHost;
using onboarding::testsupport::saveShot;

// These tests show widgets on the X server, read the window's pixels back and judge regions by
// their brightness instead of comparing whole pictures. This function first runs Qt events for a
// full 100 ms, since its condition never holds, so that pending paints reach the screen before it
// is read. Widget animations follow Qt's event loop, while the step model in StepRig follows a
// manual executor and a TestClock. A test that uses both has to move each of them in turn.
QImage grab(QWidget& host) {
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    return host.screen()->grabWindow(host.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The maximum suits thin things such as a ring or a letter, where one bright pixel is enough.
// QRect's bottom() and right() are the last row and column inside, hence the <=: a height of 3
// from 0 reads rows 0 to 2.
int brightest(const QImage& image, const QRect& region) {
    int best = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) best = std::max(best, qGray(image.pixel(x, y)));
    return best;
}

// The mean suits filled surfaces, where a single bright pixel must not decide. The region must not
// be empty, or the division gives no number.
double meanGray(const QImage& image, const QRect& region) {
    double sum = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) sum += qGray(image.pixel(x, y));
    return sum / (region.width() * region.height());
}

bool exposed(QWidget& host) {
    // windowHandle() is null until the native window exists, so it is tested before it is used.
    return peers::runEventsUntil([&] { return host.windowHandle() && host.windowHandle()->isExposed(); });
}

}  // namespace

TEST(OnboardingHotkeysXvfbTest, TheKeyboardMarksRightCtrlAndZoomsTowardsItWhenPressed) {
    DarkHost host;
    host.resize(640, 285);
    auto* keyboard = new KeyboardBackdropView(&host);
    keyboard->setGeometry(host.rect());
    keyboard->setIndicatorKey(hotkeys::ModifierKey::rightControl);
    host.show();
    ASSERT_TRUE(exposed(host));
    const QImage rest = grab(host);
    saveShot(rest, "hotkeys-keyboard.png");

    // The marked key at canvas x 531.67 (row 6 at y 230.7) carries its white ring and label at full strength.
    const QRect marked(532, 231, 51, 51);
    // The region grows by two pixels to the left, right and top to take in the ring around the
    // key: it starts at (530, 229) and measures 55 by 53.
    EXPECT_GT(brightest(rest, marked.adjusted(-2, -2, 2, 0)), 200);
    // The function row lies outside the vignette.
    EXPECT_LT(brightest(rest, QRect(0, 0, 640, 3)), 40);
    // A plain key near the centre shows, at half strength.
    const int plainKey = brightest(rest, QRect(330, 120, 40, 40));
    EXPECT_LT(plainKey, 200);

    keyboard->setPressed(true);
    // Waits for the end of the press animation, because the position worked out below holds for
    // the full zoom.
    ASSERT_TRUE(peers::runEventsUntil([&] { return keyboard->pressProgress() >= 1.0; }));
    const QImage pressed = grab(host);
    saveShot(pressed, "hotkeys-keyboard-pressed.png");
    // Zoomed about (478, 281.2): the pressed key's light body covers its centre, scaled from the anchor.
    const QPointF centre(531.67 + 25.67, 230.7 + 25.55);
    // A point moves away from the anchor by the zoom factor. The key's centre (557.34, 256.25) is
    // (79.34, -24.95) from the anchor; times 1.237 that is about (98.14, -30.86), which puts it
    // near (576, 250).
    const QPointF zoomed = QPointF(478, 281.2) + (centre - QPointF(478, 281.2)) * 1.237;
    EXPECT_GT(meanGray(pressed, QRect(zoomed.toPoint() - QPoint(20, 8), QSize(8, 6))), 200) << "the pressed key is light";
    // The same pixels lie on the marked key at rest as well, and are dark there, so the light body
    // comes from the press.
    EXPECT_LT(meanGray(rest, QRect(zoomed.toPoint() - QPoint(20, 8), QSize(8, 6))), 120);

    keyboard->setPressed(false);
    keyboard->setDimmed(true);
    // The zoom must be fully undone first; until then the marked region would show another part of
    // the picture than it does in `rest`.
    ASSERT_TRUE(peers::runEventsUntil([&] { return keyboard->pressProgress() <= 0.0; }));
    const QImage dimmed = grab(host);
    saveShot(dimmed, "hotkeys-keyboard-dimmed.png");
    EXPECT_LT(brightest(dimmed, marked.adjusted(-2, -2, 2, 0)), 0.7 * brightest(rest, marked.adjusted(-2, -2, 2, 0)))
        << "the highlight is dimmed too";

    // The keys print the person's layout: AZERTY has W where a U.S. board has Z.
    keyboard->setDimmed(false);
    // Dimming is taken off before this picture, since a dimmed key would differ from `rest`
    // whatever letter it carried.
    keyboard->setKeyboardLayout(eventmonitor::KeyboardLayout::fromNames("fr"));
    const QImage azerty = grab(host);
    saveShot(azerty, "hotkeys-keyboard-azerty.png");
    const QRect zKey(62, 174, 51, 51);
    EXPECT_NE(azerty.copy(zKey), rest.copy(zKey));
}

TEST(OnboardingHotkeysXvfbTest, ThePillIsFixedInSizeAndItsButtonRunsTheActionOncePerClick) {
    DarkHost host;
    host.resize(520, 140);
    int runs = 0;
    auto* pill = new PermissionPromptPillView(onboardingText("onboarding__hotkeys__microphone_permission_title"),
                                              onboardingText("onboarding__hotkeys__microphone_permission_subtitle"),
                                              onboardingText("onboarding__hotkeys__allow"), [&] { ++runs; }, &host);
    pill->move(40, 29);
    // No layout or resize call comes before this, so the size is the pill's own.
    EXPECT_EQ(pill->size(), QSize(440, 82));
    host.show();
    ASSERT_TRUE(exposed(host));
    const QImage shot = grab(host);
    saveShot(shot, "hotkeys-permission-pill.png");
    // buttonRect() is in the pill's coordinates and the picture in the host's, so it is shifted by
    // the pill's position (40, 29).
    const QRect button = pill->buttonRect().translated(pill->pos());
    EXPECT_GT(meanGray(shot, QRect(button.center() - QPoint(2, 8), QSize(4, 3))), 200) << "the white capsule";
    // In the pill's own coordinates this square starts at (24, 29), and its middle is at 29 + 12 =
    // 41, half of the pill's height of 82.
    EXPECT_GT(brightest(shot, QRect(64, 58, 24, 24)), 200) << "the microphone";

    QTest::mouseClick(pill->findChild<QAbstractButton*>(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    // The point is in the pill's coordinates: halfway down, to the side of the button.
    QTest::mouseClick(pill, Qt::LeftButton, {}, QPoint(200, 41));
    EXPECT_EQ(runs, 1) << "elsewhere on the pill does nothing";
}

namespace {

// The step model on a hand-driven executor and clock, its hotkey installed nowhere.
struct StepRig {
    std::shared_ptr<concurrencykit::ManualExecutor> main = std::make_shared<concurrencykit::ManualExecutor>("main");
    std::shared_ptr<concurrencykit::TestClock> clock = std::make_shared<concurrencykit::TestClock>();
    // Read at each permission request, so a test can turn it off between building the rig and
    // entering the step.
    bool granted = true;
    int settingsOpened = 0;
    std::shared_ptr<HotkeysStepModel> model;
    StepRig() {
        // There is no scripted reply object here. The reply's text still reaches the reveal, which
        // the tests below rely on.
        auto audio = std::make_shared<HotkeysAudio>(
            [this]() -> concurrencykit::Task<bool> { co_return granted; }, nullptr);
        HotkeysStepModel::Actions actions;
        actions.installHotkey = [](std::function<void()>, std::function<void()>) { return std::function<void()>([] {}); };
        actions.openSystemSettings = [this] { ++settingsOpened; };
        model = HotkeysStepModel::make(BotReplyReveal::make(HotkeysStepModel::noResponseFallback,
                                                            HotkeysStepModel::charInterval, main, clock),
                                       audio, std::move(actions), main, clock);
    }
    ~StepRig() {
        run(model->willLeave());
    }
    void run(concurrencykit::Task<void> task) {
        concurrencykit::spawn(main, std::move(task), {.clock = clock});
        main->runUntilIdle();
    }
    void advance(concurrencykit::Clock::Duration by) {
        // Time moves in steps of 10 ms with a drain on both sides, so that sleeps that follow one
        // another, such as the reply delay and then the character intervals, can each start and
        // end. Three seconds take 300 steps; a duration between steps is rounded up, 25 ms to 30.
        for (concurrencykit::Clock::Duration step{}; step < by; step += std::chrono::milliseconds(10)) {
            main->runUntilIdle();
            clock->advance(std::chrono::milliseconds(10));
            main->runUntilIdle();
        }
    }
};

}  // namespace

TEST(OnboardingHotkeysXvfbTest, TheStepShowsKeyboardAndChipThenThePillWhenRefusedThenTheReply) {
    {
        StepRig rig;
        rig.run(rig.model->didEnter());
        ASSERT_EQ(rig.model->stage(), HotkeysStepModel::Stage::waitingForHotkey);
        DarkHost host;
        host.resize(720, 600);
        auto* view = new HotkeysStepView(rig.model, false, {2, 2}, &host);
        view->setGeometry(host.rect());
        host.show();
        ASSERT_TRUE(exposed(host));
        saveShot(grab(host), "hotkeys-step-waiting.png");
        // Found by object name as a plain QWidget and then cast without a check, so that name must
        // belong to a ComposerChip. A failed lookup stays null through the cast and stops at the
        // assertion.
        auto* chip = static_cast<ui::ComposerChip*>(view->findChild<QWidget*>(QStringLiteral("hotkeysChip")));
        ASSERT_TRUE(chip);
        EXPECT_TRUE(chip->isVisible());
        auto* continueButton = view->findChild<QWidget*>(QStringLiteral("hotkeysContinue"));
        EXPECT_FALSE(continueButton->isEnabled());

        rig.model->handleHotkeyPress();
        // Read without running any Qt events: the view follows the model's stage within the call
        // itself.
        EXPECT_EQ(chip->mode(), ui::ComposerChipMode::listening);
        // No time has passed on the clock since the press, so the hold is too short and the chip
        // goes back to typing.
        rig.model->handleHotkeyRelease();
        EXPECT_EQ(chip->mode(), ui::ComposerChipMode::input);

        rig.model->setChipText("hello");
        rig.model->submitChipText();
        rig.advance(std::chrono::seconds(3));
        ASSERT_TRUE(rig.model->reveal().characterSpoke());
        EXPECT_FALSE(chip->isVisible());
        EXPECT_TRUE(continueButton->isEnabled());
        // advance() ran the model's executor and no Qt events, so the fade has begun but not moved
        // on; the next line gives it real time to finish.
        EXPECT_TRUE(view->isFading()) << "the reply comes in";
        ASSERT_TRUE(peers::runEventsUntil([&] { return !view->isFading(); }));
        saveShot(grab(host), "hotkeys-step-reply.png");
    }
    {
        StepRig rig;
        rig.granted = false;
        rig.run(rig.model->didEnter());
        ASSERT_EQ(rig.model->stage(), HotkeysStepModel::Stage::permissionDenied);
        DarkHost host;
        host.resize(720, 600);
        auto* view = new HotkeysStepView(rig.model, false, {2, 2}, &host);
        view->setGeometry(host.rect());
        host.show();
        ASSERT_TRUE(exposed(host));
        saveShot(grab(host), "hotkeys-step-denied.png");
        auto* pill = view->findChild<QWidget*>(QStringLiteral("hotkeysPermissionPill"));
        ASSERT_TRUE(pill && pill->isVisible());
        QTest::mouseClick(pill->findChild<QWidget*>(QStringLiteral("permissionPromptAction")), Qt::LeftButton);
        // After a refusal the pill's button leads to the system settings.
        EXPECT_EQ(rig.settingsOpened, 1);
        EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("hotkeysChip"))->isVisible());
    }
}

// Return presses Continue wherever the focus is in the window, once the
// character has spoken; before that it is left alone.
TEST(OnboardingHotkeysXvfbTest, ReturnPressesContinueOnceTheCharacterHasSpokenWhateverHasTheFocus) {
    // Has to come before makeView, which gets its widget from what is registered here. The model
    // tests make no such call and ignore the result.
    registerHotkeysStepView();
    StepRig rig;
    int advances = 0;
    rig.run(rig.model->didEnter());
    DarkHost host;
    host.resize(720, 600);
    // any_cast wants the exact stored type, so the view must be stored as QWidget* and not as a
    // pointer to its own class; otherwise this throws std::bad_any_cast.
    auto* view = std::any_cast<QWidget*>(rig.model->makeView({[&] { ++advances; }, false}));
    view->setParent(&host);
    view->setGeometry(host.rect());
    auto* elsewhere = new QWidget(&host);  // the focus is not on the step
    elsewhere->setFocusPolicy(Qt::StrongFocus);
    elsewhere->setGeometry(0, 0, 10, 10);
    host.show();
    ASSERT_TRUE(exposed(host));
    host.activateWindow();
    // Keyboard focus needs an active window; without this wait the hasFocus() check further down
    // could fail.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    elsewhere->setFocus();
    // The key goes to the host window, which is neither the step nor one of its children, so the
    // step has to pick it up at window level.
    QTest::keyClick(&host, Qt::Key_Return);
    EXPECT_EQ(advances, 0) << "Continue before the character has spoken";

    rig.model->setChipText("hello");
    rig.model->submitChipText();
    rig.advance(std::chrono::seconds(3));
    ASSERT_TRUE(rig.model->reveal().characterSpoke());
    ASSERT_TRUE(elsewhere->hasFocus());
    QTest::keyClick(&host, Qt::Key_Return);
    EXPECT_EQ(advances, 1);
    // Qt reports the keypad's Enter as a key of its own, so it is tried separately. The count of 2
    // also shows that Continue can run again while the context says it is not advancing.
    QTest::keyClick(&host, Qt::Key_Enter);
    EXPECT_EQ(advances, 2);
}
