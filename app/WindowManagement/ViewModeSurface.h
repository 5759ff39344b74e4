#pragma once

// The owner of the character window's view mode: it applies each mode to the
// window (frame, level, shadow, corners, resizing, full-screen capability),
// tells the renderer the mode's camera and background alpha, moves the
// window into and out of native full screen behind a fade, remembers a
// window size per mode, persists all of it, reports changes to analytics and
// installs the four view-mode hotkeys. Every change of mode goes through
// setMode. Main thread only; observers hear real changes of the observable
// state.

#include <memory>
#include <optional>

#include "Analytics/AnalyticsInteractionSource.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "Core/Analytics/ViewModeAnalytics.h"
#include "WindowManagement/AppSurface.h"
#include "WindowManagement/ViewMode.h"
#include "WindowManagement/WindowStateStore.h"
#include "WindowSystem/ManagedWindow.h"

namespace lumora::windowmanagement {

// A pip request below this stored width gives the small picture-in-picture.
inline constexpr double kLargePipMinimumWidth = 280;
inline constexpr double kViewModeFadeSeconds = 0.15;
inline constexpr double kViewModeFadeInDelaySeconds = 0.2;

class ViewModeSurface final : public AppSurface, public std::enable_shared_from_this<ViewModeSurface> {
public:
    ViewModeSurface() = default;
    ~ViewModeSurface() override;

    // AppSurface
    // Keeps the coordinator weakly and takes the process's analytics provider.
    void attach(const std::shared_ptr<WindowCoordinator>& coordinator) override;
    // Restores the stored mode, sizes and last windowed mode; applies nothing.
    void start() override;
    // Stops observing the window.
    void stop() override;
    void phaseDidChange(const AppPhase& phase) override;

    // Called by the coordinator's start, in this order.
    void applyMode(windowsystem::ManagedWindow& window);
    void observeWindow(const std::shared_ptr<windowsystem::ManagedWindow>& window);
    void installHotkeys();

    void setMode(ViewMode mode, analytics::AnalyticsInteractionSource source);
    // Leaves sceneFullscreen for scene and holographic for the last windowed
    // mode (or scene); true in those two modes, even when the lock drops it.
    bool exitFullscreenIfNeeded(analytics::AnalyticsInteractionSource source);
    // Stores `size` for the current mode and persists.
    void recordWindowSize(windowsystem::Size size);
    // Another window takes the character along: transparent, locked to `frame`.
    void lockCharacterWindow(windowsystem::ManagedWindow& window, const windowsystem::Rect& frame);
    void unlockCharacterWindow(windowsystem::ManagedWindow& window);

    // Observable state.
    ViewMode currentMode() const noexcept { return currentMode_; }
    bool isExternallyLocked() const noexcept { return isExternallyLocked_; }
    const PersistedSizes& perModeSizes() const noexcept { return perModeSizes_; }
    const std::optional<windowsystem::Size>& currentTargetSize() const noexcept { return currentTargetSize_; }
    const std::optional<ViewMode>& lastNonNativeFullscreenMode() const noexcept { return lastNonNativeFullscreenMode_; }
    bool isInFullscreenAnimation() const noexcept { return isInFullscreenAnimation_; }
    bool isFadeManagedFullscreen() const noexcept { return isFadeManagedFullscreen_; }
    bool isLoggedIn() const noexcept { return isLoggedIn_; }
    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) { return observers_.add(std::move(onChange)); }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

    // Tests install a recorder; attach installs the process's provider.
    void setAnalytics(std::shared_ptr<core::ViewModeAnalyticsProtocol> analytics) { analytics_ = std::move(analytics); }

    // The geometry, pure: the frame a windowed mode gets, keeping the
    // current top-left corner inside the visible frame.
    static windowsystem::Rect frameKeepingTopLeft(windowsystem::Size size, const windowsystem::Rect& current,
                                                  const std::optional<windowsystem::Rect>& visibleFrame) noexcept;
    // sPip or pip by the stored pip width; every other mode is itself.
    static ViewMode resolvedMode(ViewMode mode, const PersistedSizes& sizes) noexcept;
    // The frame `mode` gives a window now at `current` on a screen.
    static windowsystem::Rect targetFrame(ViewMode mode, const PersistedSizes& sizes, const windowsystem::Rect& current,
                                          const std::optional<windowsystem::Rect>& screenFrame,
                                          const std::optional<windowsystem::Rect>& visibleFrame) noexcept;

private:
    template <class T>
    void assign(T& field, T value) {
        if (field == value) return;
        field = std::move(value);
        observers_.notify();
    }
    void setCurrentMode(ViewMode mode) { assign(currentMode_, mode); }

    void applyRendererSettings(ViewMode mode);
    void setBackgroundHidden(bool hidden);
    void sendCamera(int index);
    void sendBackgroundAlpha(double alpha);
    void persist();
    void storeSize(windowsystem::Size size, ViewMode mode);
    void applyGeometry(ViewMode mode);
    windowsystem::Rect targetFrame(ViewMode mode, const windowsystem::ManagedWindow& window) const;
    void restoreAfterFullscreen();
    void reconcileFullscreen();
    void resetToTransparent();
    void handleFullScreen(windowsystem::FullScreenTransition transition, windowsystem::ManagedWindow& window);
    void handleResize(windowsystem::ManagedWindow& window);
    void handleLiveResizeEnd(windowsystem::ManagedWindow& window);
    void handleScreenChange();

    ViewMode currentMode_ = ViewMode::transparent;
    bool isExternallyLocked_ = false;
    std::shared_ptr<core::ViewModeAnalyticsProtocol> analytics_;
    PersistedSizes perModeSizes_;
    std::optional<windowsystem::Size> currentTargetSize_;
    std::unique_ptr<WindowStateStore> stateStore_;
    bool hasReceivedPhase_ = false;
    bool isLoggedIn_ = false;
    std::optional<ViewMode> lastNonNativeFullscreenMode_;
    // Where the window stood before a mode that covers its screen; the next
    // windowed mode starts from there instead of the screen's corner.
    std::optional<windowsystem::Rect> standingFrame_;
    bool isInFullscreenAnimation_ = false;
    bool isFadeManagedFullscreen_ = false;
    // Live resize, its end, and the four full-screen transitions.
    std::shared_ptr<void> resizeObserver_;
    std::shared_ptr<void> resizeEndObserver_;
    std::shared_ptr<void> fullScreenObserver_;
    std::shared_ptr<void> screenObserver_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::windowmanagement
