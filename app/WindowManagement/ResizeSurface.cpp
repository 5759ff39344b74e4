/*
 * Shows and hides the corner handles and turns drags on them into new frames for the character
 * window. View mode, login phase, the presented flag, a running drag and the hold after it meet in
 * shouldShowHandles, and refreshHandles applies the answer to the panels when it differs from the
 * last one applied. start builds the handles, pins them to the window and wires their pointer
 * events to beginResize, dragResize and endResize. A drag keeps a snapshot of its start, and its
 * release begins a timed hold whose task refreshes the handles once more.
 */
#include "WindowManagement/ResizeSurface.h"

#include <chrono>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "MainSession/AppCoordinator.h"
#include "WindowManagement/ViewModeSurface.h"
#include "WindowManagement/WindowCoordinator.h"

namespace lumora::windowmanagement {

namespace ck = concurrencykit;
using windowsystem::ManagedWindow;
using windowsystem::Point;
using windowsystem::Rect;

// MARK: CornerHandleState

CornerHandleState::Effects CornerHandleState::dropHighlight() {
    Effects effects;
    // Each effect is given out together with the flag it undoes, so pushes and pops of the cursor
    // stay paired: an exit that follows a deactivation returns empty effects.
    if (didPushCursor_) {
        didPushCursor_ = false;
        effects.popCursor = true;
    }
    if (isHighlighted_) {
        isHighlighted_ = false;
        effects.alpha = resizehandle::restingAlpha;
    }
    return effects;
}

CornerHandleState::Effects CornerHandleState::setActive(bool active) {
    if (active == isActive_) return {};
    isActive_ = active;
    // Deactivating under the pointer cleans up as an exit does, so the pushed cursor doesn't stay.
    // Activating changes nothing visible; the highlight waits for the next enter.
    return active ? Effects{} : dropHighlight();
}

CornerHandleState::Effects CornerHandleState::pointerEntered() {
    Effects effects;
    // A second enter without an exit is ignored, since it would push two cursors against a single
    // pop.
    if (!isActive_ || didPushCursor_) return effects;
    didPushCursor_ = true;
    effects.pushCursor = true;
    if (!isHighlighted_) {
        isHighlighted_ = true;
        effects.alpha = 1.0;
    }
    return effects;
}

CornerHandleState::Effects CornerHandleState::pointerExited() { return dropHighlight(); }

// MARK: InMemoryResizeHandle

InMemoryResizeHandle::InMemoryResizeHandle(ResizeCorner corner, Events events)
    : corner(corner), events(std::move(events)), panel_(std::make_shared<windowsystem::InMemoryManagedWindow>()) {
    // The size has to match the side that handleOrigin halves to centre the panel.
    panel_->setFrame({0, 0, resizehandle::side, resizehandle::side});
}

ResizeHandleFactory InMemoryResizeHandle::factory(std::vector<InMemoryResizeHandle*>* made) {
    return [made](ResizeCorner corner, ResizeHandle::Events events) -> std::unique_ptr<ResizeHandle> {
        auto handle = std::make_unique<InMemoryResizeHandle>(corner, std::move(events));
        // The list gets a plain pointer while the caller owns the handle, so an entry is valid
        // only as long as that handle lives. The list itself must outlive the factory's use.
        if (made) made->push_back(handle.get());
        return handle;
    };
}

// MARK: ResizeSurface

ResizeSurface::ResizeSurface(ResizeHandleFactory makeHandle) : makeHandle_(std::move(makeHandle)) {
    concurrencykit::assertMainThread();
}

ResizeSurface::~ResizeSurface() {
    // The view-mode surface is held weakly and may already be gone, in which case there is no
    // observer left to remove.
    if (const auto viewMode = observedViewMode_.lock(); viewMode && viewModeToken_) viewMode->removeObserver(*viewModeToken_);
    if (postResizeHoldTask_) postResizeHoldTask_->cancel();
}

Point ResizeSurface::handleOrigin(ResizeCorner corner, const Rect& frame, ViewMode mode, Point current) noexcept {
    // Returning the current origin makes the pinning a no-op in the other modes.
    if (mode != ViewMode::transparent && mode != ViewMode::screensaver) return current;
    const double inset = charactergeometry::sideInset(frame);
    const bool left = corner == ResizeCorner::topLeft || corner == ResizeCorner::bottomLeft;
    const bool top = corner == ResizeCorner::topLeft || corner == ResizeCorner::topRight;
    const double centreX = left ? frame.x + inset : frame.x + frame.width - inset;
    const double centreY = top ? charactergeometry::headLineY(frame) : frame.y + resizehandle::bottomOffset;
    // From centre to origin. With a frame at (100, 50), 400 wide, and an inset of 30, the bottom
    // left centre is (130, 90) and the origin (100, 60); the bottom right centre is (470, 90) and
    // the origin (440, 60).
    return {centreX - resizehandle::side / 2, centreY - resizehandle::side / 2};
}

ViewMode ResizeSurface::currentViewMode() const {
    const auto self = coordinator();
    if (!self) return ViewMode::transparent;
    return self->requireSurface<ViewModeSurface>()->currentMode();
}

std::vector<ResizeHandle*> ResizeSurface::handles() const {
    std::vector<ResizeHandle*> found;
    for (const auto& corner : corners_) found.push_back(corner.handle.get());
    return found;
}

void ResizeSurface::start() {
    const auto self = coordinator();
    if (!self) return;
    isStarted_ = true;
    buildCorners(self->characterWindow());
    const auto viewMode = self->requireSurface<ViewModeSurface>();
    // A repeated start rebuilds the corners but keeps the one observer.
    if (!viewModeToken_) {
        std::weak_ptr<ResizeSurface> weak = weak_from_this();
        observedViewMode_ = viewMode;
        viewModeToken_ = viewMode->addObserver([weak] {
            // The refresh runs after the notification has returned. stop may come in between, so
            // the started flag is tested inside the queued block.
            ck::mainExecutor()->enqueue([weak] {
                if (const auto surface = weak.lock(); surface && surface->isStarted_) surface->refreshHandles();
            });
        });
    }
    refreshHandles();
}

void ResizeSurface::stop() {
    isStarted_ = false;
    cancelPostResizeHold();
    removeCorners();
    // Without a remembered answer, the first refresh after a restart applies to the new panels
    // whatever it is.
    handlesVisible_.reset();
    if (const auto viewMode = observedViewMode_.lock(); viewMode && viewModeToken_) viewMode->removeObserver(*viewModeToken_);
    viewModeToken_.reset();
}

void ResizeSurface::phaseDidChange(const AppPhase& phase) {
    const bool loggedIn = phase.kind() == AppPhase::Kind::sessionActive;
    if (loggedIn == isLoggedIn_) return;
    isLoggedIn_ = loggedIn;
    refreshHandles();
}

void ResizeSurface::setPresented(bool presented) {
    if (presented == isPresented_) return;
    isPresented_ = presented;
    refreshHandles();
}

// More than a query: a negative answer also drops the presented flag and the hold. Handles shown
// before a change of mode therefore stay hidden on the return to transparent until
// setPresented(true) is called again.
bool ResizeSurface::shouldShowHandles() {
    if (currentViewMode() == ViewMode::transparent && isLoggedIn_)
        return isPresented_ || drag_.has_value() || isInPostResizeHold_;
    isPresented_ = false;
    cancelPostResizeHold();
    return false;
}

void ResizeSurface::refreshHandles() {
    const bool visible = shouldShowHandles();
    // An unset value equals neither true nor false, so the first refresh always goes through.
    if (handlesVisible_ == visible) return;
    handlesVisible_ = visible;
    for (const auto& corner : corners_) {
        const auto panel = corner.handle->panel();
        panel->fade(visible ? 1 : 0, 0, resizehandle::fadeSeconds, {});
        // A faded-out panel still lies over the screen, so it must let clicks through.
        panel->setIgnoresMouseEvents(!visible);
        if (corner.handle->isActive() != visible) corner.handle->setActive(visible);
    }
}

void ResizeSurface::buildCorners(const std::shared_ptr<ManagedWindow>& window) {
    removeCorners();
    if (!makeHandle_) return;
    // The handles belong to this surface and keep these callbacks; strong captures would form a
    // cycle that keeps both alive.
    std::weak_ptr<ResizeSurface> weak = weak_from_this();
    for (const ResizeCorner corner : allResizeCorners()) {
        ResizeHandle::Events events{
            .pressed = [weak, corner](Point mouse) {
                if (const auto surface = weak.lock()) surface->beginResize(corner, mouse);
            },
            .dragged = [weak](Point mouse) {
                if (const auto surface = weak.lock()) surface->dragResize(mouse);
            },
            .released = [weak] {
                if (const auto surface = weak.lock()) surface->endResize();
            },
        };
        auto handle = makeHandle_(corner, std::move(events));
        if (!handle) continue;
        const auto panel = handle->panel();
        // Invisible and click-through until refreshHandles decides otherwise.
        panel->setAlpha(0);
        panel->setIgnoresMouseEvents(true);
        std::weak_ptr<ManagedWindow> weakPanel = panel;
        auto attachment = std::make_unique<PinnedChildWindow>(window, panel, [weak, weakPanel, corner](const Rect& frame) {
            const auto surface = weak.lock();
            const auto child = weakPanel.lock();
            const Point current = child ? Point{child->frame().x, child->frame().y} : Point{};
            // The mode is read each time the pinning runs, so a later resize of the parent uses
            // the mode of that moment.
            return surface ? handleOrigin(corner, frame, surface->currentViewMode(), current) : current;
        });
        attachment->attach();
        corners_.push_back({std::move(handle), std::move(attachment)});
    }
}

void ResizeSurface::removeCorners() {
    for (auto& corner : corners_) {
        // Detached first, so the panel is no longer the window's child when its handle closes.
        corner.attachment->detach();
        corner.handle->close();
    }
    corners_.clear();
}

void ResizeSurface::beginResize(ResizeCorner corner, Point mouse) {
    const auto self = coordinator();
    if (!self || !self->characterWindow()) return;
    const ViewMode mode = currentViewMode();
    const auto ratio = aspectRatio(mode);
    const auto minimum = minimumSize(mode);
    // With no drag recorded, the moves and the release that follow do nothing either.
    if (!ratio || !minimum) return;
    const auto& window = *self->characterWindow();
    // Set before the hold is cancelled and the handles refreshed, so that a press during the hold
    // doesn't fade them out. A window without a visible screen frame is resized without bounds.
    drag_ = Drag{corner, mouse, window.frame(), *ratio, *minimum, window.visibleScreenFrame().value_or(unboundedRect())};
    cancelPostResizeHold();
    refreshHandles();
}

void ResizeSurface::dragResize(Point mouse) {
    if (!drag_) return;
    const auto self = coordinator();
    if (!self || !self->characterWindow()) return;
    // Computed from the frame and pointer at the press, not from the previous move, so rounding
    // doesn't add up over a long drag.
    self->characterWindow()->setFrame(resizedFrame(drag_->corner, drag_->startMouse, mouse, drag_->startFrame,
                                                   drag_->aspectRatio, drag_->minimumSize, drag_->bounds));
}

void ResizeSurface::endResize() {
    if (!drag_) return;
    drag_.reset();
    // The hold must begin before the refresh; with neither drag nor hold, the handles would fade
    // at once unless the menu still presents them.
    startPostResizeHold();
    refreshHandles();
    const auto self = coordinator();
    if (!self || !self->characterWindow()) return;
    // Read back from the window and recorded once per drag, not at each move.
    const Rect frame = self->characterWindow()->frame();
    self->requireSurface<ViewModeSurface>()->recordWindowSize({frame.width, frame.height});
}

void ResizeSurface::cancelPostResizeHold() {
    if (postResizeHoldTask_) postResizeHoldTask_->cancel();
    postResizeHoldTask_.reset();
    // Cleared here because a cancelled task leaves its sleep by an exception and never reaches its
    // own clearing.
    isInPostResizeHold_ = false;
}

void ResizeSurface::startPostResizeHold() {
    cancelPostResizeHold();
    isInPostResizeHold_ = true;
    const auto self = coordinator();
    std::weak_ptr<ResizeSurface> weak = weak_from_this();
    postResizeHoldTask_ = ck::spawn(
        ck::mainExecutor(),
        [weak]() -> ck::Task<void> {
            co_await ck::sleepFor(std::chrono::duration_cast<ck::Clock::Duration>(
                std::chrono::duration<double>(resizehandle::holdSeconds)));
            const auto surface = weak.lock();
            if (!surface) co_return;
            // The task drops its own handle before refreshing, since a negative answer there calls
            // cancelPostResizeHold, which would otherwise cancel the task while it runs.
            surface->postResizeHoldTask_.reset();
            surface->isInPostResizeHold_ = false;
            surface->refreshHandles();
        },
        {.name = "ResizeSurface.hold", .clock = self ? self->appCoordinator()->services().clock : nullptr});
}

}  // namespace lumora::windowmanagement
