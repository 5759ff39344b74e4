// The side-menu surface with its real panel on a private X server, in a
// window coordinator over real parts (in-memory character window, test
// clock): it opens at the click, resting on the view-mode row opens the
// submenu after 80 ms, a choice changes the view mode (which closes the
// menu), a submenu opened on the left keeps the panel's right edge, and
// Escape closes the menu.

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "MainLoop/QtMainExecutor.h"
#include "SideMenu/tests/SideMenuHarness.h"
#include "SideMenu/widgets/QtSideMenuPanel.h"
#include "UIComponents/widgets/ScreenCoordinates.h"
#include "WindowManagement/widgets/QtWindowEventMonitors.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::sidemenu {
namespace {

namespace ck = concurrencykit;
namespace wm = windowmanagement;
using testing::SideMenuHarness;
using Session = SideMenuHarness::Session;
using Source = wm::QuickMenuPresentationSource;

void saveShot(const QImage& shot, const QString& name) {
    if (const QByteArray dir = qgetenv("SIDE_MENU_OUTPUT"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        shot.save(QString::fromLocal8Bit(dir) + "/" + name);
    }
}

// The harness's main executor is a manual one: Qt's events and its jobs both run here.
class SurfaceOnTheDesktop : public ::testing::Test {
protected:
    ~SurfaceOnTheDesktop() override { ck::setMainExecutor(platform::QtMainExecutor::make()); }

    static void adjustKit(SideMenuSurface::Kit& kit) {
        kit.makePanel = qtSideMenuPanels({});
        kit.screens = qtScreens;
    }
    bool pumpUntil(SideMenuHarness& h, const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (true) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            h.main->runUntilIdle();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
        }
    }
    void pump(SideMenuHarness& h, std::chrono::milliseconds time = std::chrono::milliseconds(150)) {
        const auto until = std::chrono::steady_clock::now() + time;
        pumpUntil(h, [&] { return std::chrono::steady_clock::now() >= until; }, time + std::chrono::seconds(1));
    }
    static QtSideMenuPanel* panelOf(SideMenuHarness& h) { return static_cast<QtSideMenuPanel*>(h.sideMenu->popover().panel.get()); }
};

TEST_F(SurfaceOnTheDesktop, OpensAtTheClickAndHoverChoiceAndEscapeDriveIt) {
    SideMenuHarness h(adjustKit);
    auto monitors = std::make_shared<wm::QtWindowEventMonitors>(h.monitor);
    h.sideMenu = SideMenuSurface::make([&] {
        SideMenuSurface::Kit kit;
        adjustKit(kit);
        kit.eventMonitors = monitors;
        kit.alerts = h.alerts;
        kit.clock = h.clock;
        return kit;
    }());
    h.open(Session::active);
    const double desktop = uicomponents::desktopHeight();
    h.sideMenu->presentQuickMenu(Source::characterClick, {300, desktop - 100});
    auto* panel = panelOf(h);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(pumpUntil(h, [&] { return panel->widget()->windowHandle() && panel->widget()->windowHandle()->isExposed(); }));
    // Top-left corner at the click (Qt's top-left coordinates: 100 down).
    EXPECT_EQ(panel->widget()->geometry().topLeft(), QPoint(300, 100));
    EXPECT_TRUE(h.resize->isPresented());

    // Resting on the view-mode row opens the submenu after 80 ms.
    auto* row = panel->view()->viewModeRow();
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(row, &enter);
    h.main->runUntilIdle();  // the delay starts now
    h.advance(std::chrono::milliseconds(79));
    EXPECT_FALSE(h.vm().presentedSubmenu());
    h.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(h.vm().presentedSubmenu());
    EXPECT_EQ(h.vm().presentedSubmenu()->placement, SubmenuPlacement::right);
    ASSERT_TRUE(pumpUntil(h, [&] { return panel->widget()->width() > 300 && panel->view()->submenu()->isVisible(); }));
    pump(h, std::chrono::milliseconds(300));
    saveShot(panel->widget()->screen()->grabWindow(0).toImage(), "surface-submenu.png");
    EXPECT_EQ(panel->widget()->geometry().topLeft(), QPoint(300, 100));  // widening to the right moves nothing
    // A screen reader names each mode as the row shows it.
    QStringList names;
    for (auto* row : panel->view()->submenu()->rows()) names << row->accessibleName();
    EXPECT_EQ(names, (QStringList{"Scene", "Overlay", "Portrait", "Screensaver", "Holographic"}));

    // Choosing Scene changes the view mode, which closes the menu and hides the handles.
    ASSERT_NE(h.viewMode->currentMode(), wm::ViewMode::scene);
    QTest::mouseClick(panel->view()->submenu()->rows()[0], Qt::LeftButton);
    pump(h);
    EXPECT_EQ(h.viewMode->currentMode(), wm::ViewMode::scene);
    EXPECT_FALSE(h.vm().presentedSubmenu());
    EXPECT_FALSE(h.sideMenu->isQuickMenuPresented());
    EXPECT_FALSE(h.resize->isPresented());

    // Opened again (scene mode shows no corner handles), Escape closes it.
    h.sideMenu->presentQuickMenu(Source::characterClick, {300, desktop - 100});
    panel = panelOf(h);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(pumpUntil(h, [&] { return panel->widget()->windowHandle() && panel->widget()->windowHandle()->isExposed(); }));
    // Key events reach the panel's window first, where the application's monitors see them.
    QTest::keyClick(panel->widget()->windowHandle(), Qt::Key_Escape);
    pump(h);
    EXPECT_FALSE(h.sideMenu->isQuickMenuPresented());
    EXPECT_FALSE(h.sideMenu->popover().panel);
    EXPECT_FALSE(h.resize->isPresented());
}

TEST_F(SurfaceOnTheDesktop, ASubmenuOnTheLeftKeepsTheRightEdgeOfTheRealPanel) {
    SideMenuHarness h(adjustKit);
    h.open(Session::active);
    const auto screens = qtScreens();
    ASSERT_FALSE(screens.screens.empty());
    const auto visible = screens.screens.front().visibleFrame;
    h.sideMenu->presentQuickMenu(Source::characterClick, {visible.x + visible.width - 10, visible.y + visible.height - 100});
    auto* panel = panelOf(h);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(pumpUntil(h, [&] { return panel->widget()->windowHandle() && panel->widget()->windowHandle()->isExposed(); }));
    const int right = panel->widget()->geometry().right();
    EXPECT_EQ(right + 1, static_cast<int>(visible.x + visible.width));
    h.sideMenu->presentSubmenu();
    EXPECT_EQ(h.vm().presentedSubmenu()->placement, SubmenuPlacement::left);
    ASSERT_TRUE(pumpUntil(h, [&] { return panel->widget()->width() > 300; }));
    pump(h, std::chrono::milliseconds(300));
    EXPECT_EQ(panel->widget()->geometry().right(), right);
    saveShot(panel->widget()->screen()->grabWindow(0).toImage(), "surface-submenu-left.png");
    h.sideMenu->dismissSubmenu();
    ASSERT_TRUE(pumpUntil(h, [&] { return panel->widget()->width() == 220; }));
    pump(h);
    EXPECT_EQ(panel->widget()->geometry().right(), right);
    EXPECT_FALSE(h.sideMenu->isPinned());
    h.sideMenu->dismissQuickMenu();
    pump(h);
}

}  // namespace
}  // namespace lumora::sidemenu
