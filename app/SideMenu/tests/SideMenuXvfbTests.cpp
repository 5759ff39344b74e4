// The side-menu panel and its view on a private X server: the column with
// every control, the messenger row's states over a real link service, the
// pills' looks, both submenu sides and the onboarding nudge. The pictures
// stay in $SIDE_MENU_OUTPUT to be looked at.

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Analytics/testing/Recorders.h"
#include "CharacterDiary/tests/ScriptedDiaryClient.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Main/MainViewModel.h"
#include "Core/Messenger/TelegramConnectionViewModel.h"
#include "Core/Messenger/TelegramLinkService.h"
#include "Core/tests/TelegramLinkFakes.h"
#include "SideMenu/SideMenuStrings.h"
#include "SideMenu/widgets/QtSideMenuPanel.h"
#include "SideMenu/widgets/SideMenuView.h"
#include "DiaryViews/widgets/DiarySideMenuHeader.h"
#include "DiaryViews/DiaryStatusModel.h"
#include "MainSession/InteractiveOnboardingModel.h"
#include "UI/Onboarding/widgets/SpotlightTooltip.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/widgets/TooltipKit.h"
#include "UIComponents/widgets/WindowFade.h"
#include "WindowManagement/AppWindows.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::sidemenu {
namespace {

namespace ck = concurrencykit;
using namespace std::chrono_literals;
using namespace core::telegramtesting;

// Without SIDE_MENU_OUTPUT, or with it empty, no picture is written and the tests still run. The
// save's result is dropped, so a picture that can't be written fails no test.
void saveShot(const QImage& shot, const QString& name) {
    if (const QByteArray dir = qgetenv("SIDE_MENU_OUTPUT"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        shot.save(QString::fromLocal8Bit(dir) + "/" + name);
    }
}

// The condition turns true only when the time is up, so this is a plain wait that keeps the event
// loop running. Timers, animations and repaints go on meanwhile, which a sleep on this thread
// would stop.
void settle(std::chrono::milliseconds time = 150ms) {
    const auto until = std::chrono::steady_clock::now() + time;
    peers::runEventsUntil([&] { return std::chrono::steady_clock::now() >= until; });
}

// The region is cut to the image first, so one that hangs over the edge averages just the pixels
// it really covers. A region wholly outside gives an invalid colour instead of a division by zero.
// Channels are averaged apart and truncated: reds of 10 and 13 give 11.
QColor mean(const QImage& image, const QRect& region) {
    double r = 0, g = 0, b = 0;
    int count = 0;
    const QRect clipped = region & image.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
            ++count;
        }
    if (count == 0) return {};
    return QColor(static_cast<int>(r / count), static_cast<int>(g / count), static_cast<int>(b / count));
}

// A view model bound to Ivy's conversation (no call), with Ivy's messenger
// link over the link service on scripted backend calls, and the panel made
// as the surface makes it, placed on a plain backdrop.
class SideMenuViewTest : public ::testing::Test {
protected:
    // A fatal failure in here skips the test's body, but TearDown still runs, with the panel still
    // null.
    void SetUp() override {
        ck::runBlocking(service->start());
        backdrop.setWindowFlags(Qt::FramelessWindowHint);
        // With the backdrop's corner at the screen's origin, its own coordinates are also screen
        // coordinates. It has to reach past the panel on all sides, since grabPanel() takes in a
        // 20 pixel margin.
        backdrop.setGeometry(0, 0, 1280, 800);
        backdrop.setStyleSheet("background: #3a5068;");
        backdrop.show();
        // The pictures are read from the X screen, so the backdrop must be really exposed there
        // before a test grabs anything.
        ASSERT_TRUE(peers::runEventsUntil([&] { return backdrop.windowHandle() && backdrop.windowHandle()->isExposed(); }));
        core::AnimationCharacter ivy;
        ivy.id = "char-ivy";
        ivy.assetId = "asset-ivy";
        ivy.title = "Ivy";
        viewModel->setComposition(ui::ConversationComposition{core::MainViewModel::make(ivy, {}), nullptr});
        // Bound to the same character as the composition and to the service started above. Tests
        // that switch the character or drop the messenger row replace one of the two on the view
        // model.
        telegram = std::make_shared<core::TelegramConnectionViewModel>(
            ivy, service, core::TelegramConnectionAnalytics(analytics::AnalyticsInteractionSource::sideMenu));
        viewModel->setTelegram(telegram);
    }
    void TearDown() override {
        // The panel goes first, while the service its messenger row observes is still running. The
        // short wait lets work queued by its destruction finish before the service is stopped.
        panel.reset();
        settle(50ms);
        ck::runBlocking(service->stop());
    }

    // The panel is made here and not in SetUp, so a test can first put other models on the view
    // model or fill in the kit. Calling view() or grabPanel() before this would dereference a null
    // panel.
    void open(SideMenuViewKit kit = {}, QPoint at = {200, 120}) {
        panel = std::make_unique<QtSideMenuPanel>(viewModel, std::move(kit));
        panel->widget()->move(at);
        panel->makeKeyAndOrderFront();
        // Full opacity is set by hand, so the brightness checks don't measure a half-faded window.
        uicomponents::setWindowAlpha(panel->widget(), 1);
        ASSERT_TRUE(peers::runEventsUntil([&] { return panel->widget()->windowHandle() && panel->widget()->windowHandle()->isExposed(); }));
        settle();
    }
    SideMenuView& view() { return *panel->view(); }
    // Grabs the root window rather than the widget, so the picture shows the panel blended with
    // what lies behind it. For a panel at (200, 120) the picture starts at (180, 100), which puts
    // the panel's corner at pixel (20, 20). RGB32 leaves no alpha to reckon with in the
    // comparisons.
    QImage grabPanel() {
        settle(250ms);
        QWidget* window = panel->widget();
        return window->screen()->grabWindow(0, window->x() - 20, window->y() - 20, window->width() + 40, window->height() + 40).toImage().convertToFormat(QImage::Format_RGB32);
    }
    QImage grabScreen() {
        settle(250ms);
        return backdrop.screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    }
    // A child's rectangle in grabPanel()'s picture.
    QRect inShot(QWidget* child) {
        // The added 20 is grabPanel()'s margin and must change along with it. A child at (0, 44)
        // in the panel is found at (20, 64) in the picture.
        return QRect(child->mapTo(panel->widget(), QPoint(0, 0)) + QPoint(20, 20), child->size());
    }

    // Members are initialised in the order they are declared, so the three fakes must stand before
    // the service that is built from them. The tests keep these handles to script the backend and
    // to read what was recorded.
    std::shared_ptr<ScriptedAPI> api = std::make_shared<ScriptedAPI>();
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<RecordingScheduler> scheduler = std::make_shared<RecordingScheduler>();
    std::shared_ptr<core::TelegramLinkService> service =
        core::TelegramLinkService::make({.api = api, .opener = opener, .scheduler = scheduler});
    std::shared_ptr<SideMenuViewModel> viewModel = SideMenuViewModel::make({});
    std::shared_ptr<core::TelegramConnectionViewModel> telegram;
    QWidget backdrop;
    // Declared last, so it is also the first member destroyed should it still be set then.
    std::unique_ptr<QtSideMenuPanel> panel;
};

TEST_F(SideMenuViewTest, TheColumnHoldsEveryControlInOrder) {
    saveShot(grabScreen(), "closed.png");
    open();
    // The row's observation of the link is awaited, so the picture and the checks below see the
    // row in a settled state.
    ASSERT_TRUE(peers::runEventsUntil([&] { return view().telegramRow()->isObserving(); }));
    const QImage shot = grabPanel();
    saveShot(shot, "open.png");
    EXPECT_EQ(panel->widget()->width(), 220);
    std::vector<QWidget*> order = {view().header(), view().row("talk"), view().row("ask"), view().row("showArea"),
                                   view().row("sendFile"), view().telegramRow(), view().viewModeRow(), view().pill("mute")};
    // Every control is compared with the one before it, in the view's coordinates, since mapTo()
    // works however deep a control is nested. The mute pill stands for the whole pill bar here.
    for (std::size_t i = 1; i < order.size(); ++i)
        EXPECT_GT(order[i]->mapTo(&view(), QPoint(0, 0)).y(), order[i - 1]->mapTo(&view(), QPoint(0, 0)).y()) << i;
    for (const char* id : {"talk", "ask", "showArea", "sendFile", "viewMode"}) EXPECT_EQ(view().row(id)->height(), 36) << id;
    // The talk row shows "Hold" and the default talk key; ask the key alone.
    ASSERT_TRUE(view().row("talk")->shortcut());
    EXPECT_EQ(view().row("talk")->shortcut()->prefix, sideMenuText("side_menu__shortcut__hold").resolved());
    EXPECT_FALSE(view().row("talk")->shortcut()->parts.empty());
    EXPECT_FALSE(view().row("ask")->shortcut()->prefix);
    // The ask row has the same key as the talk row; the missing prefix is what tells the two
    // apart.
    EXPECT_EQ(view().row("ask")->shortcut()->parts, view().row("talk")->shortcut()->parts);
    // Five pills of equal width across the bar.
    const int width = view().pill("mute")->width();
    // One pixel of tolerance, because a bar's width need not divide evenly by five.
    for (const char* id : {"camera", "screenShare", "settings", "quit"}) EXPECT_NEAR(view().pill(id)->width(), width, 1) << id;
    // Glass: darker than the backdrop behind the rows; the column's rounded corner lets the backdrop through.
    const QColor backdropColor = shot.pixelColor(5, 5);
    // The reference colour comes from pixel (5, 5), inside the margin and so outside the panel.
    // For #3a5068 the lightness is (104 + 58) / 2 = 81, so the row's mean must stay under 141. The
    // insets keep the sample away from the row's ends.
    EXPECT_LT(mean(shot, inShot(view().row("ask")).adjusted(40, 4, -80, -4)).lightness(), backdropColor.lightness() + 60);
    // Pixel (21, 21) is one pixel inside the panel's corner on both axes. It must match the
    // backdrop exactly, so even a faint tint there would fail.
    EXPECT_EQ(shot.pixelColor(21, 21), backdropColor);
    // Not muted: the plain pill, not white.
    EXPECT_LT(mean(shot, inShot(view().pill("mute")).adjusted(2, 8, -2, -8)).lightness(), 150);
}

TEST_F(SideMenuViewTest, TheMessengerRowFollowsTheLinkState) {
    open();
    auto* row = view().telegramRow();
    ASSERT_TRUE(peers::runEventsUntil([&] { return row->isObserving(); }));
    ASSERT_TRUE(row->showsConnect());
    EXPECT_GT(row->height(), 36);  // two lines
    EXPECT_FALSE(row->showsSpinner());
    saveShot(grabPanel(), "messenger-connect.png");

    // A tap starts linking; while the link is pending the row spins and takes no taps.
    api->initGate.close();
    // The gate closed just before holds the backend call open, so the pending state lasts as long
    // as the checks need it.
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(peers::runEventsUntil([&] { return row->showsSpinner(); }));
    EXPECT_FALSE(row->isEnabled());
    saveShot(grabPanel(), "messenger-pending.png");
    // Counted only once the link is pending. The second tap must leave the number as it is, and
    // the wait after it gives a wrongly started call time to show up.
    const int inits = api->inits;
    QTest::mouseClick(row, Qt::LeftButton);
    settle();
    EXPECT_EQ(api->inits, inits);
    // Lets the held call finish, so the linked state below doesn't start with a request still
    // open.
    api->initGate.open();

    // Linked: one line, 36 high; a tap opens the chat.
    api->setBots({core::TelegramBot{"bot-1", "ivy_helper_bot", "char-ivy"}});
    // The bot's third field is the bound character's id, which ties it to this row. The refresh is
    // spawned, not blocked on, and moves forward in the event loop run by the next wait; the row
    // must then change without a tap.
    ck::spawn(ck::mainExecutor(), [service = service]() -> ck::Task<void> { co_await service->refresh(); });
    ASSERT_TRUE(peers::runEventsUntil([&] { return !row->showsConnect(); }, 5s));
    settle();
    EXPECT_EQ(row->height(), 36);
    EXPECT_TRUE(row->isEnabled());
    saveShot(grabPanel(), "messenger-chat.png");
    QTest::mouseClick(row, Qt::LeftButton);
    // The opener records the link, so the test can tell that the tap asked for the chat without
    // anything being opened.
    ASSERT_TRUE(peers::runEventsUntil([&] { return !opener->links().empty(); }, 5s));

    // Rebinding to another character's model restarts the observation for it.
    core::AnimationCharacter wren;
    wren.id = "char-wren";
    wren.title = "Wren";
    // Uses the same service, where the one known bot belongs to char-ivy. Wren has none, so the
    // row must fall back to its connect state.
    auto other = std::make_shared<core::TelegramConnectionViewModel>(
        wren, service, core::TelegramConnectionAnalytics(analytics::AnalyticsInteractionSource::sideMenu));
    viewModel->setTelegram(other);
    // Checked without running the event loop: setTelegram() must rebind the row before it returns.
    // Only the new observation is awaited.
    EXPECT_EQ(row->viewModel(), other);
    ASSERT_TRUE(peers::runEventsUntil([&] { return row->isObserving() && row->showsConnect(); }));

    // Without a messenger model the row is gone.
    viewModel->setTelegram(nullptr);
    EXPECT_FALSE(row->isVisible());
    EXPECT_FALSE(row->isObserving());
}

TEST_F(SideMenuViewTest, PillsShowTheirStates) {
    open();
    // The looks the view model's states give: muted red on white, camera green on white, sharing starts pulsing.
    view().pill("mute")->setLook(mutePillLook(true));
    // The looks are set straight on the pills, so no call or capture has to run to bring these
    // states about.
    view().pill("camera")->setLook(cameraPillLook(true));
    view().pill("screenShare")->setLook(screenSharePillLook(core::ScreenCaptureStatus::activating));
    EXPECT_TRUE(view().pill("screenShare")->isPulsing());
    const QImage shot = grabPanel();
    saveShot(shot, "pills-active.png");
    const QRect mute = inShot(view().pill("mute"));
    // Sampled 6 pixels in from the left edge at mid-height, where the capsule shows without the
    // symbol.
    EXPECT_GT(shot.pixelColor(mute.left() + 6, mute.center().y()).lightness(), 200);  // white capsule
    // A 7 by 7 patch around the centre mixes symbol and capsule. White adds the same to each
    // channel, so a red lead of more than 30 can come only from the symbol.
    const QColor muteSymbol = mean(shot, QRect(mute.center() - QPoint(3, 3), QSize(7, 7)));
    EXPECT_GT(muteSymbol.red(), muteSymbol.green() + 30);
    const QRect camera = inShot(view().pill("camera"));
    // The patch runs from 5 pixels left of the centre up to the centre itself, and so sits left of
    // the middle, on the camera symbol.
    const QColor cameraSymbol = mean(shot, QRect(camera.center() - QPoint(5, 2), QSize(6, 4)));
    EXPECT_GT(cameraSymbol.green(), cameraSymbol.red() + 30);
    // The tooltip names what a tap would do, so a muted pill offers to unmute.
    EXPECT_EQ(view().pill("mute")->tooltipModifier()->text(), QString::fromStdString(sideMenuText("side_menu__unmute").resolved()));
    // The pulse breathes below full opacity and comes back once sharing left "starting".
    ASSERT_TRUE(peers::runEventsUntil([&] { return view().pill("screenShare")->pulseOpacity() < 0.8; }, 2s));
    view().pill("screenShare")->setLook(screenSharePillLook(core::ScreenCaptureStatus::on));
    EXPECT_FALSE(view().pill("screenShare")->isPulsing());
    // Compared exactly: the pulse has to end at full opacity, not merely close to it. The wait
    // leaves time for it to get there.
    ASSERT_TRUE(peers::runEventsUntil([&] { return view().pill("screenShare")->pulseOpacity() == 1.0; }, 1s));
}

TEST_F(SideMenuViewTest, TheViewModeSubmenuOpensOnEitherSideLevelWithItsRow) {
    // Placed far enough from both screen edges: at the widest the panel measures 220 + 320 - 8 =
    // 532, which from x = 700 ends at 1232, within the 1280 wide backdrop.
    open({}, {700, 120});
    const int rowTop = view().viewModeRow()->mapTo(&view(), QPoint(0, 0)).y();
    for (const auto placement : {SubmenuPlacement::right, SubmenuPlacement::left}) {
        viewModel->setPresentedSubmenu(SideMenuViewModel::OpenSubmenu{SideMenuViewModel::SubmenuID::viewMode, placement});
        // 300 lies between the closed width of 220 and the narrowest open one, 220 + 198 - 8 =
        // 410, so passing it means the submenu has been given its room.
        ASSERT_TRUE(peers::runEventsUntil([&] { return panel->widget()->width() > 300; }));
        settle();
        auto* submenu = view().submenu();
        ASSERT_TRUE(submenu->isVisible());
        EXPECT_GE(submenu->width(), 198);
        EXPECT_LE(submenu->width(), 320);
        // The submenu overlaps the column by 8 pixels. One 240 wide makes the panel 452 wide; on
        // the right it starts at 220 - 8 = 212, and on the left the column moves over to 240 - 8 =
        // 232.
        EXPECT_EQ(panel->widget()->width(), 220 + submenu->width() - 8);
        EXPECT_EQ(submenu->y(), rowTop);
        if (placement == SubmenuPlacement::right) {
            EXPECT_EQ(submenu->x(), 212);
            EXPECT_EQ(view().mainColumn()->x(), 0);
        } else {
            EXPECT_EQ(submenu->x(), 0);
            EXPECT_EQ(view().mainColumn()->x(), submenu->width() - 8);
        }
        EXPECT_TRUE(view().viewModeRow()->isHighlighted());
        // Without a coordinator the mode is transparent: the overlay row's badge is white.
        const QImage shot = grabPanel();
        saveShot(shot, placement == SubmenuPlacement::right ? "submenu-right.png" : "submenu-left.png");
        ASSERT_EQ(submenu->rows().size(), 5U);
        auto* overlay = submenu->rows()[1];
        // A small patch 8 pixels in and 16 down from the row's corner, which falls on the badge
        // and misses its symbol. The scene row is sampled at the same spot, so only the selection
        // can account for the difference.
        const QRect badge(inShot(overlay).topLeft() + QPoint(8, 16), QSize(3, 4));
        EXPECT_GT(mean(shot, badge).lightness(), 200);
        auto* scene = submenu->rows()[0];
        const QRect otherBadge(inShot(scene).topLeft() + QPoint(8, 16), QSize(3, 4));
        EXPECT_LT(mean(shot, otherBadge).lightness(), 150);
        viewModel->setPresentedSubmenu(std::nullopt);
        // The panel must be back at the bare column before the other side is tried, or the width
        // check above would pass on the old submenu.
        ASSERT_TRUE(peers::runEventsUntil([&] { return panel->widget()->width() == 220; }));
    }
    // A submenu taller than the room below the panel's top is lifted, never above the panel.
    viewModel->setScreenRoomBelowPanelTop(rowTop + 100);
    viewModel->setPresentedSubmenu(SideMenuViewModel::OpenSubmenu{SideMenuViewModel::SubmenuID::viewMode, SubmenuPlacement::right});
    ASSERT_TRUE(peers::runEventsUntil([&] { return view().submenu()->isVisible(); }));
    settle();
    // With rowTop 200 the room ends at 300. A submenu 180 high would reach 380, 80 too far, so it
    // moves up to 120. One 340 high would come out at -40 and is held at 0. The sum counts on a
    // submenu more than 100 high, since it has no upper limit at rowTop.
    EXPECT_EQ(view().submenu()->y(), std::max(0, rowTop - (rowTop + view().submenu()->height() - (rowTop + 100))));
}

TEST_F(SideMenuViewTest, HoverIsHeldWhileTheSubmenuTransitionRuns) {
    open();
    auto* row = view().row("talk");
    viewModel->setInSubmenuTransition(true);
    // One event object serves both deliveries. sendEvent() calls the row directly, so its state
    // can be checked at once without running the event loop.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(row, &enter);
    EXPECT_FALSE(row->isHovering());
    viewModel->setInSubmenuTransition(false);
    // The enter that came during the transition left no hover behind, so it is sent again now that
    // the transition is over.
    QApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->isHovering());
    // Leaving during a transition keeps the highlight until the pointer enters and leaves again.
    viewModel->setInSubmenuTransition(true);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    EXPECT_TRUE(row->isHovering());
    viewModel->setInSubmenuTransition(false);
    // The earlier leave was ignored, and only this one, after the transition, clears the hover.
    QApplication::sendEvent(row, &leave);
    EXPECT_FALSE(row->isHovering());
    // The view-mode row stays highlighted while its submenu is open, wherever the pointer is.
    viewModel->setPresentedSubmenu(SideMenuViewModel::OpenSubmenu{});
    // This row was sent no enter event, so its highlight can come only from the open submenu.
    EXPECT_TRUE(view().viewModeRow()->isHighlighted());
    EXPECT_TRUE(view().viewModeRow()->showsHighlight());
}

// An application window that only counts how often it was made.
class CountedWindow final : public windowmanagement::AppWindow {
public:
    void raiseAndActivate() override {}
    void close() override {
        // Closing is reported at once, with no real window behind it; the callback may be unset.
        // The counting itself is done in the factories that make these windows.
        if (onClosed) onClosed();
    }
};

// With the session's diary status model the header is the diary row, laid
// 4 beyond its slot above and below: it refreshes the bound character's
// summary when shown and again for another character. Without a window
// coordinator its tap opens nothing, and the settings pill still opens the
// settings window among the application's windows.
TEST_F(SideMenuViewTest, TheDiaryHeaderRefreshesItsCharactersSummaryAndTheSettingsPillOpensItsWindow) {
    characterdiary::testing::ScriptedDiaryClient scripted;
    auto client = scripted.client();
    auto refreshes = std::make_shared<std::vector<std::string>>();
    // Replaces just this call of the scripted client. The log is held by shared pointer and
    // captured by value, so it stays valid for as long as some copy of the client does.
    client.refreshSummary = [refreshes](std::string id) -> ck::Task<void> {
        refreshes->push_back(std::move(id));
        co_return;
    };
    // Set before open(), so the panel is built with the diary row from the start. Clearing it
    // later must bring the plain header back while the panel stays open.
    viewModel->setDiaryStatusModel(ui::DiaryStatusModel::make(client));
    auto windows = std::make_shared<windowmanagement::AppWindows>();
    int settingsMade = 0, diaryMade = 0;
    windows->declare(std::string(windowmanagement::AppWindowID::settings), [&] {
        // The factory runs when the window is opened, not when it is declared, so the counter
        // tells whether a tap really opened something.
        ++settingsMade;
        return std::make_unique<CountedWindow>();
    });
    windows->declare(std::string(windowmanagement::AppWindowID::diary), [&] {
        ++diaryMade;
        return std::make_unique<CountedWindow>();
    });
    SideMenuViewKit kit;
    kit.windows = windows;
    open(kit);

    auto* header = view().diaryHeader();
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->isVisible());
    // For a slot at y = 12 that is 40 high, the row lies at y = 8 and is 48 high. The slot height
    // it reports stays 40, so the rows below don't move.
    EXPECT_EQ(header->geometry(), view().header()->geometry().adjusted(0, -4, 0, 4));
    EXPECT_EQ(header->slotHeight(), view().header()->height());
    // The whole log is compared, so a refresh for any other character would fail here as well.
    ASSERT_TRUE(peers::runEventsUntil([&] { return *refreshes == std::vector<std::string>{"char-ivy"}; }));
    saveShot(grabPanel(), "diary-header.png");

    core::AnimationCharacter rook;
    rook.id = "char-rook";
    rook.assetId = "asset-rook";
    rook.title = "Rook";
    // A new composition alone changes the bound character; the diary model stays the same.
    viewModel->setComposition(ui::ConversationComposition{core::MainViewModel::make(rook, {}), nullptr});
    ASSERT_TRUE(peers::runEventsUntil([&] { return refreshes->size() == 2; }));
    EXPECT_EQ(refreshes->back(), "char-rook");
    EXPECT_EQ(view().diaryRefreshCharacter(), "char-rook");
    ASSERT_NE(view().diaryHeader(), nullptr);

    // The header is asked for again instead of using the earlier pointer, as the new character may
    // have brought a new one.
    QTest::mouseClick(view().diaryHeader(), Qt::LeftButton);
    settle();
    // A check that nothing happened, hence the wait before it. The settings window below is
    // checked straight after its click, so it must open within the click itself.
    EXPECT_EQ(diaryMade, 0);
    QTest::mouseClick(view().pill("settings"), Qt::LeftButton);
    EXPECT_EQ(settingsMade, 1);
    EXPECT_TRUE(windows->isOpen(windowmanagement::AppWindowID::settings));

    // Without the status model the plain header is back and nothing refreshes.
    viewModel->setDiaryStatusModel(nullptr);
    EXPECT_EQ(view().diaryHeader(), nullptr);
    EXPECT_FALSE(view().isRefreshingDiary());
    settle();
    EXPECT_EQ(refreshes->size(), 2u);
    windows->dismiss(windowmanagement::AppWindowID::settings);
}

TEST_F(SideMenuViewTest, TheOnboardingNudgeFollowsItsTargetFromControlToControl) {
    std::optional<std::string> requested = "camera";
    std::vector<std::string> events;
    SideMenuViewKit kit;
    // The view reads the target through this callback, and the local is captured by reference.
    // Changing it does nothing by itself: each change below is followed by refresh().
    kit.nudge.requestedTarget = [&] { return requested; };
    // The card is returned without a parent, so it is the caller's to place and own.
    kit.nudge.makeCard = [](const std::string& target) -> QWidget* {
        auto* card = new QLabel(QString::fromStdString(target == "camera" ? "Turn your camera on so Ivy can see you."
                                                                           : "Keep talking to Ivy on Telegram."));
        card->setWordWrap(true);
        card->setMargin(16);
        card->setStyleSheet("color: white; font-size: 13px;");
        return card;
    };
    kit.nudge.onShown = [&](const std::string& target) { events.push_back("shown " + target); };
    kit.nudge.onDismissed = [&](const std::string& target) { events.push_back("dismissed " + target); };
    open(kit);
    auto* camera = view().nudgePopover("camera");
    ASSERT_TRUE(camera && camera->isPresented());
    EXPECT_TRUE(view().showsNudgeRing("camera"));
    EXPECT_FALSE(view().showsNudgeRing("messenger"));
    EXPECT_EQ(events, std::vector<std::string>{"shown camera"});
    // Beside the control: the anchor grown by 8 and moved 4 down.
    const QRect pill(view().pill("camera")->mapToGlobal(QPoint(0, 0)), view().pill("camera")->size());
    // QRect::right() is the last pixel inside, hence the extra 1. A pill at x = 300 that is 36
    // wide has right() = 335, and the popover starts at 344, a gap of 8 after the edge at 336.
    EXPECT_EQ(camera->window()->x(), pill.right() + 8 + 1);
    saveShot(grabScreen(), "nudge-camera.png");

    // A click elsewhere does not close it.
    QTest::mouseClick(&backdrop, Qt::LeftButton, {}, QPoint(1000, 700));
    settle();
    EXPECT_TRUE(camera->isPresented());

    requested = "messenger";
    view().refresh();
    // One refresh() both closes the old popover and shows the new one, with no event loop run in
    // between. The events confirm the order: the old target is dismissed before the next is shown.
    EXPECT_FALSE(camera->isPresented());
    EXPECT_TRUE(view().nudgePopover("messenger")->isPresented());
    EXPECT_TRUE(view().showsNudgeRing("messenger"));
    EXPECT_EQ(events, (std::vector<std::string>{"shown camera", "dismissed camera", "shown messenger"}));
    saveShot(grabScreen(), "nudge-messenger.png");

    // With no target the nudge ends with a dismissal and nothing new is shown.
    requested.reset();
    view().refresh();
    EXPECT_FALSE(view().nudgePopover("messenger")->isPresented());
    EXPECT_EQ(events.back(), "dismissed messenger");
}

// The conversation's onboarding model drives the nudge: its spotlight shows
// as the spotlight tooltip beside the control it names, and the shown and
// dismissed events reach the process's analytics.
TEST_F(SideMenuViewTest, TheConversationsSpotlightShowsItsTooltipAndReportsIt) {
    // The analytics setup below is process-wide. Declared first, this guard is destroyed after the
    // test's other locals, when they no longer report anything.
    analytics::testing::RestoresAnalyticsSlots restores;
    auto provider = std::make_shared<analytics::testing::RecordingProvider>();
    analytics::AnalyticsConfiguration::bootstrap(provider, provider);
    core::AnimationCharacter ivy;
    ivy.id = "char-ivy";
    ivy.title = "Ivy";
    auto onboarding = std::make_shared<ui::InteractiveOnboardingModel>(
        ivy, ui::InteractiveOnboardingModel::Dependencies{}, ui::InteractiveOnboardingModel::MicrophoneHintStyle::pushToTalk, 15s);
    // Takes the place of SetUp's composition before the panel is made, so the view finds the
    // onboarding model as it opens.
    viewModel->setComposition(ui::ConversationComposition{core::MainViewModel::make(ivy, {}), nullptr, nullptr, nullptr, onboarding});
    open();
    // The popover exists from the start and is merely not presented while the model names no
    // target.
    EXPECT_FALSE(view().nudgePopover("camera")->isPresented());

    const ui::SpotlightRequest camera{ui::SpotlightTarget::camera, "Show Ivy around", std::string("Your camera is off"),
                                      std::string("video.slash")};
    onboarding->setPresentation(ui::OnboardingPresentation{camera});
    settle();
    auto* popover = view().nudgePopover("camera");
    ASSERT_TRUE(popover->isPresented());
    // Looked up inside the popover's own window, which proves that the tooltip is its content and
    // not a widget elsewhere.
    const auto* tooltip = popover->window()->findChild<ui::SpotlightTooltip*>();
    ASSERT_NE(tooltip, nullptr);
    EXPECT_EQ(tooltip->request(), camera);
    EXPECT_FALSE(tooltip->hasShadow());
    EXPECT_EQ(tooltip->width(), 229);
    EXPECT_TRUE(view().showsNudgeRing("camera"));
    saveShot(grabScreen(), "spotlight-camera.png");

    // The next target comes without an empty presentation in between, so the view itself must
    // dismiss the camera's nudge. The messenger row is there because SetUp set its model.
    onboarding->setPresentation(
        ui::OnboardingPresentation{ui::SpotlightRequest{ui::SpotlightTarget::messenger, "Text Ivy", std::nullopt, std::nullopt}});
    settle();
    EXPECT_FALSE(popover->isPresented());
    EXPECT_TRUE(view().nudgePopover("messenger")->isPresented());
    // A presentation that names no control also ends the spotlight, just as an empty one would.
    onboarding->setPresentation(ui::OnboardingPresentation{ui::OnboardingPresentation::HoldToTalk{}});
    settle();
    EXPECT_FALSE(view().nudgePopover("messenger")->isPresented());

    std::vector<std::string> events;
    for (const auto& call : provider->calls()) {
        // rfind() with position 0 looks only at the start of the name, so this skips every event
        // without the prefix.
        if (call.name.rfind("onboarding_spotlight_", 0) != 0) continue;
        // The empty iterator only gives both branches the same type. The next line tests
        // call.values first, so that iterator is never compared. An event without the id would
        // appear as "?" and fail the comparison.
        const auto id = call.values ? call.values->find("spotlight_id") : decltype(call.values->end()){};
        events.push_back(call.name + " " + (call.values && id != call.values->end() ? id->second.description() : std::string("?")));
    }
    EXPECT_EQ(events, (std::vector<std::string>{"onboarding_spotlight_shown camera", "onboarding_spotlight_dismissed camera",
                                                "onboarding_spotlight_shown messenger",
                                                "onboarding_spotlight_dismissed messenger"}));
}

}  // namespace
}  // namespace lumora::sidemenu
