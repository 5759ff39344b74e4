/*
 * Keeps helper windows attached to a parent window in three ways. PinnedChildWindow recomputes a
 * child's origin from the parent's frame, WindowDragLink makes a press on one window drag another,
 * and BottomOverlayStack uses pinned children to show one panel at a time at the parent's bottom
 * edge. Changes to the stack that can alter which panel wins end in update(), which does the
 * attaching and detaching. Parents are held weakly, and the work on them is skipped once they are
 * gone.
 */
#include "WindowManagement/PinnedWindows.h"

#include <algorithm>

namespace lumora::windowmanagement {

using windowsystem::ManagedWindow;
using windowsystem::Point;
using windowsystem::Rect;

PinnedChildWindow::PinnedChildWindow(std::weak_ptr<ManagedWindow> parent, std::shared_ptr<ManagedWindow> child,
                                     Pinning pinning)
    : parent_(std::move(parent)), child_(std::move(child)), pinning_(std::move(pinning)) {}

void PinnedChildWindow::attach() {
    const auto parent = parent_.lock();
    if (!parent) return;
    observer_.reset();
    parent->removeChild(*child_);  // attaching again must not add the child twice
    parent->addChild(child_);
    // Placed once by hand, since the observer below only reports later resizes.
    reposition();
    // The token lives in this object, so the handler never outlives it.
    observer_ = parent->observeResize([this] { reposition(); });
}

void PinnedChildWindow::detach() {
    observer_.reset();
    if (const auto parent = parent_.lock()) parent->removeChild(*child_);
}

void PinnedChildWindow::reposition() {
    const auto parent = parent_.lock();
    if (!parent) return;
    const Point origin = pinning_(parent->frame());
    auto frame = child_->frame();
    // Only the origin is pinned and the child keeps its size; an unchanged origin causes no
    // setFrame call.
    if (frame.x == origin.x && frame.y == origin.y) return;
    frame.x = origin.x;
    frame.y = origin.y;
    child_->setFrame(frame);
}

WindowDragLink::WindowDragLink(std::shared_ptr<WindowEventMonitors> monitors, std::weak_ptr<ManagedWindow> primary,
                               std::shared_ptr<ManagedWindow> secondary)
    : monitors_(std::move(monitors)), primary_(std::move(primary)), secondary_(std::move(secondary)) {}

// The monitor's handler captures a bare this, so it must be removed before the members go away.
WindowDragLink::~WindowDragLink() { unlink(); }

void WindowDragLink::link() {
    const auto primary = primary_.lock();
    if (!primary || !secondary_) return;
    primary->addChild(secondary_);
    if (!monitors_) return;
    monitor_ = monitors_->addLocalMonitor([this](const LocalEvent& event) {
        // Other events pass through untouched. A left press on the secondary window is consumed
        // and starts a drag of the primary instead.
        if (event.kind != LocalEvent::Kind::leftMouseDown || event.window != secondary_) return false;
        const auto dragged = primary_.lock();
        if (!dragged) return false;
        dragged->beginDrag();
        return true;
    });
}

void WindowDragLink::unlink() {
    monitor_.reset();
    if (const auto primary = primary_.lock(); primary && secondary_) primary->removeChild(*secondary_);
}

void BottomOverlayStack::add(std::shared_ptr<ManagedWindow> panel, const void* owner, int priority,
                             std::weak_ptr<ManagedWindow> parent) {
    // An owner has at most one panel, so adding again replaces the earlier one.
    remove(owner);
    const std::weak_ptr<ManagedWindow> weakPanel = panel;
    auto attachment = std::make_unique<PinnedChildWindow>(std::move(parent), panel, [weakPanel](const Rect& frame) {
        const double width = weakPanel.expired() ? 0 : weakPanel.lock()->frame().width;
        // Centred, 16 above the parent's y: a parent at x 100, y 50 and 400 wide puts a panel 200
        // wide at 100 + 200 - 100 = 200, and 66. The width is read at each call, so a resized
        // panel is centred anew.
        return Point{frame.x + frame.width / 2 - 0.5 * width, frame.y + 16};
    });
    items_.emplace_back(owner, Item{std::move(panel), std::move(attachment), priority, false});
    update();
}

void BottomOverlayStack::remove(const void* owner) {
    const auto found = std::ranges::find(items_, owner, &std::pair<const void*, Item>::first);
    if (found != items_.end()) {
        // Moved out first, so the attachment outlives the erase and can still be detached. The
        // panel is not ordered out here; that stays with its owner.
        const Item item = std::move(found->second);
        items_.erase(found);
        if (item.isShown) item.attachment->detach();
    }
    update();
}

void BottomOverlayStack::setPriority(int priority, const void* owner) {
    const auto found = std::ranges::find(items_, owner, &std::pair<const void*, Item>::first);
    if (found == items_.end()) return;
    found->second.priority = priority;
    // Needed even at the same priority: the owner may have changed the panel's content and thus
    // its width, which shifts the centred origin.
    found->second.attachment->reposition();
    update();
}

void BottomOverlayStack::removeAll() {
    // The list is emptied before the detaching starts, and update() is not called as nothing is
    // left to show.
    auto items = std::move(items_);
    items_.clear();
    for (auto& [owner, item] : items)
        if (item.isShown) item.attachment->detach();
}

std::shared_ptr<ManagedWindow> BottomOverlayStack::shownPanel() const {
    for (const auto& [owner, item] : items_)
        if (item.isShown) return item.panel;
    return nullptr;
}

void BottomOverlayStack::update() {
    Item* top = nullptr;
    for (auto& [owner, item] : items_)
        if (!top || item.priority > top->priority) top = &item;
    // Losing panels leave before the winner is attached, so two are never attached together.
    for (auto& [owner, item] : items_) {
        if (&item == top || !item.isShown) continue;
        item.attachment->detach();
        item.panel->orderOut();
        item.isShown = false;
    }
    // A winner already on show is left as it is and not attached again.
    if (top && !top->isShown) {
        top->attachment->attach();
        top->isShown = true;
    }
}

}  // namespace lumora::windowmanagement
