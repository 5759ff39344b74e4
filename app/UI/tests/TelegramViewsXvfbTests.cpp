#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMediaPlayer>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Messenger/TelegramLinkService.h"
#include "Core/tests/TelegramLinkFakes.h"
#include "UI/Strings.h"
#include "UI/Telegram/TelegramViews.h"
#include "UI/video/AspectFillVideoView.h"
#include "UI/widgets/KitModifiers.h"
#include "UIComponents/widgets/Environment.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::ui {
namespace {

namespace ck = concurrencykit;
namespace uic = uicomponents;
using core::TelegramConnectionDisplayState;
using core::TelegramConnectionState;
using namespace core::telegramtesting;

// qgetenv gives an empty array for an unset variable as well as an empty one, so an ordinary run
// writes nothing. The results of mkpath and save are ignored: a picture that can't be written does
// not fail the test.
void saveShot(const QImage& shot, const QString& name) {
    if (const QByteArray dir = qgetenv("TELEGRAM_OUTPUT"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        shot.save(QString::fromLocal8Bit(dir) + "/" + name);
    }
}

QString text(const core::LocalizedText& localized) { return QString::fromStdString(localized.resolved()); }

// The link service over stand-ins, a view model for one character, and a
// host window whose feedback is recorded.
class TelegramViewsTest : public ::testing::Test {
protected:
    // Environment values go on the host before a test builds widgets under it, so the screens and
    // buttons find the haptic engine and the recording player by way of their parent. The player
    // appends to `played`, which the tests read in the order the feedback arrived.
    void SetUp() override {
        uic::setEnvironmentValue<HapticEngineKey>(&host, haptic);
        uic::setEnvironmentValue<FeedbackPlayerKey>(
            &host, FeedbackPlayer{[this](const core::SensoryFeedback& feedback) { played.push_back(feedback); }});
        new HapticModifier(&host, haptic);
        // Blocks until the service has started, so a test body never begins with a start still in
        // progress.
        ck::runBlocking(service->start());
    }
    void TearDown() override { ck::runBlocking(service->stop()); }

    // Builds a new model on the fixture's one service at each call, so models differ but see the
    // same link state. The callback is what the model runs when a tap should bring up the screen;
    // the tests that create the screen themselves leave it empty.
    std::shared_ptr<core::TelegramConnectionViewModel> makeModel(std::function<void()> showScreen = {}) {
        core::AnimationCharacter character;
        character.id = "char-ivy";
        character.title = "Ivy";
        return std::make_shared<core::TelegramConnectionViewModel>(
            character, service,
            core::TelegramConnectionAnalytics(std::make_shared<core::TelegramAnalyticsProvider>(),
                                              analytics::AnalyticsInteractionSource::settings),
            std::move(showScreen));
    }
    // show() only asks for the window; the server exposes it later, and windowHandle() is null
    // until the native window exists. Callers assert the result, because clicks and grabs on an
    // unexposed window would tell nothing.
    bool showHost(QSize size) {
        host.resize(size);
        host.show();
        return peers::runEventsUntil([&] { return host.windowHandle() && host.windowHandle()->isExposed(); });
    }
    QImage grab() {
        // The condition never holds, so the event loop runs for the whole 150 ms. That gives
        // pending paints time to reach the server before the picture is taken.
        peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(150));
        // Reads the picture back from the screen rather than calling render(), so it has what the
        // server shows, window background included. RGB32 has no alpha; colours can be compared
        // directly.
        return host.screen()->grabWindow(host.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }

    std::shared_ptr<ScriptedAPI> api = std::make_shared<ScriptedAPI>();
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<RecordingScheduler> scheduler = std::make_shared<RecordingScheduler>();
    std::shared_ptr<core::TelegramLinkService> service =
        core::TelegramLinkService::make({.api = api, .opener = opener, .scheduler = scheduler});
    // The same engine goes to the environment and to the HapticModifier in SetUp: feedback
    // requested by a widget has to pass through the engine that the modifier was given.
    std::shared_ptr<core::HapticEngine> haptic = core::HapticEngine::make();
    std::vector<core::SensoryFeedback> played;
    // Declared last, so it is destroyed first. The screens and buttons parented to it go while the
    // service, the engine and `played`, which the feedback callback writes to, are still alive.
    QWidget host;
};

TEST_F(TelegramViewsTest, TheConnectionScreenOnAGlowingDarkBackground) {
    auto model = makeModel();
    // The host owns the screen through Qt's parent link. It has no layout, so the screen gets its
    // geometry by hand, equal to the size passed to showHost.
    auto* screen = new TelegramConnectionScreen(model, [] {}, &host);
    screen->setGeometry(0, 0, 420, 780);
    ASSERT_TRUE(showHost({420, 780}));
    // The button's label depends on the state, so the grab and the text checks wait until the
    // model has reached `connect`.
    ASSERT_TRUE(peers::runEventsUntil([&] { return model->displayState() == TelegramConnectionDisplayState::connect; }));
    const QImage shot = grab();
    saveShot(shot, "connection-screen.png");

    TelegramConnectButton* button = screen->content()->connectButton();
    // The grab covers the whole host, so the button's position is mapped into host coordinates
    // before pixels are looked up.
    const QRect capsule(button->mapTo(&host, QPoint(0, 0)), button->size());
    // The capsule is white at its ends' inner edge; its label is dark.
    const QColor capsuleFill = shot.pixelColor(capsule.left() + 30, capsule.center().y());
    EXPECT_GT(capsuleFill.lightness(), 240);
    EXPECT_EQ(button->text(), text(Strings::telegramConnectConnectButton()));
    EXPECT_EQ(button->accessibleName(), button->text());
    // The background: near the base colour at the top, warmer at the bottom.
    const QColor top = shot.pixelColor(20, 20);
    EXPECT_LT(top.lightness(), 40);
    const QColor bottom = shot.pixelColor(410, 770);
    // Compared with the top pixel rather than with fixed values, so the glow may change its exact
    // colour as long as the bottom stays the warmer end.
    EXPECT_GT(bottom.red(), top.red());
    EXPECT_GE(bottom.red(), bottom.blue());
    // The title names the character, above the video's place, above the button.
    EXPECT_TRUE(screen->content()->titleLabel()->text().contains("Ivy"));
    EXPECT_LT(screen->content()->titleLabel()->geometry().bottom(), screen->content()->videoRect().top());
    EXPECT_LT(screen->content()->videoRect().bottom(), button->geometry().top());
    // The cast avoids integer division, which would give 0 here. A place 261 wide and 300 high
    // gives 0.87; the tolerance leaves room for sizes rounded to whole pixels.
    EXPECT_NEAR(screen->content()->videoRect().width() / double(screen->content()->videoRect().height()), 0.87, 0.01);
    // Everything inside the window: the icon's top and the footer's bottom.
    EXPECT_GE(screen->content()->childrenRect().top(), 0);
    EXPECT_LE(screen->content()->childrenRect().bottom(), 780);
}

TEST_F(TelegramViewsTest, TheScreensVideoLoopsTheCompiledInClipMutedWhileShown) {
    auto model = makeModel();
    auto* screen = new TelegramConnectionScreen(model, [] {}, &host);
    screen->setGeometry(0, 0, 420, 780);
    ASSERT_TRUE(showHost({420, 780}));
    AspectFillVideoView* video = screen->content()->videoView();
    // Sets the scene's activity by hand, so playback does not depend on whether this server ever
    // makes the window active.
    video->setSceneActiveForTesting(true);
    ASSERT_NE(video->viewModel(), nullptr);
    // Kept to the end of the test, where it is compared with the player found after hiding and
    // showing.
    QMediaPlayer* player = video->viewModel()->player();
    EXPECT_EQ(player->source(), QUrl(QStringLiteral("qrc:/UI/video/tg_video.webm")));
    EXPECT_TRUE(video->viewModel()->isMuted());
    EXPECT_EQ(player->loops(), QMediaPlayer::Infinite);
    // The video fills its place; a compiled-in clip shows at once, without a fade.
    EXPECT_EQ(QRect(video->pos(), video->size()), screen->content()->videoRect());
    EXPECT_DOUBLE_EQ(video->playerView()->opacity(), 1.0);
    // The clip has 32 frames: more shown means it looped.
    ASSERT_TRUE(peers::runEventsUntil([&] { return video->playerView()->framesShown() > 40; }, std::chrono::seconds(20)))
        << player->errorString().toStdString();
    // Without looping, the player would have stopped at the end of the clip instead of still
    // playing after more than 40 frames.
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);

    const QImage shot = grab();
    saveShot(shot, "connection-screen-video.png");
    // The clip's dark red rings, well above the background beside them; the
    // rounded corner's tip stays background.
    const QRect place = screen->content()->videoRect();
    // The middle half in both directions: a place 300 wide loses 75 on either side and leaves 150.
    // Rounded corners and edges stay out of the mean.
    const QRect middle = place.adjusted(place.width() / 4, place.height() / 4, -place.width() / 4, -place.height() / 4);
    double red = 0, blue = 0;
    // QRect's bottom() and right() name the last row and column inside the rectangle, hence `<=`;
    // the number of pixels summed is then exactly width times height.
    for (int y = middle.top(); y <= middle.bottom(); ++y) {
        for (int x = middle.left(); x <= middle.right(); ++x) {
            const QColor pixel = shot.pixelColor(x, y);
            red += pixel.red();
            blue += pixel.blue();
        }
    }
    const double pixels = double(middle.width()) * middle.height();
    EXPECT_GT(red / pixels, 90);
    // Brightness alone could come from a grey or white picture. Red must also lead blue by 20,
    // which ties the result to the clip's own colour.
    EXPECT_GT(red / pixels, blue / pixels + 20);
    // Ten pixels left of the video at mid height, so this is the background at the level where the
    // clip is measured.
    const QColor beside = shot.pixelColor(place.left() - 10, place.center().y());
    EXPECT_GT(red / pixels, beside.red() + 40);
    const QColor corner = shot.pixelColor(place.left() + 2, place.top() + 2);
    // Two pixels in from the corner lies inside the square but outside the rounded shape. The
    // margin of 15 allows for the glow differing between the two sample points.
    EXPECT_LT(corner.red(), beside.red() + 15);

    // Hidden, it pauses with the player kept; shown again, it plays on.
    screen->hide();
    ASSERT_TRUE(peers::runEventsUntil([&] { return player->playbackState() == QMediaPlayer::PausedState; }));
    screen->show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return player->playbackState() == QMediaPlayer::PlayingState; }));
    EXPECT_EQ(video->viewModel()->player(), player);
}

TEST_F(TelegramViewsTest, ThePressedButtonPlaysTheSelectionAndThePendingLinkClosesTheScreenOnlyWhenItCompletes) {
    auto model = makeModel();
    int dismissed = 0;
    // The callback only counts and leaves the screen in place. The same screen can therefore go
    // through further state changes after its first dismissal.
    auto* screen = new TelegramConnectionScreen(model, [&] { ++dismissed; }, &host);
    screen->setGeometry(0, 0, 420, 780);
    ASSERT_TRUE(showHost({420, 780}));
    ASSERT_TRUE(peers::runEventsUntil([&] { return model->displayState() == TelegramConnectionDisplayState::connect; }));

    QTest::mouseClick(screen->content()->connectButton(), Qt::LeftButton);
    ASSERT_TRUE(peers::runEventsUntil([&] { return model->displayState() == TelegramConnectionDisplayState::pending; }));
    EXPECT_EQ(api->inits, 1);
    // Feedback may arrive later than the state change, so it is awaited separately.
    ASSERT_TRUE(peers::runEventsUntil([&] { return !played.empty(); }));
    EXPECT_EQ(played.front(), core::SensoryFeedback::selection());
    EXPECT_TRUE(screen->content()->connectButton()->isConnecting());
    EXPECT_EQ(screen->content()->connectButton()->text(), text(Strings::telegramConnectOpenButton()));
    EXPECT_EQ(screen->content()->connectButton()->accessibleName(), screen->content()->connectButton()->text());
    saveShot(grab(), "connection-screen-pending.png");

    // Pressing again re-opens the pending link.
    ASSERT_TRUE(peers::runEventsUntil([&] { return opener->links().size() == 1; }));
    // The first link has to be recorded before this press; otherwise a count of two could not be
    // put down to pressing again.
    QTest::mouseClick(screen->content()->connectButton(), Qt::LeftButton);
    ASSERT_TRUE(peers::runEventsUntil([&] { return opener->links().size() == 2; }));
    // Still one init after two presses: the second opened the link already pending instead of
    // requesting another.
    EXPECT_EQ(api->inits, 1);
    EXPECT_EQ(dismissed, 0);

    // The bot becomes active: pending to connected closes the screen.
    api->setBots({ivy});
    // The refresh finishes here, but the screen hears of it through the event loop, so the
    // dismissal is awaited afterwards.
    ck::runBlocking(service->refresh());
    ASSERT_TRUE(peers::runEventsUntil([&] { return dismissed == 1; }));

    // Linked elsewhere (connect to connected) leaves a new screen open.
    api->setBots({});
    ck::runBlocking(service->refresh());
    ASSERT_TRUE(peers::runEventsUntil([&] { return model->displayState() == TelegramConnectionDisplayState::connect; }));
    api->setBots({ivy});
    ck::runBlocking(service->refresh());
    ASSERT_TRUE(peers::runEventsUntil([&] { return model->isConnected(); }));
    EXPECT_EQ(dismissed, 1);
}

TEST_F(TelegramViewsTest, AFailedLinkShowsTheAlertUntilItsButtonClosesIt) {
    auto model = makeModel();
    auto* screen = new TelegramConnectionScreen(model, [] {}, &host);
    screen->setGeometry(0, 0, 420, 780);
    ASSERT_TRUE(showHost({420, 780}));
    ASSERT_TRUE(peers::runEventsUntil([&] { return model->displayState() == TelegramConnectionDisplayState::connect; }));
    // Set once the screen is ready and before the click, so the failure falls on the init that
    // this click causes.
    api->initFails = true;
    QTest::mouseClick(screen->content()->connectButton(), Qt::LeftButton);
    ASSERT_TRUE(peers::runEventsUntil([&] { return screen->alert() != nullptr && screen->alert()->isVisible(); }));
    QMessageBox* alert = screen->alert();
    EXPECT_EQ(alert->text(), text(TelegramStrings::errorTitle()));
    EXPECT_EQ(alert->informativeText(), text(TelegramStrings::errorMessage()));
    // An assertion that ends the test, since front() below needs a button in the list.
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_TRUE(model->showConnectError());
    alert->buttons().front()->click();
    // The model's flag and the screen's box must both clear. The local `alert` pointer is not used
    // after the click, because the box may be gone by then; the screen is asked again instead.
    ASSERT_TRUE(peers::runEventsUntil([&] { return !model->showConnectError() && screen->alert() == nullptr; }));
    EXPECT_EQ(model->displayState(), TelegramConnectionDisplayState::connect);
}

TEST_F(TelegramViewsTest, TheLinkButtonShowsTheStateAndTheToolbarButtonObservesOnlyWhileShown) {
    int taps = 0;
    // This button is given its state directly and has no model, while the toolbar button below
    // takes its state from one. Both sit in the same host, so one grab shows them.
    auto* button = new TelegramConnectionButton(TelegramConnectionDisplayState::pending, [&] { ++taps; }, &host);
    button->move(10, 10);
    auto model = makeModel();
    auto* toolbar = new TelegramToolbarButton(model, &host);
    toolbar->move(70, 10);
    ASSERT_TRUE(showHost({200, 80}));
    EXPECT_EQ(button->size(), QSize(44, 44));
    // Pending has no symbol, unlike the two states set further down.
    EXPECT_TRUE(button->symbolName().isEmpty());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    ASSERT_TRUE(peers::runEventsUntil([&] { return !played.empty(); }));
    EXPECT_EQ(played.back(), core::SensoryFeedback::impact(core::SensoryFeedback::Weight::light, 1.0));
    button->setState(TelegramConnectionDisplayState::connect);
    EXPECT_EQ(button->symbolName(), "telegram/icon.chat.plus");
    button->setState(TelegramConnectionDisplayState::connected);
    EXPECT_EQ(button->symbolName(), "telegram/icon.chat");

    EXPECT_TRUE(toolbar->isObserving());
    ASSERT_TRUE(peers::runEventsUntil([&] { return toolbar->button()->state() == TelegramConnectionDisplayState::connect; }));
    saveShot(grab(), "link-buttons.png");
    toolbar->hide();
    // Checked without running events: observation ends within hide() itself.
    EXPECT_FALSE(toolbar->isObserving());
    // The hidden button no longer follows the service.
    api->setBots({ivy});
    ck::runBlocking(service->refresh());
    // An update that must not come can't be awaited, so the loop runs for a fixed 100 ms to give a
    // stray one time to arrive.
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(model->displayState(), TelegramConnectionDisplayState::connect);
    toolbar->show();
    // No refresh happens after show(): observing again is enough to bring in the link made while
    // the button was hidden.
    ASSERT_TRUE(peers::runEventsUntil([&] { return toolbar->button()->state() == TelegramConnectionDisplayState::connected; }));
}

TEST_F(TelegramViewsTest, TheRouteOpensTheWindowAndACompletedLinkClosesItAndPopsTheRoute) {
    auto router = std::make_shared<core::Router<core::AppRoute>>();
    // The callback holds its own shared pointer to the router, so the router lives at least as
    // long as the model that may push to it.
    auto model = makeModel([router] { router->push(core::AppRoute::telegramConnection); });
    TelegramConnectionWindow window(router, model);
    EXPECT_EQ(window.window(), nullptr);
    router->push(core::AppRoute::settings);
    EXPECT_EQ(window.window(), nullptr);

    // A tap while not linked asks for the screen.
    model->applyState(TelegramConnectionState::notConnected());
    // Tap, callback, pushed route and new window follow one another in this call, which is why the
    // window is asserted before any events run.
    model->handleTap();
    ASSERT_NE(window.window(), nullptr);
    ASSERT_TRUE(peers::runEventsUntil([&] { return window.window()->windowHandle() && window.window()->windowHandle()->isExposed(); }));
    EXPECT_TRUE(window.tracking().isOnScreen());

    // The user closes the window: the route leaves the path.
    window.window()->close();
    // Closing takes the path from settings and telegramConnection back to settings alone, again
    // without running events.
    EXPECT_EQ(window.window(), nullptr);
    EXPECT_EQ(router->path(), std::vector<core::AppRoute>{core::AppRoute::settings});
    EXPECT_FALSE(window.tracking().isOnScreen());

    // Pending, then linked: the screen dismisses itself and pops the route.
    router->push(core::AppRoute::telegramConnection);
    // Pushing the route again opens a screen anew, so it is fetched from the window here and not
    // kept from the first opening.
    ASSERT_NE(window.screen(), nullptr);
    ASSERT_TRUE(peers::runEventsUntil([&] { return model->displayState() == TelegramConnectionDisplayState::connect; }));
    QTest::mouseClick(window.screen()->content()->connectButton(), Qt::LeftButton);
    ASSERT_TRUE(peers::runEventsUntil([&] { return model->displayState() == TelegramConnectionDisplayState::pending; }));
    api->setBots({ivy});
    ck::runBlocking(service->refresh());
    // This time the model reports the link through the event loop, so the window's end is awaited,
    // unlike the direct close above.
    ASSERT_TRUE(peers::runEventsUntil([&] { return window.window() == nullptr; }));
    EXPECT_EQ(router->path(), std::vector<core::AppRoute>{core::AppRoute::settings});
}

}  // namespace
}  // namespace lumora::ui
