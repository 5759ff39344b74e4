#pragma once

// Small windows that keep their place against the character window: a child
// pinned at an origin computed from its parent's frame (recomputed on every
// resize of the parent; moves carry children with the parent), and the stack
// of overlay panels under the character window of which only the one with
// the highest priority is shown, and a window that rides along with another
// when dragged. Main thread only.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "WindowManagement/WindowEvents.h"
#include "WindowSystem/ManagedWindow.h"

namespace lumora::windowmanagement {

class PinnedChildWindow {
public:
    using Pinning = std::function<windowsystem::Point(const windowsystem::Rect& parentFrame)>;

    // Nothing is attached yet.
    PinnedChildWindow(std::weak_ptr<windowsystem::ManagedWindow> parent,
                      std::shared_ptr<windowsystem::ManagedWindow> child, Pinning pinning);

    // Adds the child to the parent's children, places it and follows the
    // parent's resizes; again replaces the observation. Nothing without a parent.
    void attach();
    // Stops following and removes the child from the parent; the child stays
    // where it is and is not ordered out.
    void detach();
    // Moves the child's origin to the pinned one when it differs; its size stays.
    void reposition();

    bool isAttached() const noexcept { return observer_ != nullptr; }
    const std::shared_ptr<windowsystem::ManagedWindow>& child() const noexcept { return child_; }

private:
    std::weak_ptr<windowsystem::ManagedWindow> parent_;
    std::shared_ptr<windowsystem::ManagedWindow> child_;
    Pinning pinning_;
    std::shared_ptr<void> observer_;
};

// One window riding on another: the secondary becomes the primary's child,
// and a left press on the secondary drags the primary, so both move as one.
class WindowDragLink {
public:
    WindowDragLink(std::shared_ptr<WindowEventMonitors> monitors, std::weak_ptr<windowsystem::ManagedWindow> primary,
                   std::shared_ptr<windowsystem::ManagedWindow> secondary);
    // Unlinks.
    ~WindowDragLink();
    WindowDragLink(const WindowDragLink&) = delete;
    WindowDragLink& operator=(const WindowDragLink&) = delete;

    // Nothing without a primary; without a monitor the child still rides along.
    void link();
    void unlink();
    bool hasMonitor() const noexcept { return monitor_ != nullptr; }
    const std::shared_ptr<windowsystem::ManagedWindow>& secondary() const noexcept { return secondary_; }

private:
    std::shared_ptr<WindowEventMonitors> monitors_;
    std::weak_ptr<windowsystem::ManagedWindow> primary_;
    std::shared_ptr<windowsystem::ManagedWindow> secondary_;
    // Released with the link, so its handler never outlives it.
    WindowEventMonitors::Token monitor_;
};

class BottomOverlayStack {
public:
    // Replaces the owner's panel, if any; the new one starts hidden, centred
    // on the parent with its bottom edge 16 points above the parent's.
    void add(std::shared_ptr<windowsystem::ManagedWindow> panel, const void* owner, int priority,
             std::weak_ptr<windowsystem::ManagedWindow> parent);
    // The owner hides and closes its own panel; nothing for an unknown owner.
    void remove(const void* owner);
    void setPriority(int priority, const void* owner);
    // Detaches every shown panel without ordering any out.
    void removeAll();

    // The panel currently shown, if any.
    std::shared_ptr<windowsystem::ManagedWindow> shownPanel() const;

private:
    struct Item {
        std::shared_ptr<windowsystem::ManagedWindow> panel;
        std::unique_ptr<PinnedChildWindow> attachment;
        int priority = 0;
        bool isShown = false;
    };

    void update();

    // In the order owners were added: among equal priorities the earliest wins.
    std::vector<std::pair<const void*, Item>> items_;
};

}  // namespace lumora::windowmanagement
