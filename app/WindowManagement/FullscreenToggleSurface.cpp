/*
 * Ties the toggle button and the Escape key to the view-mode surface. install() lays the overlay
 * over the window and watches its full-screen transitions, which add the key monitor on entry and
 * take it away on exit, so Escape is not intercepted in between. Neither path changes the window
 * directly: both ask the view-mode surface, found through the coordinator, and do nothing when the
 * coordinator is gone.
 */
#include "WindowManagement/FullscreenToggleSurface.h"

#include "ConcurrencyKit/MainThread.h"
#include "WindowManagement/FullscreenToggle.h"
#include "WindowManagement/ViewModeSurface.h"
#include "WindowManagement/WindowCoordinator.h"

namespace lumora::windowmanagement {

using windowsystem::FullScreenTransition;

FullscreenToggleSurface::FullscreenToggleSurface(std::shared_ptr<WindowEventMonitors> monitors,
                                                 FullscreenOverlayFactory makeOverlay)
    : monitors_(std::move(monitors)), makeOverlay_(std::move(makeOverlay)) {
    concurrencykit::assertMainThread();
}

FullscreenToggleSurface::~FullscreenToggleSurface() {
    if (overlay_) overlay_->remove();
}

void FullscreenToggleSurface::install(const std::shared_ptr<windowsystem::ManagedWindow>& window) {
    if (!window) return;
    window_ = window;
    std::weak_ptr<FullscreenToggleSurface> weak = weak_from_this();
    // An overlay from an earlier install() is kept, so moving to another window needs uninstall()
    // first; otherwise the button stays with the old window.
    if (const auto self = coordinator(); self && makeOverlay_ && !overlay_) {
        overlay_ = makeOverlay_(self->requireSurface<ViewModeSurface>(), window, [weak] {
            if (const auto surface = weak.lock()) surface->toggle();
        });
    }
    fullScreenObserver_ = window->observeFullScreen([weak](FullScreenTransition transition) {
        const auto surface = weak.lock();
        if (!surface) return;
        if (transition == FullScreenTransition::didEnter) surface->installEscapeMonitor();
        if (transition == FullScreenTransition::didExit) surface->removeEscapeMonitor();
    });
    // A window that is already full screen has its didEnter behind it, so the monitor is added
    // here instead.
    if (window->isFullScreen()) installEscapeMonitor();
}

void FullscreenToggleSurface::uninstall() {
    if (overlay_) overlay_->remove();
    overlay_.reset();
    // Removed explicitly, because once the observer below is released no didExit will arrive to do
    // it.
    removeEscapeMonitor();
    fullScreenObserver_.reset();
    window_.reset();
}

void FullscreenToggleSurface::toggle() {
    const auto self = coordinator();
    if (!self) return;
    const auto viewMode = self->requireSurface<ViewModeSurface>();
    viewMode->setMode(fullscreentoggle::pressTarget(viewMode->currentMode()),
                      analytics::AnalyticsInteractionSource::contextMenu);
}

void FullscreenToggleSurface::installEscapeMonitor() {
    // Entering can be reported after install() has already added the monitor; the existing one
    // then stays and Escape is handled once.
    if (escMonitor_ || !monitors_) return;
    std::weak_ptr<FullscreenToggleSurface> weak = weak_from_this();
    escMonitor_ = monitors_->addLocalMonitor([weak](const LocalEvent& event) {
        const auto surface = weak.lock();
        // False lets the event go on to its window when the surface no longer exists.
        return surface ? surface->handleKeyDown(event) : false;
    });
}

void FullscreenToggleSurface::removeEscapeMonitor() { escMonitor_.reset(); }

bool FullscreenToggleSurface::handleKeyDown(const LocalEvent& event) {
    if (event.kind != LocalEvent::Kind::keyDown || !event.isEscape) return false;
    const auto self = coordinator();
    if (!self) return false;
    return self->requireSurface<ViewModeSurface>()->exitFullscreenIfNeeded(analytics::AnalyticsInteractionSource::contextMenu);
}

}  // namespace lumora::windowmanagement
