#pragma once

// Small windows that keep their place against the character window: a child
// pinned at an origin computed from its parent's frame (recomputed on every
// resize of the parent; moves carry children with the parent), and the stack
// of overlay panels under the character window of which only the one with
// the highest priority is shown. Main thread only.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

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
