#pragma once

// The side menu's presentation, apart from its drawing: a binding opens the
// menu next to its control; a chosen row, a click outside it (here or in
// another application), the binding turning false or the control going away
// close it with a 0.1 s fade, after which the binding reads false. States:
// closed (no panel), open (panel and click monitors), closing (fading; the
// presenter already holds neither panel nor monitors).
//
// The panel is behind `SideMenuPanelHost`; the widgets library drives a real
// one. A menu asked for while its control is in no window opens when the
// control is shown in one (no retry on every turn of the main loop).
// Main thread only; the fade-out sleeps on the given clock.

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "UIComponents/Binding.h"
#include "UIComponents/DismissPopover.h"
#include "UIComponents/MonitorToken.h"

namespace lumora::ui {

inline constexpr concurrencykit::Clock::Duration kSideMenuFadeIn = std::chrono::milliseconds(140);
inline constexpr concurrencykit::Clock::Duration kSideMenuFadeOut = std::chrono::milliseconds(100);

class SideMenuPanelHost {
public:
    virtual ~SideMenuPanelHost() = default;
    // The control still exists and is in a window.
    virtual bool anchorPlaced() = 0;
    // Calls `placed` once, the next time the control is shown in a window.
    virtual void whenAnchorPlaced(std::function<void()> placed) = 0;
    // Builds the rows (their environment carrying `dismiss`), sizes and places
    // the panel beside the control, adds it above the control's window, makes
    // it the key window and fades it in.
    virtual void openPanel(uicomponents::DismissPopoverAction dismiss) = 0;
    // The rows again, in the open panel, which keeps its size and place.
    virtual void refreshContent(uicomponents::DismissPopoverAction dismiss) = 0;
    virtual void fadeOutPanel(concurrencykit::Clock::Duration fade) = 0;
    // The oldest fading panel out of its parent window and ordered out.
    virtual void closePanel() = 0;
    // Presses of any button: `local` hears this application's with whether
    // they landed in the panel, `global` other applications'.
    virtual std::array<uicomponents::MonitorToken, 2> monitorClicks(std::function<void(bool inPanel)> local,
                                                                    std::function<void()> global) = 0;
};

class SideMenuPresenter final : public std::enable_shared_from_this<SideMenuPresenter> {
public:
    enum class State { closed, open, closing };
    struct Options {
        std::shared_ptr<concurrencykit::Executor> executor;  // mainExecutor() when null
        std::shared_ptr<concurrencykit::Clock> clock;        // the system clock when null
    };

    static std::shared_ptr<SideMenuPresenter> make(std::shared_ptr<SideMenuPanelHost> host,
                                                   uicomponents::Binding<bool> isPresented, Options options = {});

    // Reconciles the panel with the binding's value (read by the caller).
    void update(bool isPresented);
    void present();
    // Closes the shown menu, if any, and reports it through the binding.
    void dismiss();
    // The control left the hierarchy.
    void anchorRemoved() { dismiss(); }

    State state() const noexcept;
    bool hasMonitors() const noexcept { return localMonitor_.isHeld() || globalMonitor_.isHeld(); }

private:
    SideMenuPresenter(std::shared_ptr<SideMenuPanelHost> host, uicomponents::Binding<bool> isPresented, Options options);
    uicomponents::DismissPopoverAction dismissAction();
    void installMonitors();
    void removeMonitors();

    std::shared_ptr<SideMenuPanelHost> host_;
    uicomponents::Binding<bool> isPresented_;
    std::shared_ptr<concurrencykit::Executor> executor_;
    std::shared_ptr<concurrencykit::Clock> clock_;
    bool panel_ = false;
    int fading_ = 0;
    bool waitingForWindow_ = false;
    uicomponents::MonitorToken localMonitor_;
    uicomponents::MonitorToken globalMonitor_;
    std::function<void()> onDismiss_;
};

}  // namespace lumora::ui
