#pragma once

// The character window's own way in and out of full screen: an overlay with
// the round toggle button in the bottom-trailing corner (drawn by the
// widgets, FullscreenOverlay) and Escape, which leaves a full-screen mode
// while the window is in native full screen. Every request goes to the
// view-mode surface. The frameless window has no zoom button to take over.
// Main thread only.

#include <functional>
#include <memory>

#include "WindowManagement/AppSurface.h"
#include "WindowManagement/WindowEvents.h"

namespace lumora::windowmanagement {

class ViewModeSurface;

// The overlay laid over the character window; it reads the view-mode
// surface itself and calls `toggle` when its button is pressed.
class FullscreenOverlay {
public:
    virtual ~FullscreenOverlay() = default;
    virtual void remove() = 0;
};
using FullscreenOverlayFactory = std::function<std::unique_ptr<FullscreenOverlay>(
    const std::shared_ptr<ViewModeSurface>& viewMode, const std::shared_ptr<windowsystem::ManagedWindow>& window,
    std::function<void()> toggle)>;

class FullscreenToggleSurface final : public AppSurface, public std::enable_shared_from_this<FullscreenToggleSurface> {
public:
    // No overlay without a factory (a process without a display).
    FullscreenToggleSurface(std::shared_ptr<WindowEventMonitors> monitors, FullscreenOverlayFactory makeOverlay);
    ~FullscreenToggleSurface() override;

    // Installing happens at the coordinator's start, after every surface started.
    void stop() override { uninstall(); }

    void install(const std::shared_ptr<windowsystem::ManagedWindow>& window);
    void uninstall();
    // The button's action: scene full screen from anything else, scene from it.
    void toggle();
    // True to swallow the key: Escape left a full-screen mode.
    bool handleKeyDown(const LocalEvent& event);

    bool hasOverlay() const noexcept { return overlay_ != nullptr; }
    bool hasEscapeMonitor() const noexcept { return escMonitor_ != nullptr; }

private:
    void installEscapeMonitor();
    void removeEscapeMonitor();

    std::shared_ptr<WindowEventMonitors> monitors_;
    FullscreenOverlayFactory makeOverlay_;
    std::weak_ptr<windowsystem::ManagedWindow> window_;
    std::unique_ptr<FullscreenOverlay> overlay_;
    WindowEventMonitors::Token escMonitor_;
    std::shared_ptr<void> fullScreenObserver_;
};

}  // namespace lumora::windowmanagement
