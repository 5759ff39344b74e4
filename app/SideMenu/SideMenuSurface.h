#pragma once

// The window-layer surface that owns the side menu: it makes the side-menu
// view model once, binds it to the active conversation, opens, moves and
// closes the panel beside the character or under the status item, chooses
// the submenu's side and keeps the panel's right edge still while a submenu
// on the left widens it, shows the messenger connect-error alert, and shuts
// the session down on screen lock and sleep. The decisions are here, without
// Qt; the panel (a KeyablePanel hosting SideMenuView) comes from the kit's
// factory, which the widgets library makes. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ConcurrencyKit/Clock.h"
#include "SideMenu/SideMenuViewModel.h"
#include "WindowManagement/AppSurface.h"
#include "WindowManagement/PanelDismissMonitor.h"
#include "WindowManagement/WindowPlacement.h"

namespace lumora::windowsystem {
class ManagedWindow;
}

namespace lumora::sidemenu {

// One open side-menu panel.
class SideMenuPanel {
public:
    virtual ~SideMenuPanel() = default;
    // Sized to its content when made; grows and shrinks with it.
    virtual std::shared_ptr<windowsystem::ManagedWindow> window() const = 0;
    virtual void makeKeyAndOrderFront() = 0;
    // Leaves its parent window and closes for good.
    virtual void close() = 0;
};

using windowmanagement::ScreenList;

// Holds the open panel and its dismiss monitor while the menu is shown.
class PopoverPresenter {
public:
    std::unique_ptr<SideMenuPanel> panel;
    std::shared_ptr<windowmanagement::PanelDismissMonitor> dismissMonitor;
    // The character window while the panel is its child.
    std::weak_ptr<windowsystem::ManagedWindow> parent;
    // Stops the monitor, takes the panel off its parent and closes it; nothing when empty.
    void dismiss();
};

class SideMenuSurface final : public windowmanagement::ConversationBindingSurface,
                              public windowmanagement::QuickMenuPresenting,
                              public windowmanagement::SuspendableSurface,
                              public SideMenuSubmenuPresenting,
                              public std::enable_shared_from_this<SideMenuSurface> {
    struct Private {};

public:
    struct Kit {
        // Makes the panel over the view model; none: the menu never shows.
        std::function<std::unique_ptr<SideMenuPanel>(const std::shared_ptr<SideMenuViewModel>&)> makePanel;
        std::function<ScreenList()> screens;
        std::shared_ptr<windowmanagement::WindowEventMonitors> eventMonitors;
        // The status item's own window, left to its toggle by the dismiss monitor; none on X11.
        std::function<std::shared_ptr<windowsystem::ManagedWindow>()> statusItemWindow;
        // The messenger connect-error alert and the camera access alert.
        std::shared_ptr<SideMenuAlertPresenting> alerts;
        // The view model's options other than the alerts.
        std::function<ui::ScreenRecordingAccess()> makeScreenRecordingAccess;
        // The hover delays and the status-item rule; none: the system clock.
        std::shared_ptr<concurrencykit::Clock> clock;
        // The session's diary badge; none: the menu's diary header follows no status.
        std::function<std::shared_ptr<ui::DiaryStatusModel>(ui::MainCoordinator&)> diaryStatusModel;
    };

    // A status-item click this soon after an outside click closed the menu
    // was that outside click: the item has no window of ours on X11.
    static constexpr double statusItemRepeatSeconds = 0.3;

    static std::shared_ptr<SideMenuSurface> make(Kit kit);
    SideMenuSurface(Private, Kit kit);
    ~SideMenuSurface() override;

    // AppSurface
    void attach(const std::shared_ptr<windowmanagement::WindowCoordinator>& coordinator) override;
    // Closes the panel and forgets the presentation.
    void stop() override;

    // ConversationBindingSurface
    void bind(const ui::ConversationComposition& composition, const std::shared_ptr<ui::MainCoordinator>& main) override;
    void unbind() override;

    // QuickMenuPresenting
    bool isQuickMenuPresented() const override { return presentation_.has_value(); }
    void presentQuickMenu(windowmanagement::QuickMenuPresentationSource source, windowsystem::Point anchor) override;
    void dismissQuickMenu() override;

    // SuspendableSurface: the session's shutdown ends the call; resuming is the coordinator's.
    concurrencykit::Task<> suspend() override;
    concurrencykit::Task<> resume() override;

    // SideMenuSubmenuPresenting
    void presentSubmenu() override;
    void dismissSubmenu() override;

    const std::shared_ptr<SideMenuViewModel>& viewModel() const noexcept { return viewModel_; }
    const PopoverPresenter& popover() const noexcept { return popover_; }
    bool isPinned() const noexcept { return pinnedPanelWidth_.has_value(); }
    std::optional<windowmanagement::QuickMenuPresentationSource> presentationSource() const;

private:
    struct Presentation {
        windowsystem::Point anchor;
        windowmanagement::QuickMenuPresentationSource source;
    };

    windowmanagement::ScreenLayout screenLayout(ScreenList& keep) const;
    windowsystem::Point placedOrigin(windowsystem::Size size);
    void placePanel();
    void makePanel(const std::shared_ptr<windowmanagement::WindowCoordinator>& coordinator);
    void closeFromMonitor();
    void beginSubmenuTransition();
    void startPinning();
    void stopPinning();
    void panelDidResize();
    void watchConnectError(const std::shared_ptr<core::TelegramConnectionViewModel>& telegram);
    void showConnectErrorIfRaised(const std::shared_ptr<core::TelegramConnectionViewModel>& telegram);
    concurrencykit::Clock::Instant now() const;

    Kit kit_;
    std::shared_ptr<SideMenuViewModel> viewModel_;
    std::optional<Presentation> presentation_;
    PopoverPresenter popover_;
    std::int64_t submenuTransitionGen_ = 0;
    std::optional<double> pinnedPanelWidth_;
    std::shared_ptr<void> panelResizeObserver_;
    std::shared_ptr<void> connectErrorWatch_;
    std::optional<concurrencykit::Clock::Instant> lastMonitorDismissal_;
};

}  // namespace lumora::sidemenu
