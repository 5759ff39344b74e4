#pragma once

// The side menu's Qt half for the surface: the panel (a KeyablePanel sized to
// its SideMenuView, growing and shrinking with it, taking the arrows and
// Return, its focus shown by a ring, and giving the focus back to the window
// of ours that had it as it closes), the screens as the display reports
// them, and the alerts as message boxes.

#include <QPointer>
#include <QWidget>

#include <memory>

#include "SideMenu/SideMenuAlerts.h"
#include "SideMenu/SideMenuSurface.h"
#include "SideMenu/widgets/SideMenuView.h"

namespace lumora::windowmanagement {
class KeyablePanel;
}

namespace lumora::sidemenu {

class QtSideMenuPanel final : public SideMenuPanel {
public:
    QtSideMenuPanel(const std::shared_ptr<SideMenuViewModel>& viewModel, SideMenuViewKit kit);
    ~QtSideMenuPanel() override;

    std::shared_ptr<windowsystem::ManagedWindow> window() const override;
    void makeKeyAndOrderFront() override;
    void close() override;

    QWidget* widget() const;
    SideMenuView* view() const noexcept { return view_; }

private:
    // The focus back to the window of ours that had it as the menu opened.
    void giveBackFocus();

    std::unique_ptr<windowmanagement::KeyablePanel> panel_;
    SideMenuView* view_ = nullptr;
    QPointer<QWidget> returnTo_;
};

// What the surface's kit takes from the widgets.
std::function<std::unique_ptr<SideMenuPanel>(const std::shared_ptr<SideMenuViewModel>&)> qtSideMenuPanels(SideMenuViewKit kit);
ScreenList qtScreens();

class MessageBoxSideMenuAlerts final : public SideMenuAlertPresenting {
public:
    // `window` may be null or go away: the box then has no parent.
    explicit MessageBoxSideMenuAlerts(QWidget* window = nullptr) : window_(window) {}
    void activateApplication() override;
    int runModal(const SideMenuAlert& alert) override;

private:
    QPointer<QWidget> window_;
};

}  // namespace lumora::sidemenu
