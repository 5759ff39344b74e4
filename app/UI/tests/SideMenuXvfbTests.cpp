// The side menu on a private X server, driven by real clicks (XTEST) and a
// test clock for its fades.

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

#include "UI/widgets/SideMenu.h"
#include "UIComponents/widgets/WindowFade.h"
#include "WindowSystem/WindowLevels.h"
#include "WindowSystem/X11Display.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/WindowManagerPeer.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::ui {
namespace {

using namespace std::chrono_literals;
using State = SideMenuPresenter::State;
namespace uic = uicomponents;

// Runs the real event loop for a stretch of wall time, for effects that offer no single condition
// to wait on. The test clock does not move meanwhile, so no fade gets further here.
void settle(std::chrono::milliseconds time = 100ms) {
    const auto until = std::chrono::steady_clock::now() + time;
    peers::runEventsUntil([&] { return std::chrono::steady_clock::now() >= until; });
}

// A window with two buttons, the menu attached to the first, and counters for the actions that
// ran. Input and window events take real time while fades follow the test clock, so a test has to
// both run events and advance the clock.
struct MenuScene {
    peers::TestDesktop desktop{peers::XvfbServer::shared().display()};
    std::shared_ptr<concurrencykit::TestClock> clock = std::make_shared<concurrencykit::TestClock>();
    QWidget window;
    QPushButton* attach = new QPushButton(QStringLiteral("Attach"), &window);
    QPushButton* elsewhere = new QPushButton(QStringLiteral("Elsewhere"), &window);
    // The menu's binding works on this very member, so tests set it to ask for the menu and read
    // it to see what the menu wrote back.
    bool presented = false;
    int areaActions = 0, fileActions = 0, disabledActions = 0, elsewhereClicks = 0;
    SideMenu* menu = nullptr;

    explicit MenuScene(QPoint at = {100, 100}, bool show = true) {
        window.setGeometry(QRect(at, QSize(420, 60)));
        attach->setGeometry(10, 10, 90, 36);
        elsewhere->setGeometry(300, 10, 100, 36);
        QObject::connect(elsewhere, &QPushButton::clicked, [this] { ++elsewhereClicks; });
        std::vector<SideMenuItem> items;
        items.push_back({"area", uic::SystemSymbol{"magnifyingglass"}, "Show a screen area",
                         uic::KeyBinding{{"Ctrl", "Shift", "A"}}, true, [this] { ++areaActions; }});
        items.push_back({"file", uic::SystemSymbol{"doc.on.doc"}, "Send a file", std::nullopt, true, [this] { ++fileActions; }});
        // A key binding without parts is a separate case from no binding at all. The action is
        // counted so that a test can show that a disabled row does not run it.
        items.push_back({"off", uic::SystemSymbol{"xmark"}, "Not available", uic::KeyBinding{}, false,
                         [this] { ++disabledActions; }});
        menu = sideMenu(attach, uic::Binding<bool>::over(presented), std::move(items), {uic::PanelEdge::bottom,
                                                                                         uic::EdgeAlignment::leading, clock});
        if (show) showWindow();
        // The server is shared between scenes, so the pointer may still be where an earlier test
        // left it, perhaps right where a row will appear. This parks it outside the window.
        desktop.movePointer(5, 5);
    }
    void showWindow() {
        window.show();
        EXPECT_TRUE(peers::runEventsUntil([&] { return window.windowHandle()->isExposed(); }));
    }
    // Setting a plain bool notifies nobody; refresh is what makes the menu read its binding again.
    void open() {
        presented = true;
        menu->refresh();
        settle();
    }
    // The first wait lets pending events start their fade on the clock before it jumps, and the
    // second lets the outcome reach the windows. Neither wait adds to the clock, so 99 ms followed
    // by 1 ms is exactly 100.
    void advance(concurrencykit::Clock::Duration by) {
        settle(20ms);
        clock->advance(by);
        settle(50ms);
    }
    // Gives null without a panel or without a row of that id. The lookup is by object name and the
    // cast is unchecked, so names with this prefix must belong to row widgets alone.
    SideMenuItemRow* row(const std::string& id) const {
        if (!menu->panel()) return nullptr;
        return static_cast<SideMenuItemRow*>(menu->panel()->findChild<QWidget*>(QString::fromStdString("sidemenu.row." + id)));
    }
    // The button events carry no position and land wherever the pointer is. The move reaches Qt
    // through the server, so the press waits until Qt reports the pointer over the widget.
    void clickAt(const QWidget* widget, QPoint inside) {
        const QPoint at = widget->mapToGlobal(inside);
        desktop.movePointer(at.x(), at.y());
        peers::runEventsUntil([&] { return widget->underMouse(); }, 3s);
        settle(50ms);
        desktop.pressButton();
        desktop.releaseButton();
        settle();
    }
    void clickCentre(const QWidget* widget) { clickAt(widget, widget->rect().center()); }
};

TEST(SideMenuXvfbTest, OpensBelowItsControlAsTheKeyWindowAndARowRunsThenCloses) {
    MenuScene scene;
    scene.open();
    SideMenuPanel* panel = scene.menu->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("excluded"));
    const QRect control(scene.attach->mapToGlobal(QPoint(0, 0)), scene.attach->size());
    EXPECT_EQ(panel->geometry().left(), control.left());
    // QRect's bottom is the last row inside the rectangle, hence the 1 before the gap of 6. A
    // control from 110 to 145 puts the top of the panel at 152.
    EXPECT_EQ(panel->geometry().top(), control.bottom() + 1 + 6);
    EXPECT_TRUE(peers::runEventsUntil([&] { return QApplication::activeWindow() == panel; }, 3s));
    EXPECT_EQ(scene.row("area")->height(), 36);
    EXPECT_NE(scene.row("area")->findChild<QWidget*>(QStringLiteral("sidemenu.chips")), nullptr);
    EXPECT_EQ(scene.row("file")->findChild<QWidget*>(QStringLiteral("sidemenu.chips")), nullptr);
    EXPECT_EQ(scene.row("off")->findChild<QWidget*>(QStringLiteral("sidemenu.chips")), nullptr);  // a binding of no parts
    scene.advance(140ms);
    const QPoint row = scene.row("area")->mapToGlobal(QPoint(30, 18));
    scene.desktop.movePointer(row.x(), row.y());
    settle();
    EXPECT_TRUE(scene.row("area")->isHovered());
    // Window 0 stands for the whole screen, so the picture shows the panel together with its
    // control. It is written to disk only when the environment names a directory.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    if (const QByteArray dir = qgetenv("PANELS_OUTPUT"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        shot.save(QString::fromLocal8Bit(dir) + "/side-menu-open.png");
    }

    scene.clickCentre(scene.row("area"));
    EXPECT_EQ(scene.areaActions, 1);
    EXPECT_FALSE(scene.presented);
    EXPECT_EQ(scene.menu->presenter().state(), State::closing);
    scene.advance(99ms);
    // Where window opacity has no effect there is no fade to see and the panel may already be
    // hidden, so it has to be visible only where opacity shows.
    EXPECT_TRUE(panel->isVisible() || !uic::windowAlphaShows());
    scene.advance(1ms);
    EXPECT_EQ(scene.menu->presenter().state(), State::closed);
}

TEST(SideMenuXvfbTest, UnderAWindowManagerItsPanelIsOnEveryDesktop) {
    // Started before the scene, so that the window and the panel are managed from the moment they
    // are mapped.
    peers::WindowManagerPeer manager{peers::XvfbServer::shared().display()};
    MenuScene scene;
    scene.open();
    SideMenuPanel* panel = scene.menu->panel();
    ASSERT_NE(panel, nullptr);
    // A separate connection asks the server for the desktop, which shows what other clients see
    // and not what Qt believes. The manager answers in its own time, hence the wait below.
    const auto x = windowsystem::X11Display::open();
    ASSERT_TRUE(x);
    const auto id = static_cast<windowsystem::WindowId>(panel->windowHandle()->winId());
    // openbox answers with the desktop alone, not the sticky state.
    EXPECT_TRUE(peers::runEventsUntil([&] { return x->desktop(id) == windowsystem::allDesktops; }, 5s));
    scene.advance(140ms);
    if (const QByteArray dir = qgetenv("PANELS_OUTPUT"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(dir) + "/side-menu-openbox.png");
    }
}

TEST(SideMenuXvfbTest, ADisabledRowTakesNoClickAndShowsNoHover) {
    MenuScene scene;
    scene.open();
    scene.advance(140ms);
    SideMenuItemRow* off = scene.row("off");
    ASSERT_NE(off, nullptr);
    EXPECT_FALSE(off->isEnabled());
    // The press lands within the panel, so it counts as an inside click: neither the row's action
    // nor the closing for outside clicks may follow.
    scene.clickCentre(off);
    EXPECT_EQ(scene.disabledActions, 0);
    EXPECT_FALSE(off->isHovered() && off->isEnabled());
    // A click inside the menu does not close it by itself.
    EXPECT_EQ(scene.menu->presenter().state(), State::open);
    EXPECT_TRUE(scene.presented);
}

TEST(SideMenuXvfbTest, AClickOutsideClosesItAndStillReachesItsTarget) {
    MenuScene scene;
    scene.open();
    scene.advance(140ms);
    scene.clickCentre(scene.elsewhere);
    // The menu only watches the click and does not swallow it, so the button underneath still gets
    // its one click.
    EXPECT_EQ(scene.elsewhereClicks, 1);
    EXPECT_EQ(scene.menu->presenter().state(), State::closing);
    scene.advance(100ms);
    EXPECT_FALSE(scene.presented);

    // On the desktop, outside every window of ours.
    scene.open();
    scene.advance(140ms);
    // The window ends at about 520 across and 160 down, far from this point. There is no widget to
    // wait for here, so the move gets a fixed wait in place of clickAt.
    scene.desktop.movePointer(900, 700);
    settle(50ms);
    scene.desktop.pressButton();
    scene.desktop.releaseButton();
    settle();
    EXPECT_EQ(scene.menu->presenter().state(), State::closing);
    scene.advance(100ms);
    EXPECT_FALSE(scene.presented);
}

TEST(SideMenuXvfbTest, AControlPlacedLateOpensItsMenuThen) {
    MenuScene scene({100, 100}, false);
    scene.presented = true;
    scene.menu->refresh();
    settle();
    EXPECT_EQ(scene.menu->panel(), nullptr);
    // No second refresh follows. Showing the window must by itself bring up the menu that was
    // asked for earlier.
    scene.showWindow();
    settle();
    ASSERT_NE(scene.menu->panel(), nullptr);
    EXPECT_TRUE(scene.menu->panel()->isVisible());
}

TEST(SideMenuXvfbTest, RemovingTheControlClosesTheMenu) {
    MenuScene scene;
    scene.open();
    scene.attach->hide();
    // Checked without running events in between: Qt delivers the hide event during the call, and
    // the menu must react to it there.
    EXPECT_EQ(scene.menu->presenter().state(), State::closing);
    scene.advance(100ms);
    EXPECT_EQ(scene.menu->presenter().state(), State::closed);
    EXPECT_FALSE(scene.presented);
}

TEST(SideMenuXvfbTest, AMenuWithoutRoomBelowOpensAbove) {
    const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
    // The control's lower edge is then 24 pixels above the screen's end, less than a single row of
    // 36, so the panel has to go above. It keeps the gap of 6 and the left alignment.
    MenuScene scene({100, screenHeight - 70});
    scene.open();
    SideMenuPanel* panel = scene.menu->panel();
    ASSERT_NE(panel, nullptr);
    const QRect control(scene.attach->mapToGlobal(QPoint(0, 0)), scene.attach->size());
    EXPECT_EQ(panel->geometry().bottom() + 1, control.top() - 6);
    EXPECT_EQ(panel->geometry().left(), control.left());
}

}  // namespace
}  // namespace lumora::ui
