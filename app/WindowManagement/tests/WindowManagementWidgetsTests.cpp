#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include "UIComponents/testing/TickerTestClock.h"
#include "UIComponents/widgets/ImageBlur.h"
#include "UIComponents/widgets/WindowFade.h"
#include "EventMonitor/EventMonitor.h"
#include "WindowManagement/PanelDismissMonitor.h"
#include "WindowManagement/widgets/AppWindowsWidgets.h"
#include "WindowManagement/widgets/CornerHandleView.h"
#include "WindowManagement/widgets/FullscreenToggleButton.h"
#include "WindowManagement/widgets/Panels.h"
#include "WindowManagement/widgets/QtWindowEventMonitors.h"
#include "WindowManagement/tests/WidgetsXvfbSupport.h"
#include "WindowSystem/SizeHints.h"
#include "UIComponents/widgets/QtManagedWindow.h"
#include "WindowSystem/WindowLevels.h"
#include "WindowSystem/X11Display.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/WindowManagerPeer.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::windowmanagement {
namespace {

using namespace std::chrono_literals;
using uicomponents::testing::advanceTicker;
using uicomponents::testing::tickerTestClock;
using windowsystem::QtManagedWindow;

using namespace xvfbsupport;

struct WidgetsXvfb : ::testing::Test {
    static void SetUpTestSuite() { tickerTestClock(); }
};

// An app window opens centred in the work area of the pointer's screen but
// never beyond the area's left edge or top: one larger than the area starts
// there, one that fits keeps room above it for the window manager's title
// bar, as far as the area leaves room.
TEST_F(WidgetsXvfb, appWindowsOpenCentredInTheWorkAreaAndNeverBeyondItsTopLeft) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    const int middleX = area.x() + (area.width() - 200) / 2;
    struct Row {
        const char* name;
        QSize size;
        QPoint expected;
    };
    const Row rows[] = {
        {"smaller than the area", QSize(200, 100), QPoint(middleX, area.y() + (area.height() - 100) / 2)},
        {"wider than the area", QSize(area.width() + 300, 100), QPoint(area.x(), area.y() + (area.height() - 100) / 2)},
        {"taller than the area", QSize(200, area.height() + 300), QPoint(middleX, area.y())},
        {"ten pixels lower than the area", QSize(200, area.height() - 10), QPoint(middleX, area.y() + 10)},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(centredPosition(row.size, screen->geometry().center()), row.expected) << row.name;
    }
}

TEST_F(WidgetsXvfb, eachHandleDrawsAWhiteQuarterCircleOnTheSideOfItsCorner) {
    const auto under = backdrop({0, 0, 300, 100});
    std::vector<std::unique_ptr<QtResizeHandle>> handles;
    int x = 10;
    for (const ResizeCorner corner : allResizeCorners()) {
        auto handle = std::make_unique<QtResizeHandle>(corner, ResizeHandle::Events{});
        handle->panelWidget()->move(x, 20);
        // Placed again through its managed window, as the resize surface
        // places the handles: the grip keeps its shape.
        handle->panel()->setFrame(handle->panel()->frame());
        handle->panel()->setAlpha(1);
        handle->panelWidget()->raise();
        // Active and under the pointer: the grip at full strength.
        handle->setActive(true);
        QEnterEvent enter(QPointF(30, 30), QPointF(30, 30), QPointF(30, 30));
        QApplication::sendEvent(handle->view(), &enter);
        x += 70;
        handles.push_back(std::move(handle));
    }
    advanceTicker(100ms);
    advanceTicker(100ms);
    for (const auto& handle : handles) {
        EXPECT_NEAR(handle->view()->gripOpacity(), 1.0, 1e-9);
        EXPECT_EQ(handle->view()->cursor().shape(), handle->view()->corner() == ResizeCorner::topLeft ||
                                                            handle->view()->corner() == ResizeCorner::bottomRight
                                                        ? Qt::SizeFDiagCursor
                                                        : Qt::SizeBDiagCursor);
    }
    ASSERT_TRUE(peers::runEventsUntil([&] {
        for (const auto& handle : handles)
            if (!handle->panelWidget()->windowHandle()->isExposed()) return false;
        return true;
    }));
    const QImage shot = grabScreen({0, 0, 300, 100}, "corner-handles.png");

    // Per corner: the arc's middle (45 degrees into its quarter, 20 points
    // from the centre) is light; the opposite quarter shows the backdrop.
    const int d = 14;  // 20 / sqrt(2)
    struct Probe {
        QPoint onArc;
        QPoint opposite;
    };
    const Probe probes[] = {
        {{30 - d, 30 - d}, {30 + d, 30 + d}},  // topLeft
        {{30 + d, 30 - d}, {30 - d, 30 + d}},  // topRight
        {{30 - d, 30 + d}, {30 + d, 30 - d}},  // bottomLeft
        {{30 + d, 30 + d}, {30 - d, 30 - d}},  // bottomRight
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const QPoint origin(10 + 70 * int(i), 20);
        EXPECT_GT(brightness(shot.pixel(origin + probes[i].onArc)), 200) << "corner " << i;
        EXPECT_TRUE(isBackdrop(shot.pixel(origin + probes[i].opposite))) << "corner " << i;
        EXPECT_TRUE(isBackdrop(shot.pixel(origin + QPoint(30, 30)))) << "corner " << i;  // the centre stays clear
    }
}

// A compositing manager that starts after the handle was made (a client
// taking its selection is one to the watch) lifts the grip's mask and brings
// the shadow; one that stops masks the grip again, so no clear part of the
// panel is drawn black.
TEST_F(WidgetsXvfb, aHandleFollowsACompositingManagerThatStartsOrStops) {
    if (uicomponents::windowAlphaShows()) GTEST_SKIP() << "a compositor shows alpha on this server";
    peers::TestDesktop desktop(peers::XvfbServer::shared().display());
    QtResizeHandle handle(ResizeCorner::topLeft, ResizeHandle::Events{});
    // The live X window: Qt builds it anew as the handle takes its level.
    const auto id = [&] { return static_cast<std::uint32_t>(handle.panelWidget()->windowHandle()->winId()); };
    const QPoint onArc(16, 16), centre(30, 30);
    const auto masked = [&] {
        desktop.sync();
        return !handle.panelWidget()->mask().isEmpty() && !handle.view()->shadowed() &&
               desktop.drawsAt(id(), onArc.x(), onArc.y()) && !desktop.drawsAt(id(), centre.x(), centre.y());
    };
    const auto whole = [&] {
        desktop.sync();
        return handle.panelWidget()->mask().isEmpty() && handle.view()->shadowed() &&
               desktop.drawsAt(id(), centre.x(), centre.y());
    };
    ASSERT_TRUE(peers::runEventsUntil(masked)) << "made without a compositor";

    desktop.claimSelection("_NET_WM_CM_S0");
    EXPECT_TRUE(peers::runEventsUntil(whole)) << "a compositing manager started";
    // Resting (alpha 0) it stays mapped while alpha shows, and is taken
    // away when alpha cannot show.
    handle.panel()->setAlpha(0);
    EXPECT_TRUE(handle.panelWidget()->isVisible());
    desktop.releaseSelection("_NET_WM_CM_S0");
    EXPECT_TRUE(peers::runEventsUntil([&] { return masked() && !handle.panelWidget()->isVisible(); }))
        << "the compositing manager stopped";
    desktop.claimSelection("_NET_WM_CM_S0");
    EXPECT_TRUE(peers::runEventsUntil([&] { return whole() && handle.panelWidget()->isVisible(); })) << "one started again";
    handle.panel()->setAlpha(1);
    desktop.releaseSelection("_NET_WM_CM_S0");
    EXPECT_TRUE(peers::runEventsUntil([&] { return masked() && handle.panelWidget()->isVisible(); }));
}

TEST_F(WidgetsXvfb, theToggleShowsInTheSceneModesWithItsSymbol) {
    const auto under = backdrop({0, 0, 200, 60});
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    panel.setGeometry(10, 10, 36, 36);
    panel.setMask(QRegion(0, 0, 36, 36, QRegion::Ellipse));
    int presses = 0;
    auto* button = new FullscreenToggleButton([&] { ++presses; }, &panel);
    panel.show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return panel.windowHandle()->isExposed(); }));

    struct Case {
        ViewMode mode;
        bool pointerInWindow;
        double opacity;
    };
    const Case cases[] = {
        {ViewMode::transparent, true, 0}, {ViewMode::scene, false, 0},          {ViewMode::scene, true, 0.3},
        {ViewMode::holographic, true, 0}, {ViewMode::sceneFullscreen, false, 0.3},
    };
    for (const auto& c : cases) {
        button->follow(c.mode, c.pointerInWindow);
        advanceTicker(100ms);
        advanceTicker(150ms);
        EXPECT_NEAR(button->opacity(), c.opacity, 1e-9) << rawValue(c.mode);
        EXPECT_EQ(button->testAttribute(Qt::WA_TransparentForMouseEvents), c.opacity == 0) << rawValue(c.mode);
    }
    EXPECT_EQ(button->look().symbol, "arrow.down.right.and.arrow.up.left");
    EXPECT_EQ(button->tooltipText(), QStringLiteral("Exit full screen"));
    button->follow(ViewMode::scene, true);
    EXPECT_EQ(button->tooltipText(), QStringLiteral("Full screen"));

    // Fully opaque for the picture, as under the pointer.
    button->follow(ViewMode::scene, true);
    advanceTicker(300ms);
    QEnterEvent enter(QPointF(18, 18), QPointF(18, 18), QPointF(28, 28));
    QApplication::sendEvent(button, &enter);
    advanceTicker(100ms);
    advanceTicker(150ms);
    EXPECT_NEAR(button->opacity(), 1.0, 1e-9);
    const QImage shot = grabScreen({0, 0, 60, 60}, "fullscreen-toggle.png");
    EXPECT_TRUE(isBackdrop(shot.pixel(11, 11)));  // outside the circle
    // The glass (without a compositor its translucency lies over black).
    const QRgb glass = shot.pixel(10 + 18, 10 + 4);
    EXPECT_FALSE(isBackdrop(glass));
    EXPECT_GT(brightness(glass), 60);
    // The symbol's strokes are darker than the glass, about its middle, and
    // only there: the glass's rim is plain.
    int dark = 0;
    for (int y = 10 + 11; y < 10 + 25; ++y)
        for (int x = 10 + 11; x < 10 + 25; ++x) dark += brightness(shot.pixel(x, y)) < brightness(glass) - 40;
    EXPECT_GT(dark, 15);
    EXPECT_GE(brightness(shot.pixel(10 + 18, 10 + 32)), brightness(glass) - 10);
}

TEST_F(WidgetsXvfb, panelsTakeFocusOnlyWhenKeyableAndFitTheirContent) {
    KeyablePanel keyable;
    EXPECT_FALSE(keyable.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    auto overlay = overlaypanel::make(false, QRect(40, 40, 10, 10));
    EXPECT_TRUE(overlay.widget->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(overlay.widget->geometry(), QRect(40, 40, 10, 10));
    EXPECT_FALSE(overlay.window->hasShadow());

    struct Sized final : QWidget {
        QSize sizeHint() const override { return {200, 40}; }
    };
    overlaypanel::setContent(new Sized, overlay.widget.get());
    EXPECT_EQ(overlay.widget->size(), QSize(200, 40));
}

// A closed window's shadows are not kept: one asked again is blurred again.
TEST_F(WidgetsXvfb, aClosedAppWindowOrPanelTakesTheCachedShadowsWithIt) {
    const std::function<void()> closes[] = {
        [] { QtAppWindow(std::make_unique<QWidget>()); },
        [] { KeyablePanel(); },
    };
    for (const auto& close : closes) {
        // Its own shape, not one the row before left cached.
        const QString shape = QStringLiteral("closing %1").arg(&close - closes);
        int drawn = 0;
        const auto draw = [&](QPainter& painter) {
            ++drawn;
            painter.fillRect(QRectF(0, 0, 12, 12), Qt::black);
        };
        uicomponents::cachedShadow(shape, QSizeF(12, 12), 2, 1, draw);
        uicomponents::cachedShadow(shape, QSizeF(12, 12), 2, 1, draw);
        ASSERT_EQ(drawn, 1);
        close();
        uicomponents::cachedShadow(shape, QSizeF(12, 12), 2, 1, draw);
        EXPECT_EQ(drawn, 2);
    }
}

TEST_F(WidgetsXvfb, localMonitorsSeeOurWindowsEventsFirstAndMayConsumeThem) {
    struct Keys final : QWidget {
        void keyPressEvent(QKeyEvent*) override { ++received; }
        int received = 0;
    };
    Keys widget;
    widget.setWindowTitle("excluded");
    const auto window = QtManagedWindow::make(&widget);
    widget.show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return widget.windowHandle()->isExposed(); }));
    QtWindowEventMonitors monitors;
    std::vector<LocalEvent> seen;
    const auto token = monitors.addLocalMonitor([&](const LocalEvent& event) {
        seen.push_back(event);
        return event.isEscape;
    });

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(widget.windowHandle(), &escape);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(widget.windowHandle(), &other);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].isEscape);
    EXPECT_EQ(seen[0].window, window);
    EXPECT_EQ(seen[0].windowTitle, "excluded");
    EXPECT_FALSE(seen[1].isEscape);
    EXPECT_FALSE(seen[1].isContextMenuKey);
    EXPECT_EQ(widget.received, 1);  // Escape was consumed

    // The keys that ask for a context menu, and ones that only look like them.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool menu;
    } keys[] = {{Qt::Key_Menu, Qt::NoModifier, true},
                {Qt::Key_F10, Qt::ShiftModifier, true},
                {Qt::Key_F10, Qt::NoModifier, false},
                {Qt::Key_F10, Qt::ShiftModifier | Qt::ControlModifier, false}};
    for (const auto& each : keys) {
        QKeyEvent key(QEvent::KeyPress, each.key, each.modifiers);
        QApplication::sendEvent(widget.windowHandle(), &key);
        EXPECT_EQ(seen.back().isContextMenuKey, each.menu) << each.key << " " << each.modifiers.toInt();
    }
    seen.resize(2);

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), widget.mapToGlobal(QPointF(5, 5)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(widget.windowHandle(), &press);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].kind, LocalEvent::Kind::rightMouseDown);
}

// A window of ours that counts the presses it receives.
struct Counting final : QWidget {
    Counting() : QWidget(nullptr, Qt::FramelessWindowHint) {}
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    int presses = 0;
};

TEST_F(WidgetsXvfb, aMonitoredPanelClosesOnClicksOutsideItAndOnEscape) {
    const double desktopHeight = peers::XvfbServer::shared().height();
    peers::TestDesktop desktop(peers::XvfbServer::shared().display());
    // Another application's window, and ours: the character window under the panel.
    const auto other = desktop.createWindow(400, 20, 100, 100, std::string("another application"));
    desktop.fillWindow(other, 0x336633);
    Counting characterWidget;
    const auto character = QtManagedWindow::make(&characterWidget);
    character->setFrame({20, desktopHeight - 220, 200, 200});
    character->setLevel(windowsystem::windowlevel::floating);
    Counting panelWidget;
    const auto panel = QtManagedWindow::make(&panelWidget);
    panel->setFrame({250, desktopHeight - 120, 100, 100});
    panel->setLevel(windowsystem::windowlevel::panel);
    character->orderInBelowOthers();
    panel->orderInBelowOthers();
    ASSERT_TRUE(peers::runEventsUntil([&] {
        return characterWidget.windowHandle()->isExposed() && panelWidget.windowHandle()->isExposed();
    }));

    const auto monitors = std::make_shared<QtWindowEventMonitors>();
    std::vector<windowsystem::Point> askedAt;
    bool keepPoint = false;
    int dismissals = 0;
    const auto monitor = std::make_shared<PanelDismissMonitor>(
        monitors, panel, [] { return std::vector<std::shared_ptr<windowsystem::ManagedWindow>>{}; },
        [&](windowsystem::Point point) {
            askedAt.push_back(point);
            return keepPoint;
        },
        [&] { ++dismissals; });
    monitor->start();
    ASSERT_TRUE(monitor->hasGlobalMonitor());
    // Every press outside our windows, whatever the panel's monitor decides.
    int outside = 0;
    const auto witness = monitors->addGlobalMonitor([&](windowsystem::Point) { ++outside; });
    // Every press at all, heard after the monitors above: once it is heard,
    // they have had theirs, with the pointer still where it was pressed.
    int heard = 0;
    const auto presses = eventmonitor::sharedEventMonitor()->watchButtonPresses([&](std::uint32_t) { ++heard; });
    const auto click = [&](int x, int y) {
        const int before = heard;
        desktop.movePointer(x, y);
        desktop.pressButton(1);
        desktop.releaseButton(1);
        desktop.sync();
        ASSERT_TRUE(peers::runEventsUntil([&] { return heard == before + 1; }, 5s));
    };

    // In the panel: nothing; in the other application: closed, at the pointer's place.
    click(300, 70);
    ASSERT_TRUE(peers::runEventsUntil([&] { return panelWidget.presses == 1; }, 5s));
    EXPECT_EQ(dismissals, 0);
    click(450, 70);
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(outside, 1);
    ASSERT_EQ(askedAt.size(), 1u);
    EXPECT_EQ(askedAt[0], (windowsystem::Point{450, desktopHeight - 70}));

    // On the bare desktop, with the owner keeping that point: asked, not closed.
    keepPoint = true;
    click(600, 300);
    EXPECT_EQ(askedAt.size(), 2u);
    EXPECT_EQ(dismissals, 1);

    // In the character window, below the panel: closed, and the window still gets the click.
    click(100, 100);
    ASSERT_TRUE(peers::runEventsUntil([&] { return dismissals == 2 && characterWidget.presses == 1; }, 5s));
    EXPECT_EQ(outside, 2);  // the desktop's only

    // Stopped: neither clicks nor Escape close it.
    monitor->stop();
    click(450, 70);
    EXPECT_EQ(outside, 3);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(panelWidget.windowHandle(), &escape);
    EXPECT_EQ(dismissals, 2);
    desktop.destroyWindow(other);
}

TEST_F(WidgetsXvfb, theManagedWindowSpeaksBottomLeftFramesAndCarriesItsChildren) {
    const double desktopHeight = peers::XvfbServer::shared().height();
    QWidget parentWidget(nullptr, Qt::FramelessWindowHint);
    QWidget childWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    const auto parent = QtManagedWindow::make(&parentWidget);
    const auto child = QtManagedWindow::make(&childWidget);
    parent->setFrame({100, 200, 300, 400});
    EXPECT_EQ(parentWidget.geometry(), QRect(100, int(desktopHeight) - 600, 300, 400));
    EXPECT_EQ(parent->frame(), (windowsystem::Rect{100, 200, 300, 400}));
    EXPECT_EQ(parent->screenFrame(), (windowsystem::Rect{0, 0, double(peers::XvfbServer::shared().width()), desktopHeight}));
    EXPECT_EQ(QtManagedWindow::forWidget(&parentWidget), parent);

    int resizes = 0;
    const auto token = parent->observeResize([&] { ++resizes; });
    child->setFrame({110, 210, 20, 20});
    parent->addChild(child);
    parent->orderInBelowOthers();
    child->orderInBelowOthers();
    ASSERT_TRUE(peers::runEventsUntil([&] { return parentWidget.windowHandle()->isExposed(); }));
    parent->setFrame({150, 180, 300, 400});  // a move: the child follows by the same distance
    QApplication::processEvents();
    EXPECT_EQ(child->frame(), (windowsystem::Rect{160, 190, 20, 20}));
    EXPECT_EQ(resizes, 0);
    parent->setFrame({150, 180, 310, 400});
    EXPECT_EQ(resizes, 1);

    // No window manager: a full-screen request ends after the 2-s wait, logged.
    std::vector<windowsystem::FullScreenTransition> seen;
    const auto watch = parent->observeFullScreen([&](windowsystem::FullScreenTransition t) { seen.push_back(t); });
    parent->setFullScreen(true);
    EXPECT_EQ(seen, (std::vector{windowsystem::FullScreenTransition::willEnter}));
    ASSERT_TRUE(peers::runEventsUntil([&] { return seen.size() == 2; }, 4s));
    EXPECT_EQ(seen.back(), windowsystem::FullScreenTransition::didEnter);
    EXPECT_TRUE(parent->isFullScreen());
}

}  // namespace
}  // namespace lumora::windowmanagement

namespace lumora::windowmanagement {
namespace {

using namespace std::chrono_literals;
using windowsystem::QtManagedWindow;
namespace level = windowsystem::windowlevel;

struct Stacked {
    std::unique_ptr<QWidget> widget;
    std::shared_ptr<QtManagedWindow> window;
};

TEST(WindowLevelsOpenbox, eachLevelGetsItsStackingFromTheWindowManagerAndOurOrder) {
    peers::WindowManagerPeer manager(peers::XvfbServer::shared().display());
    const auto x = windowsystem::X11Display::open(peers::XvfbServer::shared().display());
    ASSERT_NE(x, nullptr);
    struct Row {
        int level;
        bool takesInput;
        bool above;
        bool overrideRedirect;
    };
    // Made in this order, so the restack has to sort them.
    const Row rows[] = {
        {level::status, true, true, false},      {level::normal, true, false, false},
        {level::popUpMenu, true, true, false},   {level::floating, true, true, false},
        {level::panel, true, true, false},       {level::popUpMenu, false, false, true},
        {level::screenSaver, true, false, true},
    };
    std::vector<Stacked> made;
    int x0 = 20;
    for (const auto& row : rows) {
        auto widget = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        auto window = QtManagedWindow::make(widget.get());
        window->setFrame({double(x0), 300, 60, 60});
        window->setIgnoresMouseEvents(!row.takesInput);
        window->setLevel(row.level);
        window->orderInBelowOthers();
        made.push_back({std::move(widget), window});
        x0 += 70;
    }
    ASSERT_TRUE(peers::runEventsUntil([&] {
        for (const auto& each : made)
            if (!each.widget->windowHandle()->isExposed()) return false;
        return true;
    }));
    QtManagedWindow::restackAll();
    peers::runEventsUntil([] { return false; }, 300ms);

    for (std::size_t i = 0; i < made.size(); ++i) {
        const auto id = static_cast<windowsystem::WindowId>(made[i].widget->winId());
        const auto states = x->windowStates(id);
        const bool above = std::ranges::find(states, "_NET_WM_STATE_ABOVE") != states.end();
        EXPECT_EQ(above, rows[i].above) << "level " << rows[i].level;
        EXPECT_EQ(x->isOverrideRedirect(id), rows[i].overrideRedirect) << "level " << rows[i].level;
    }
    // Among the managed ones: lower levels below higher ones, bottom to top.
    std::vector<int> levels;
    for (const auto id : x->clientListStacking()) {
        for (std::size_t i = 0; i < made.size(); ++i)
            if (static_cast<windowsystem::WindowId>(made[i].widget->winId()) == id) levels.push_back(rows[i].level);
    }
    EXPECT_EQ(levels, (std::vector<int>{level::normal, level::floating, level::panel, level::status, level::popUpMenu}));

    // A floating panel's collection: on every desktop (openbox answers with
    // the desktop alone, not the sticky state).
    made[3].window->setCollectionBehavior(windowsystem::collectionbehavior::canJoinAllSpaces |
                                          windowsystem::collectionbehavior::fullScreenAuxiliary);
    const auto stickyId = static_cast<windowsystem::WindowId>(made[3].widget->winId());
    EXPECT_TRUE(peers::runEventsUntil([&] { return x->desktop(stickyId) == windowsystem::allDesktops; }, 5s));
}

// What a taskbar lists: the managed windows without _NET_WM_STATE_SKIP_TASKBAR.
TEST(WindowLevelsOpenbox, onlyTheWindowsAPersonSwitchesToAreListedAndTheOthersSayWhatTheyAre) {
    peers::WindowManagerPeer manager(peers::XvfbServer::shared().display());
    const auto x = windowsystem::X11Display::open(peers::XvfbServer::shared().display());
    ASSERT_NE(x, nullptr);
    QtManagedWindow::installShellHints();
    QWidget titled;
    titled.setWindowTitle(QStringLiteral("Settings"));
    titled.setGeometry(40, 40, 200, 120);
    KeyablePanel keyable;
    keyable.setGeometry(260, 40, 120, 60);
    auto overlay = overlaypanel::make(false, {400, 40, 120, 60});
    auto toast = overlaypanel::make(false, {540, 40, 120, 60});
    toast.window->setRole(windowsystem::WindowRole::notification);
    QWidget menu(nullptr, Qt::Popup);
    menu.setGeometry(40, 200, 100, 80);
    QWidget hint(nullptr, Qt::ToolTip);
    hint.setGeometry(160, 200, 80, 24);
    struct Row {
        QWidget* widget;
        bool listed;
        const char* type;  // the first of _NET_WM_WINDOW_TYPE; empty: none of ours
    };
    const Row rows[] = {
        {&titled, true, ""},
        {&keyable, false, "_NET_WM_WINDOW_TYPE_UTILITY"},
        {overlay.widget.get(), false, "_NET_WM_WINDOW_TYPE_UTILITY"},
        {toast.widget.get(), false, "_NET_WM_WINDOW_TYPE_NOTIFICATION"},
        {&menu, false, "_NET_WM_WINDOW_TYPE_POPUP_MENU"},
        {&hint, false, "_NET_WM_WINDOW_TYPE_TOOLTIP"},
    };
    for (const auto& row : rows) row.widget->show();
    ASSERT_TRUE(peers::runEventsUntil([&] {
        for (const auto& row : rows)
            if (!row.widget->windowHandle() || !row.widget->windowHandle()->isExposed()) return false;
        return true;
    }));
    const auto id = [](QWidget* widget) { return static_cast<windowsystem::WindowId>(widget->windowHandle()->winId()); };
    const auto has = [](const std::vector<std::string>& names, const char* name) {
        return std::ranges::find(names, name) != names.end();
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        const auto states = x->windowStates(id(row.widget));
        const auto types = x->windowTypes(id(row.widget));
        if (!x->isOverrideRedirect(id(row.widget))) {
            EXPECT_EQ(has(states, "_NET_WM_STATE_SKIP_TASKBAR"), !row.listed);
            EXPECT_EQ(has(states, "_NET_WM_STATE_SKIP_PAGER"), !row.listed);
        }
        if (*row.type) {
            ASSERT_FALSE(types.empty());
            EXPECT_EQ(types.front(), row.type);
        } else {
            EXPECT_TRUE(types.empty() || types.front() == "_NET_WM_WINDOW_TYPE_NORMAL");
        }
    }
    // The taskbar's view: one entry, the titled window.
    const auto listed = [&] {
        std::vector<windowsystem::WindowId> found;
        for (const auto each : x->clientListStacking()) {
            for (const auto& row : rows) {
                if (id(row.widget) == each && !has(x->windowStates(each), "_NET_WM_STATE_SKIP_TASKBAR")) found.push_back(each);
            }
        }
        return found;
    };
    EXPECT_EQ(listed(), std::vector<windowsystem::WindowId>{id(&titled)});

    // A role given to a shown window reaches the window manager at once, and
    // the next showing keeps it.
    auto managed = QtManagedWindow::make(&titled);
    managed->setRole(windowsystem::WindowRole::utility);
    EXPECT_TRUE(peers::runEventsUntil([&] { return listed().empty(); }, 5s));
    managed->setRole(windowsystem::WindowRole::switchable);
    EXPECT_TRUE(peers::runEventsUntil([&] { return listed().size() == 1; }, 5s));
    toast.widget->hide();
    toast.widget->show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return toast.widget->windowHandle()->isExposed(); }));
    EXPECT_TRUE(peers::runEventsUntil([&] { return has(x->windowStates(id(toast.widget.get())), "_NET_WM_STATE_SKIP_TASKBAR"); }, 5s));
    EXPECT_EQ(x->windowTypes(id(toast.widget.get())).front(), "_NET_WM_WINDOW_TYPE_NOTIFICATION");
}

// One managed window of ours, shown under openbox, whose full-screen notices are kept.
struct ShownOnOpenbox : ::testing::Test {
    void SetUp() override {
        window->setFrame({100, 100, 200, 300});
        window->orderInBelowOthers();
        ASSERT_TRUE(peers::runEventsUntil([&] { return widget.windowHandle()->isExposed(); }));
    }

    peers::WindowManagerPeer manager{peers::XvfbServer::shared().display()};
    QWidget widget{nullptr, Qt::FramelessWindowHint};
    const std::shared_ptr<QtManagedWindow> window = QtManagedWindow::make(&widget);
    std::vector<windowsystem::FullScreenTransition> seen;
    const std::shared_ptr<void> watch =
        window->observeFullScreen([this](windowsystem::FullScreenTransition t) { seen.push_back(t); });
};

TEST_F(ShownOnOpenbox, theWindowManagerConfirmsFullScreenWithTheWholeScreen) {
    const auto started = std::chrono::steady_clock::now();
    window->setFullScreen(true);
    ASSERT_TRUE(peers::runEventsUntil([&] { return seen.size() == 2; }, 4s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(QtManagedWindow::kFullScreenTimeoutMs));
    EXPECT_EQ(seen, (std::vector{windowsystem::FullScreenTransition::willEnter, windowsystem::FullScreenTransition::didEnter}));
    ASSERT_TRUE(peers::runEventsUntil([&] { return window->frame() == window->screenFrame(); }, 4s));

    window->setFullScreen(false);
    ASSERT_TRUE(peers::runEventsUntil([&] { return seen.size() == 4; }, 4s));
    EXPECT_EQ(seen.back(), windowsystem::FullScreenTransition::didExit);
    EXPECT_FALSE(window->isFullScreen());
}


// The view modes fade the window out before full screen; without a
// compositor that unmaps it. The window manager still confirms the request
// in time, and the full-screen window takes the keyboard (so Escape reaches it).
TEST_F(ShownOnOpenbox, aWindowFadedOutWithoutACompositorIsConfirmedFullScreenAndTakesTheKeyboard) {
    if (uicomponents::windowAlphaShows()) GTEST_SKIP() << "a compositor shows alpha on this server";
    bool faded = false;
    window->fade(0, 0, 0.05, [&] { faded = true; });
    ASSERT_TRUE(peers::runEventsUntil([&] { return faded && !widget.isVisible(); }, 4s)) << "unmapped at alpha 0";
    const auto started = std::chrono::steady_clock::now();
    window->setFullScreen(true);
    ASSERT_TRUE(peers::runEventsUntil([&] { return seen.size() == 2; }, 4s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(QtManagedWindow::kFullScreenTimeoutMs))
        << "the window manager answered, no time-out";
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_TRUE(peers::runEventsUntil([&] { return window->frame() == window->screenFrame(); }, 4s)) << "the whole screen";
    EXPECT_TRUE(peers::runEventsUntil([&] { return QApplication::activeWindow() == &widget; }, 4s)) << "it holds the keyboard";
    window->setFullScreen(false);
    ASSERT_TRUE(peers::runEventsUntil([&] { return seen.size() == 4; }, 4s));
}

// Leaving full screen the view modes fade the window out first too: mapped
// again to be asked, it must not be taken on in the full screen it was
// withdrawn in. It comes back in the frame it had, and stays so.
TEST_F(ShownOnOpenbox, aWindowFadedOutWithoutACompositorLeavesFullScreenForItsEarlierFrame) {
    if (uicomponents::windowAlphaShows()) GTEST_SKIP() << "a compositor shows alpha on this server";
    const auto before = window->frame();
    window->setFullScreen(true);
    ASSERT_TRUE(peers::runEventsUntil([&] { return seen.size() == 2 && window->frame() == window->screenFrame(); }, 4s));
    bool faded = false;
    window->fade(0, 0, 0.05, [&] { faded = true; });
    ASSERT_TRUE(peers::runEventsUntil([&] { return faded && !widget.isVisible(); }, 4s)) << "unmapped at alpha 0";
    window->setFullScreen(false);
    ASSERT_TRUE(peers::runEventsUntil([&] { return seen.size() == 4; }, 4s));
    EXPECT_EQ(seen.back(), windowsystem::FullScreenTransition::didExit);
    // Faded in again, as the view modes do once it has left (at alpha 0 it is
    // unmapped again whenever its order is applied).
    window->fade(1, 0, 0.05, {});
    const auto x = windowsystem::X11Display::open(peers::XvfbServer::shared().display());
    ASSERT_TRUE(x);
    const auto id = static_cast<windowsystem::WindowId>(widget.winId());
    const auto settled = [&] {
        const auto states = x->windowStates(id);
        return widget.isVisible() && window->frame() == before &&
               std::ranges::find(states, "_NET_WM_STATE_FULLSCREEN") == states.end();
    };
    const auto seenNow = [&] {
        const auto frame = window->frame();
        const auto states = x->windowStates(id);
        return std::string(widget.isVisible() ? "shown" : "hidden") + " at " + std::to_string(int(frame.x)) + "," +
               std::to_string(int(frame.y)) + " " + std::to_string(int(frame.width)) + "x" + std::to_string(int(frame.height)) +
               (std::ranges::find(states, "_NET_WM_STATE_FULLSCREEN") != states.end() ? ", full screen" : "");
    };
    EXPECT_TRUE(peers::runEventsUntil(settled, 10s)) << "back in its frame, not full screen: " << seenNow();
    // The window manager's word on the window mapped again comes after ours.
    peers::runEventsUntil([] { return false; }, 500ms);
    EXPECT_TRUE(settled()) << "taken on full screen again: " << seenNow();
    EXPECT_FALSE(window->isFullScreen());
}

// A window kept out of the taskbar (the character in its floating modes) is a
// utility to the window manager, and openbox makes no utility full screen: the
// request holds only for as long as it is full screen, shown or faded out (as
// the view modes fade it out before each change). Leaving, it is back in the
// frame it had before, though the window manager took it on again meanwhile.
TEST(FullScreenOpenbox, aUtilityWindowIsConfirmedFullScreenAndIsAUtilityAgainAfter) {
    peers::WindowManagerPeer manager{peers::XvfbServer::shared().display()};
    const auto x = windowsystem::X11Display::open(peers::XvfbServer::shared().display());
    ASSERT_TRUE(x);
    for (const bool fadedOut : {false, true}) {
        SCOPED_TRACE(fadedOut ? "faded out" : "shown");
        QWidget widget{nullptr, Qt::FramelessWindowHint};
        const auto window = QtManagedWindow::make(&widget);
        std::vector<windowsystem::FullScreenTransition> seen;
        const auto watch = window->observeFullScreen([&](windowsystem::FullScreenTransition t) { seen.push_back(t); });
        window->setRole(windowsystem::WindowRole::utility);
        window->setFrame({100, 100, 200, 300});
        window->orderInBelowOthers();
        ASSERT_TRUE(peers::runEventsUntil([&] { return widget.windowHandle()->isExposed(); }));
        const auto id = static_cast<windowsystem::WindowId>(widget.winId());
        ASSERT_FALSE(x->windowTypes(id).empty());
        ASSERT_EQ(x->windowTypes(id).front(), "_NET_WM_WINDOW_TYPE_UTILITY");
        const auto fadeOut = [&] {
            if (!fadedOut) return;
            bool faded = false;
            window->fade(0, 0, 0.05, [&] { faded = true; });
            ASSERT_TRUE(peers::runEventsUntil([&] { return faded; }, 4s));
        };
        fadeOut();
        window->setFullScreen(true);
        ASSERT_TRUE(peers::runEventsUntil([&] { return seen.size() == 2; }, 4s));
        EXPECT_TRUE(peers::runEventsUntil(
            [&] {
                const auto states = x->windowStates(id);
                return std::ranges::find(states, "_NET_WM_STATE_FULLSCREEN") != states.end();
            },
            4s))
            << "the window manager took the request";
        EXPECT_TRUE(peers::runEventsUntil([&] { return window->frame() == window->screenFrame(); }, 4s)) << "the whole screen";
        const auto states = x->windowStates(id);
        EXPECT_NE(std::ranges::find(states, "_NET_WM_STATE_SKIP_TASKBAR"), states.end()) << "still out of the taskbar";

        fadeOut();
        window->setFullScreen(false);
        ASSERT_TRUE(peers::runEventsUntil([&] { return seen.size() == 4; }, 4s));
        EXPECT_EQ(seen.back(), windowsystem::FullScreenTransition::didExit);
        EXPECT_EQ(window->frame(), (windowsystem::Rect{100, 100, 200, 300})) << "told at once, as it leaves";
        EXPECT_TRUE(peers::runEventsUntil(
            [&] {
                const auto types = x->windowTypes(id);
                return !types.empty() && types.front() == "_NET_WM_WINDOW_TYPE_UTILITY";
            },
            4s));
        // Where the server has it, once the window manager's moves are done.
        peers::TestDesktop server(peers::XvfbServer::shared().display());
        const int desktopHeight = peers::XvfbServer::shared().height();
        EXPECT_TRUE(peers::runEventsUntil(
            [&] {
                const auto at = server.rootPosition(window->nativeId());
                return at && *at == std::pair{100, desktopHeight - 400} && window->frame() == (windowsystem::Rect{100, 100, 200, 300});
            },
            4s))
            << "at " << widget.geometry().x() << "," << widget.geometry().y();
    }
}

TEST(WindowLevelsOpenbox, aPressOnTheFrameResizesThroughTheWindowManagerWithinTheSizeHints) {
    peers::WindowManagerPeer manager(peers::XvfbServer::shared().display());
    peers::TestDesktop desktop(peers::XvfbServer::shared().display());
    const auto x = windowsystem::X11Display::open(peers::XvfbServer::shared().display());
    const double desktopHeight = peers::XvfbServer::shared().height();
    QWidget widget(nullptr, Qt::FramelessWindowHint);
    const auto window = QtManagedWindow::make(&widget);
    // A pip window: ratio 200:300, at least 200 x 300.
    window->setResizable(true);
    window->setContentAspectRatio(windowsystem::Size{200, 300});
    window->setContentMinimumSize(windowsystem::Size{200, 300});
    window->setFrame({100, desktopHeight - 400, 200, 300});
    window->orderInBelowOthers();
    ASSERT_TRUE(peers::runEventsUntil([&] { return widget.windowHandle()->isExposed(); }));
    const auto id = static_cast<windowsystem::WindowId>(widget.winId());
    ASSERT_TRUE(peers::runEventsUntil([&] {
        const auto hints = x->sizeHints(id);
        return hints && (hints->flags & windowsystem::sizehintflag::aspect);
    }));
    const auto hints = *x->sizeHints(id);
    EXPECT_EQ((std::array{hints.minWidth, hints.minHeight, hints.aspectWidth, hints.aspectHeight}),
              (std::array{200, 300, 200, 300}));

    std::vector<bool> liveWhileResized;
    int ends = 0;
    const auto resized = window->observeResize([&] { liveWhileResized.push_back(window->isInLiveResize()); });
    const auto ended = window->observeLiveResizeEnd([&] { ++ends; });
    // The right edge, 60 pixels further right.
    const QRect start = widget.geometry();
    desktop.movePointer(start.right() - 1, start.center().y());
    desktop.pressButton(1);
    desktop.sync();
    ASSERT_TRUE(peers::runEventsUntil([&] { return window->isInLiveResize(); }, 5s));
    for (int step = 1; step <= 6; ++step) {
        desktop.movePointer(start.right() - 1 + 10 * step, start.center().y());
        peers::runEventsUntil([] { return false; }, 30ms);
    }
    ASSERT_TRUE(peers::runEventsUntil([&] { return widget.width() >= 250; }, 5s));
    EXPECT_EQ(ends, 0);
    desktop.releaseButton(1);
    desktop.sync();
    ASSERT_TRUE(peers::runEventsUntil([&] { return ends == 1; }, 5s));
    EXPECT_FALSE(window->isInLiveResize());
    ASSERT_FALSE(liveWhileResized.empty());
    EXPECT_TRUE(std::ranges::all_of(liveWhileResized, [](bool live) { return live; }));
    // The window manager kept the ratio and the left edge.
    peers::runEventsUntil([] { return false; }, 200ms);
    EXPECT_NEAR(double(widget.width()) / widget.height(), 200.0 / 300.0, 0.01);
    EXPECT_EQ(widget.geometry().left(), start.left());

    // A press inside is the window's own; one on the frame of a window that
    // is not resizable too, and its size is fixed for the window manager.
    desktop.movePointer(start.center().x(), start.center().y());
    desktop.pressButton(1);
    desktop.releaseButton(1);
    desktop.sync();
    window->setResizable(false);
    window->setContentAspectRatio(std::nullopt);
    ASSERT_TRUE(peers::runEventsUntil([&] {
        const auto fixed = x->sizeHints(id);
        return fixed && (fixed->flags & windowsystem::sizehintflag::maximum) && fixed->maxWidth == widget.width();
    }));
    desktop.movePointer(widget.geometry().right() - 1, start.center().y());
    desktop.pressButton(1);
    desktop.sync();
    peers::runEventsUntil([] { return false; }, 200ms);
    EXPECT_FALSE(window->isInLiveResize());
    desktop.releaseButton(1);
    desktop.sync();
    EXPECT_EQ(ends, 1);
}

TEST_F(ShownOnOpenbox, theScreensaverLevelCoversTheScreenWithoutNativeFullScreen) {
    const auto x = windowsystem::X11Display::open(peers::XvfbServer::shared().display());
    // A change of level may give the widget a new X window: ask for it each time.
    const auto hasState = [&](const char* state) {
        const auto states = x->windowStates(window->nativeId());
        return std::ranges::find(states, state) != states.end();
    };

    window->setLevel(windowsystem::windowlevel::screensaverMode);
    window->setFrame(*window->screenFrame());
    ASSERT_TRUE(peers::runEventsUntil([&] { return hasState("_NET_WM_STATE_FULLSCREEN"); }, 5s));
    EXPECT_TRUE(hasState("_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(window->isCoveringPanels());
    ASSERT_TRUE(peers::runEventsUntil([&] { return window->frame() == window->screenFrame(); }, 5s));
    peers::runEventsUntil([] { return false; }, 200ms);
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_TRUE(seen.empty());

    // Back to a floating window: the state goes, and still no full-screen notice.
    window->setLevel(windowsystem::windowlevel::floating);
    window->setFrame({100, 100, 200, 300});
    ASSERT_TRUE(peers::runEventsUntil([&] { return !hasState("_NET_WM_STATE_FULLSCREEN"); }, 5s));
    ASSERT_TRUE(peers::runEventsUntil([&] { return window->frame() == (windowsystem::Rect{100, 100, 200, 300}); }, 5s));
    peers::runEventsUntil([] { return false; }, 200ms);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(window->isFullScreen());
}

TEST_F(ShownOnOpenbox, aFullScreenTheWindowManagerMakesOnItsOwnIsReportedLikeOurs) {
    // Another client asks, as a desktop's full-screen command would.
    const auto other = windowsystem::X11Display::open(peers::XvfbServer::shared().display());
    const auto id = window->nativeId();
    using T = windowsystem::FullScreenTransition;

    ASSERT_TRUE(other->requestWindowState(id, true, "_NET_WM_STATE_FULLSCREEN"));
    ASSERT_TRUE(peers::runEventsUntil([&] { return seen.size() == 2; }, 5s));
    EXPECT_EQ(seen, (std::vector{T::willEnter, T::didEnter}));
    EXPECT_TRUE(window->isFullScreen());
    // Even a window that is not resizable fills the screen.
    ASSERT_TRUE(peers::runEventsUntil([&] { return window->frame() == window->screenFrame(); }, 5s));

    ASSERT_TRUE(other->requestWindowState(id, false, "_NET_WM_STATE_FULLSCREEN"));
    ASSERT_TRUE(peers::runEventsUntil([&] { return seen.size() == 4; }, 5s));
    EXPECT_EQ(seen, (std::vector{T::willEnter, T::didEnter, T::willExit, T::didExit}));
    EXPECT_FALSE(window->isFullScreen());
}

}  // namespace
}  // namespace lumora::windowmanagement
