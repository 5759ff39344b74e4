/*
 * Decides from key presses and clicks when a transient panel should close, and tells its owner
 * through onDismiss. The local monitor delivers events that may carry one of the application's
 * windows, the global one only a point, so each has its own handler. This object does not close
 * the panel or stop itself; that is left to the callback.
 */
#include "WindowManagement/PanelDismissMonitor.h"

#include <algorithm>

#include "ConcurrencyKit/MainThread.h"

namespace lumora::windowmanagement {

PanelDismissMonitor::PanelDismissMonitor(std::shared_ptr<WindowEventMonitors> monitors,
                                         std::weak_ptr<windowsystem::ManagedWindow> panel, ExcludedWindows excludedWindows,
                                         std::function<bool(windowsystem::Point)> shouldIgnoreGlobalClick,
                                         std::function<void()> onDismiss)
    : monitors_(std::move(monitors)), panel_(std::move(panel)), onDismiss_(std::move(onDismiss)),
      excludedWindows_(std::move(excludedWindows)), shouldIgnoreGlobalClick_(std::move(shouldIgnoreGlobalClick)) {
    concurrencykit::assertMainThread();
}

void PanelDismissMonitor::start() {
    stop();
    if (!monitors_) return;
    std::weak_ptr<PanelDismissMonitor> weak = weak_from_this();
    localMonitor_ = monitors_->addLocalMonitor([weak](const LocalEvent& event) {
        const auto self = weak.lock();
        return self ? self->handleLocal(event) : false;
    });
    globalMonitor_ = monitors_->addGlobalMonitor([weak](windowsystem::Point location) {
        if (const auto self = weak.lock()) self->handleGlobal(location);
    });
}

void PanelDismissMonitor::stop() {
    localMonitor_.reset();
    globalMonitor_.reset();
}

bool PanelDismissMonitor::handleLocal(const LocalEvent& event) {
    if (event.kind == LocalEvent::Kind::keyDown) {
        if (!event.isEscape) return false;
        if (onDismiss_) onDismiss_();
        return true;
    }
    const auto panel = panel_.lock();
    const bool inside = [&] {
        if (event.window) {
            // Without a callback this is an empty list, so only the title can exclude a window.
            const auto excluded = excludedWindows_ ? excludedWindows_() : decltype(excludedWindows_())();
            if (std::ranges::any_of(excluded, [&](const auto& each) { return each && each == event.window; })) return true;
            if (event.windowTitle == kExcludedWindowTitle) return true;
        }
        // With the panel gone there is nothing to dismiss, so the click counts as inside.
        if (!panel) return true;
        if (!event.window) return false;
        if (event.window == panel) return true;
        // A window floating above counts as part of the panel: with the panel at level 3, a click
        // in a window at 5 keeps it open, while one at 3 dismisses it.
        return panel->level() < event.window->level();
    }();
    if (!inside && onDismiss_) onDismiss_();
    return false;
}

void PanelDismissMonitor::handleGlobal(windowsystem::Point location) {
    // Without a predicate, every click reported here dismisses.
    if (shouldIgnoreGlobalClick_ && shouldIgnoreGlobalClick_(location)) return;
    if (onDismiss_) onDismiss_();
}

}  // namespace lumora::windowmanagement
