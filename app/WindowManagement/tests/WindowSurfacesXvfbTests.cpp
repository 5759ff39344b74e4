// The window surfaces' widgets on the shared Xvfb: the connection-status
// pill and banner panel, the loading overlay's host over a character
// window, the tray icon's picture and the item against a stand-in tray
// watcher, the diary scene opened through the app windows, and the panels
// together over a character window under openbox.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "CharacterDiary/DiaryFeature.h"
#include "Core/Main/MainViewModel.h"
#include "CoreBase/LocalizedStrings.h"
#include "UI/KitStrings.h"
#include "Core/Characters/CharacterStore.h"
#include "ConcurrencyKit/Multicast.h"
#include "Core/Messenger/TelegramConnectionViewModel.h"
#include "Core/Messenger/TelegramLinkServing.h"
#include "MainSession/MainCoordinator.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/StatusViews.h"
#include "UIComponents/testing/TickerTestClock.h"
#include "UIComponents/testing/UnhintedFont.h"
#include "UIComponents/widgets/WindowFade.h"
#include "UserDefaults/UserDefaults.h"
#include "WindowManagement/widgets/AppWindowsWidgets.h"
#include "WindowManagement/widgets/CharacterLoadingHost.h"
#include "WindowManagement/widgets/ConnectionStatusViews.h"
#include "WindowManagement/widgets/QtStatusItem.h"
#include "UIComponents/widgets/QtManagedWindow.h"
#include "UIComponents/widgets/SystemFont.h"
#include "WindowManagement/tests/WidgetsXvfbSupport.h"
#include "tests/peers/dbus/PrivateBus.h"
#include "tests/peers/dbus/StatusNotifierWatcher.h"
#include "WindowManagement/PinnedWindows.h"
#include "WindowSystem/WindowLevels.h"
#include "WindowSystem/X11Display.h"
#include "tests/peers/xserver/WindowManagerPeer.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::windowmanagement {
namespace {

using namespace std::chrono_literals;
namespace ck = concurrencykit;
namespace uit = uicomponents::testing;

using namespace xvfbsupport;

// Mean brightness of a region.
int meanBrightness(const QImage& image, QRect region) {
    long sum = 0;
    int count = 0;
    region &= image.rect();
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x, ++count) sum += brightness(image.pixel(x, y));
    return count ? static_cast<int>(sum / count) : 0;
}

int brightPixels(const QImage& image, QRect region, int threshold) {
    int count = 0;
    region &= image.rect();
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) count += brightness(image.pixel(x, y)) > threshold ? 1 : 0;
    return count;
}

// The messenger link as the diary window reaches it: not linked, and the
// calls that reach it recorded; its stream stays open until the test ends.
class UnlinkedService final : public core::TelegramLinkServing {
public:
    ck::Task<void> start() override { co_return; }
    ck::Task<void> stop() override { co_return; }
    ck::Task<void> refresh() override { co_return; }
    ck::Task<void> refreshIfNeeded() override {
        ++refreshes;
        co_return;
    }
    ck::Task<void> reset() override { co_return; }
    ck::Task<ck::AsyncStream<core::TelegramConnectionState>> stateUpdates(std::string) override {
        co_return states->subscribe();
    }
    ck::Task<core::TelegramConnectionState> state(std::string) override { co_return core::TelegramConnectionState::notConnected(); }
    ck::Task<void> connect(std::string characterId) override {
        connects.push_back(characterId);
        co_return;
    }
    ck::Task<void> disconnect(std::string) override { co_return; }
    ck::Task<void> cancelLink(std::string) override { co_return; }
    ck::Task<void> openChat(std::string) override { co_return; }

    int refreshes = 0;
    std::vector<std::string> connects;
    std::shared_ptr<ck::Multicast<core::TelegramConnectionState>> states = ck::Multicast<core::TelegramConnectionState>::make();
};

struct SurfacesXvfb : ::testing::Test {
    static void SetUpTestSuite() { uit::tickerTestClock(); }
    void SetUp() override { uicomponents::setWindowAlphaShowsForTesting(false); }
    void TearDown() override { uicomponents::setWindowAlphaShowsForTesting(std::nullopt); }
};

// The pill: its capsule, its spinner at the leading end, its text after it;
// the backdrop outside. The banner: the same panel, 440 + 4 wide.
TEST_F(SurfacesXvfb, thePillAndTheBannerPanelDrawTheirRegions) {
    const auto under = backdrop({0, 0, 600, 260});
    QtConnectionStatusPanel panel;
    panel.setContent(ConnectionStatusPresentation::progress("Connecting…"), [] {});
    panel.window()->setFrame(windowsystem::Rect{40, 0, 0, 0});
    panel.widget()->move(40, 40);
    panel.show();
    panel.window()->setAlpha(1);
    ASSERT_TRUE(peers::runEventsUntil([&] { return panel.widget()->windowHandle() && panel.widget()->windowHandle()->isExposed(); }));
    auto* pill = static_cast<ConnectionStatusPill*>(panel.content()->shown());
    // A fifth into the cycle both ends of the arc are apart; left to the wall
    // clock, a loaded machine may paint only at the instants it is a dot.
    pill->spinner()->setTimeSource([] {
        return std::chrono::system_clock::time_point(std::chrono::seconds(978'307'200) + std::chrono::milliseconds(200));
    });
    pill->spinner()->update();
    const QSize pillSize = pill->size();
    EXPECT_EQ(panel.widget()->size(), pillSize + QSize(4, 4));
    EXPECT_EQ(pillSize.height(), ConnectionStatusPill::kVerticalInset * 2 + std::max(12, QFontMetrics(uicomponents::systemFont(12, QFont::Medium)).height()));
    const QRect spinner(2 + ConnectionStatusPill::kHorizontalInset, 2 + (pillSize.height() - 12) / 2, 12, 12);
    const QRect text(spinner.right() + 1 + ConnectionStatusPill::kSpacing, 2 + 4, pillSize.width() - 40, pillSize.height() - 8);
    // Exposed is not yet painted on a loaded machine: grab until the pill shows.
    QImage shot;
    peers::runEventsUntil([&] {
        shot = grabScreen(QRect(QPoint(40, 40), panel.widget()->size()), "connection-pill.png");
        return brightPixels(shot, spinner, 200) > 4 && brightPixels(shot, text, 200) > 20;
    }, std::chrono::seconds(5));
    EXPECT_GT(brightPixels(shot, spinner, 200), 4) << "the spinner's arcs";
    EXPECT_GT(brightPixels(shot, text, 200), 20) << "the status text";
    EXPECT_LT(meanBrightness(shot, QRect(2 + pillSize.height() / 2, 3, 4, 2)), 200) << "the capsule's fill";
    EXPECT_TRUE(isBackdrop(shot.pixel(0, 0))) << "without a compositor the corner is cut away";
    EXPECT_TRUE(isBackdrop(shot.pixel(shot.width() - 1, shot.height() - 1)));

    panel.setContent(ConnectionStatusPresentation::failed(), [] {});
    QApplication::processEvents();
    EXPECT_EQ(panel.widget()->width(), ConnectionStatusPanelContent::kBannerWidth + 4);
    auto* shown = dynamic_cast<ui::ConnectionFailedBanner*>(panel.content()->shown());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->presentation(), ui::ConnectionFailedBanner::Presentation::compact);
    const QRect retry(shown->retryButton()->mapTo(panel.widget(), QPoint()), shown->retryButton()->size());
    QImage banner;
    peers::runEventsUntil([&] {
        banner = grabScreen(QRect(QPoint(40, 40), panel.widget()->size()), "connection-banner.png");
        return meanBrightness(banner, retry.adjusted(4, 10, -4, -10)) > 150 &&
               brightPixels(banner, QRect(60, 8, 250, banner.height() - 16), 200) > 40;
    }, std::chrono::seconds(5));
    EXPECT_GT(meanBrightness(banner, retry.adjusted(4, 10, -4, -10)), 150) << "the white retry pill";
    EXPECT_GT(brightPixels(banner, QRect(60, 8, 250, banner.height() - 16), 200), 40) << "title and message";
    panel.close();
}

// What the panel draws is the whole of each text the app sends it, at the
// size it gives itself: the status words in the pill, measured unhinted, and the
// failure banner's title and message within their two lines each.
TEST_F(SurfacesXvfb, thePanelShowsEachTextWhole) {
    for (const char* key : {"connection__status__connecting", "connection__status__reconnecting"}) {
        const QString message = QString::fromStdString(core::localized(key));
        ConnectionStatusPill pill(message);
        uicomponents::testing::measureUnhinted(pill);
        pill.show();
        ASSERT_TRUE(peers::runEventsUntil([&] { return pill.windowHandle() && pill.windowHandle()->isExposed(); }));
        EXPECT_EQ(pill.shownText().toStdString(), message.toStdString()) << key;
        // The words' advance fits between the spinner and the far inset.
        EXPECT_LE(QFontMetricsF(pill.font()).horizontalAdvance(message),
                  pill.width() - ConnectionStatusPill::kHorizontalInset * 2 - ConnectionStatusPill::kSpinnerSide -
                      ConnectionStatusPill::kSpacing)
            << key;
    }
    QtConnectionStatusPanel panel;
    panel.setContent(ConnectionStatusPresentation::failed(), [] {});
    panel.show();
    QApplication::processEvents();
    auto* banner = dynamic_cast<ui::ConnectionFailedBanner*>(panel.content()->shown());
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->width(), ConnectionStatusPanelContent::kBannerWidth);
    const auto whole = [](const QStringList& lines) { return lines.join(QLatin1Char(' ')).toStdString(); };
    EXPECT_EQ(whole(banner->shownHeadline()), ui::KitStrings::connectionFailedTitle().resolved());
    EXPECT_EQ(whole(banner->shownMessage()), ui::KitStrings::connectionErrorMessage().resolved());
    panel.close();
}

// A panel of the character window's size over it while the model shows the
// overlay; gone once the scene is ready.
TEST_F(SurfacesXvfb, theLoadingOverlayCoversTheCharacterWindowWhileLoading) {
    auto character = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    character->setAutoFillBackground(true);
    QPalette palette = character->palette();
    palette.setColor(QPalette::Window, kBackdrop);
    character->setPalette(palette);
    character->setGeometry(100, 50, 400, 400);
    auto window = windowsystem::QtManagedWindow::make(character.get());
    character->show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return character->windowHandle() && character->windowHandle()->isExposed(); }));

    auto model = std::make_shared<CharacterLoadingModel>();
    QtCharacterLoadingHost host(model, window);
    EXPECT_FALSE(host.isShown());
    model->setArt(core::CharacterArt{"asset-ivy", std::nullopt});
    model->setLoadPhase(sdk::CharacterLoadPhase::downloading("asset-ivy", 0.4F));
    ASSERT_TRUE(host.isShown());
    ASSERT_TRUE(peers::runEventsUntil([&] { return host.panel()->isVisible(); }));
    EXPECT_EQ(host.panel()->geometry(), character->geometry());
    ASSERT_NE(host.overlay(), nullptr);
    const QImage shot = grabScreen(character->geometry(), "loading-overlay.png");
    // The ring and its placeholder avatar in the middle, not the backdrop.
    EXPECT_NE(QColor(shot.pixel(200, 200)), QColor(kBackdrop).toRgb());
    EXPECT_GT(brightPixels(shot, QRect(100, 100, 200, 200), 60), 200) << "the ring and the avatar";

    const auto first = host.overlay();
    model->beginTransition();
    EXPECT_NE(host.overlay(), first) << "a new transition replaces the overlay";

    // Hidden, the panel gives its X window back, and with it the buffer of
    // the character window's size behind it.
    const auto panelId = static_cast<windowsystem::WindowId>(host.panel()->winId());
    const auto x = windowsystem::X11Display::open(peers::XvfbServer::shared().display());
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(x->exists(panelId));
    model->setLoadPhase(sdk::CharacterLoadPhase::ready("asset-ivy"));
    EXPECT_FALSE(host.isShown());
    EXPECT_TRUE(peers::runEventsUntil([&] { return !x->exists(panelId); }));
    ASSERT_EQ(host.panel(), nullptr);

    // The next load shows it again over the character, its ring drawn.
    model->beginTransition();
    model->setLoadPhase(sdk::CharacterLoadPhase::downloading("asset-ivy", 0.2F));
    ASSERT_TRUE(host.isShown());
    ASSERT_TRUE(peers::runEventsUntil([&] { return host.panel() && host.panel()->isVisible(); }));
    EXPECT_EQ(host.panel()->geometry(), character->geometry());
    EXPECT_TRUE(peers::runEventsUntil([&] {
        return brightPixels(grabScreen(character->geometry(), "loading-overlay-again.png"), QRect(100, 100, 200, 200), 60) > 200;
    }));
}

// The tray icon is the avatar at 22 points, twice the pixels; without a
// picture the application's icon: the violet disc with the lime moon.
TEST_F(SurfacesXvfb, theTrayIconIsTheApplicationsIconAtTwiceItsPointsWithoutAPicture) {
    const QImage icon = QtStatusItem::renderAvatar(std::nullopt).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(icon.size(), QSize(44, 44));
    EXPECT_EQ(icon.devicePixelRatio(), 2.0);
    EXPECT_EQ(qAlpha(icon.pixel(1, 1)), 0) << "round: the corners are clear";
    const QColor disc(icon.pixel(10, 30));
    EXPECT_EQ(disc.alpha(), 255);
    EXPECT_GT(disc.blue(), 200) << "violet";
    EXPECT_LT(disc.green(), 80);
    const QColor moon(icon.pixel(14, 22));
    EXPECT_GT(moon.green(), 200) << "lime";
    EXPECT_GT(moon.red(), 150);
    // A character whose picture is not loaded shows the same icon, not a placeholder.
    EXPECT_EQ(QtStatusItem::renderAvatar(std::string("https://avatars.invalid/ivy.png")).convertToFormat(QImage::Format_ARGB32),
              icon);
    if (const char* folder = std::getenv("WINDOW_WIDGETS_OUTPUT")) {
        QDir().mkpath(folder);
        icon.scaled(176, 176).save(QString(folder) + "/tray-icon.png");
    }
}

// The diary scene through the registry: one window, 800 x 600 over the deep
// background, its content made again at each new binding and dropped on close.
TEST_F(SurfacesXvfb, theDiarySceneRebuildsItsContentForEachBinding) {
    auto defaults = platform::makeInMemoryUserDefaults();
    auto store = std::make_shared<core::CharacterStore>(core::Assets{}, defaults);
    auto main = ui::MainCoordinator::make({.credentials = {"token", "user-ada", std::nullopt}, .characterStore = store});
    core::AnimationCharacter ivy;
    ivy.id = "ivy";
    ivy.title = "Ivy";
    ivy.assetId = "asset-ivy";
    store->setCharacters({ivy});
    store->setSelectedCharacter(ivy);
    int storesMade = 0;
    auto surface = std::make_shared<CharacterDiarySurface>(SessionDiary{
        .makeDiaryStore = [&](ui::MainCoordinator&, const core::AnimationCharacter& character) {
            ++storesMade;
            return std::make_shared<DiaryFeatureStore>(characterdiary::DiaryFeature::State({character.id, character.title}));
        }});
    auto service = std::make_shared<UnlinkedService>();
    auto compose = [&](const core::AnimationCharacter& character) {
        core::MainViewModel::Dependencies dependencies;
        dependencies.telegramConnectionViewModel = std::make_shared<core::TelegramConnectionViewModel>(
            character, service, core::TelegramConnectionAnalytics(analytics::AnalyticsInteractionSource::settings));
        return ui::ConversationComposition{core::MainViewModel::make(character, std::move(dependencies)), nullptr};
    };
    int screensMade = 0;
    QPointer<QWidget> lastScreen;
    DiaryScreenActions lastActions;
    auto windows = std::make_shared<AppWindows>();
    windows->declare(std::string(AppWindowID::diary),
                     diaryScene("Diary", surface, [&](const CharacterDiarySurface::Presentation& presentation, DiaryScreenActions actions) {
                         ++screensMade;
                         lastActions = std::move(actions);
                         auto* label = new QLabel(QString::fromStdString(presentation.character.title));
                         label->setAlignment(Qt::AlignCenter);
                         label->setStyleSheet("color: white; font-size: 40px;");
                         lastScreen = label;
                         return label;
                     }));

    windows->open(AppWindowID::diary);
    auto* shown = static_cast<QtAppWindow*>(windows->window(AppWindowID::diary));
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(peers::runEventsUntil([&] { return shown->widget()->windowHandle() && shown->widget()->windowHandle()->isExposed(); }));
    EXPECT_EQ(shown->widget()->size(), QSize(800, 600));
    EXPECT_EQ(shown->widget()->windowTitle(), "Diary");
    EXPECT_EQ(screensMade, 0) << "nothing bound: the background only";
    QImage shot = grabScreen(QRect(shown->widget()->mapToGlobal(QPoint()), QSize(800, 600)), "diary-empty.png");
    EXPECT_EQ(QColor(shot.pixel(400, 300)), ui::qColor(ui::Color::Background::deep).toRgb());

    surface->bind(compose(ivy), main);
    ASSERT_TRUE(peers::runEventsUntil([&] { return screensMade == 1; }));
    surface->bind(compose(ivy), main);
    QApplication::processEvents();
    EXPECT_EQ(screensMade, 1) << "the same binding keeps its screen";
    shot = grabScreen(QRect(shown->widget()->mapToGlobal(QPoint()), QSize(800, 600)), "diary-bound.png");
    EXPECT_GT(brightPixels(shot, QRect(300, 250, 200, 100), 200), 50) << "the content's text";

    windows->open(AppWindowID::diary);
    EXPECT_EQ(windows->window(AppWindowID::diary), shown) << "opened again: the same window, raised";

    ASSERT_TRUE(peers::runEventsUntil([&] { return service->refreshes == 1; })) << "the screen follows the messenger link";
    lastActions.onTelegram();
    ASSERT_TRUE(peers::runEventsUntil([&] { return service->connects.size() == 1; })) << "without a link it starts linking";

    surface->unbind();
    ASSERT_TRUE(peers::runEventsUntil([&] { return !lastScreen || !lastScreen->isVisible(); }));
    EXPECT_EQ(screensMade, 1) << "unbound: the background only";
    windows->dismiss(AppWindowID::diary);
    ASSERT_TRUE(peers::runEventsUntil([&] { return !windows->isOpen(AppWindowID::diary); }));
    EXPECT_EQ(storesMade, 1);
    windows->open(AppWindowID::diary);
    surface->bind(compose(ivy), main);
    ASSERT_TRUE(peers::runEventsUntil([&] { return screensMade == 2; })) << "opened again: a fresh store";
    EXPECT_EQ(storesMade, 2);
    windows->dismiss(AppWindowID::diary);
    ASSERT_TRUE(peers::runEventsUntil([&] { return !windows->isOpen(AppWindowID::diary); }));
    service->states->finish();
}

}  // namespace
}  // namespace lumora::windowmanagement

namespace lumora::windowmanagement {
namespace {

// The tray item over StatusNotifierItem, against a stand-in watcher on a
// private session bus: it registers, offers the 44-pixel avatar, and an
// activation from the tray is a press.
TEST(StatusItemTray, theItemRegistersWithTheWatcherShowsTheAvatarAndAnActivationIsAPress) {
    peers::PrivateBus session(peers::PrivateBus::Kind::session);
    if (!session.skipReason().empty()) GTEST_SKIP() << session.skipReason();
    peers::StatusNotifierWatcher watcher;
    int presses = 0;
    const auto kit = QtStatusItem::kit();
    auto item = kit.makeItem([&] { ++presses; });
    ASSERT_NE(item, nullptr) << "a registered host is a tray";
    ASSERT_TRUE(peers::runEventsUntil([&] { return watcher.ask("items") == "items 1"; }, 10s));
    const QString icon = watcher.ask("icon");
    EXPECT_TRUE(icon.startsWith("icon 44x44 ")) << icon.toStdString();
    EXPECT_GT(icon.section(' ', 2, 2).toInt(), 44 * 44 / 2) << "the placeholder disc, clear only at the corners";
    EXPECT_TRUE(watcher.ask("menu").startsWith("menu ")) << "no menu of its own until the application sets one";
    EXPECT_EQ(watcher.ask("activate"), "ok");
    ASSERT_TRUE(peers::runEventsUntil([&] { return presses == 1; }, 10s));
    EXPECT_EQ(item->buttonFrame(), std::nullopt) << "the tray does not say where the item is";
}

// The sharing sign as the tray reads the icon: the red dot only while the
// screen is shared, gone once sharing stops.
TEST(StatusItemTray, theSharingDotIsOnTheIconOnlyWhileTheScreenIsShared) {
    peers::PrivateBus session(peers::PrivateBus::Kind::session);
    if (!session.skipReason().empty()) GTEST_SKIP() << session.skipReason();
    peers::StatusNotifierWatcher watcher;
    auto item = QtStatusItem::kit().makeItem([] {});
    ASSERT_TRUE(peers::runEventsUntil([&] { return watcher.ask("items") == "items 1"; }, 10s));
    using Status = core::ScreenCaptureStatus;
    struct Case {
        ConversationSigns signs;
        bool red;
    };
    const Case cases[] = {
        {{Status::on, false}, true}, {{Status::activating, false}, false}, {{Status::off, true}, false},
        {{Status::on, true}, true},  {{Status::off, false}, false},
    };
    for (const auto& c : cases) {
        item->showSigns(c.signs);
        const auto text = conversationSignsText(c.signs);
        QString icon;
        EXPECT_TRUE(peers::runEventsUntil([&] {
            icon = watcher.ask("icon");
            return (icon.section(' ', 3, 3).toInt() > 0) == c.red;
        }, 10s)) << "\"" << text << "\": " << icon.toStdString();
    }
}

// A panel that restarts: the item registers with the new watcher.
TEST(StatusItemTray, theItemRegistersAgainWithAWatcherThatComesBack) {
    peers::PrivateBus session(peers::PrivateBus::Kind::session);
    if (!session.skipReason().empty()) GTEST_SKIP() << session.skipReason();
    auto watcher = std::make_unique<peers::StatusNotifierWatcher>();
    auto item = QtStatusItem::kit().makeItem([] {});
    ASSERT_TRUE(peers::runEventsUntil([&] { return watcher->ask("items") == "items 1"; }, 10s));
    watcher.reset();
    watcher = std::make_unique<peers::StatusNotifierWatcher>();
    EXPECT_TRUE(peers::runEventsUntil([&] { return watcher->ask("items") == "items 1"; }, 10s));
}

}  // namespace
}  // namespace lumora::windowmanagement


namespace lumora::windowmanagement {
namespace {

// The surfaces' panels together over a real character window under openbox:
// the loading overlay's panel and the connection status panel (in the
// bottom overlay stack) stack above the character window and follow it when
// it moves, keeping their places against it.
TEST(WindowSurfacesOpenbox, thePanelsStackAboveTheCharacterWindowAndFollowItsMoves) {
    peers::WindowManagerPeer manager(peers::XvfbServer::shared().display());
    const auto x = windowsystem::X11Display::open(peers::XvfbServer::shared().display());
    ASSERT_NE(x, nullptr);
    auto characterWidget = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    characterWidget->setAutoFillBackground(true);
    auto character = windowsystem::QtManagedWindow::make(characterWidget.get());
    character->setLevel(windowsystem::windowlevel::floating);
    character->setFrame({200, 200, 400, 400});
    character->orderInBelowOthers();
    ASSERT_TRUE(peers::runEventsUntil([&] { return characterWidget->windowHandle() && characterWidget->windowHandle()->isExposed(); }));

    auto model = std::make_shared<CharacterLoadingModel>();
    QtCharacterLoadingHost loading(model, character);
    model->setArt(core::CharacterArt{"asset-ivy", std::nullopt});
    QtConnectionStatusPanel status;
    status.setContent(ConnectionStatusPresentation::progress("Connecting…"), [] {});
    BottomOverlayStack stack;
    stack.add(status.window(), &status, -1, character);
    status.show();
    ASSERT_TRUE(peers::runEventsUntil([&] {
        return loading.panel()->windowHandle() && loading.panel()->windowHandle()->isExposed() &&
               status.widget()->windowHandle() && status.widget()->windowHandle()->isExposed();
    }));
    windowsystem::QtManagedWindow::restackAll();
    peers::runEventsUntil([] { return false; }, 300ms);

    const auto id = [](QWidget* widget) { return static_cast<windowsystem::WindowId>(widget->winId()); };
    const auto order = x->clientListStacking();
    const auto position = [&](QWidget* widget) { return std::ranges::find(order, id(widget)) - order.begin(); };
    ASSERT_LT(position(characterWidget.get()), static_cast<long>(order.size()));
    EXPECT_GT(position(loading.panel()), position(characterWidget.get())) << "the overlay lies over the character";
    EXPECT_GT(position(status.widget()), position(characterWidget.get())) << "the status lies over the character";
    // The status is a notification and the loading overlay a utility, neither in the taskbar.
    for (auto [widget, type] : {std::pair<QWidget*, const char*>{status.widget(), "_NET_WM_WINDOW_TYPE_NOTIFICATION"},
                                {loading.panel(), "_NET_WM_WINDOW_TYPE_UTILITY"}}) {
        const auto types = x->windowTypes(id(widget));
        ASSERT_FALSE(types.empty()) << type;
        EXPECT_EQ(types.front(), type);
        const auto states = x->windowStates(id(widget));
        EXPECT_NE(std::ranges::find(states, "_NET_WM_STATE_SKIP_TASKBAR"), states.end()) << type;
    }

    const auto expectPlaces = [&](const windowsystem::Rect& frame) {
        EXPECT_TRUE(peers::runEventsUntil([&] {
            const auto overlay = windowsystem::QtManagedWindow::forWidget(loading.panel())->frame();
            const auto pill = status.window()->frame();
            return overlay == frame && pill.y == frame.y + 16 &&
                   std::abs(pill.x + pill.width / 2 - (frame.x + frame.width / 2)) < 1;
        }, 5s)) << "at " << frame.x << "," << frame.y;
    };
    expectPlaces(character->frame());
    character->setFrame({260, 150, 400, 400});
    expectPlaces(character->frame());

    stack.removeAll();
    status.close();
}

}  // namespace
}  // namespace lumora::windowmanagement
