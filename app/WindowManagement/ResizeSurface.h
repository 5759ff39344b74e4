#pragma once

// The four corner handles of the character window in its transparent mode:
// small panels pinned beside the figure (two at head height, two 40 points
// above the bottom edge), shown while the quick menu was opened by a click on
// the character, while a handle is dragged and for two seconds after. A drag
// resizes the window with the mode's aspect ratio, the opposite corner fixed,
// and hands the final size to the view-mode surface. The panels and their
// drawing are the widgets' (ResizeHandle); this is the logic. Main thread only.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "WindowManagement/AppSurface.h"
#include "WindowManagement/PinnedWindows.h"
#include "WindowManagement/ViewMode.h"
#include "WindowManagement/WindowPlacement.h"

namespace lumora::windowmanagement {

class ViewModeSurface;

namespace resizehandle {
inline constexpr double side = 60;          // points, the square panel
inline constexpr double gripRadius = 20;    // the quarter circle around the centre
inline constexpr double restingAlpha = 0.4; // the grip's, while the pointer is elsewhere
inline constexpr double fadeSeconds = 0.15;
inline constexpr double bottomOffset = 40;  // the lower handles' centre above the bottom edge
inline constexpr double holdSeconds = 2;
}  // namespace resizehandle

// What a handle does with the pointer; the widget applies the effects.
class CornerHandleState {
public:
    struct Effects {
        bool pushCursor = false;
        bool popCursor = false;
        std::optional<double> alpha;  // animate the grip to this
        bool operator==(const Effects&) const = default;
    };
    Effects setActive(bool active);
    Effects pointerEntered();
    Effects pointerExited();

    bool isActive() const noexcept { return isActive_; }
    bool didPushCursor() const noexcept { return didPushCursor_; }
    bool isHighlighted() const noexcept { return isHighlighted_; }

private:
    Effects dropHighlight();
    bool isActive_ = false;
    bool didPushCursor_ = false;
    bool isHighlighted_ = false;
};

// One corner's panel, made by the window layer.
class ResizeHandle {
public:
    // Pointer events on the handle, bottom-left screen coordinates.
    struct Events {
        std::function<void(windowsystem::Point)> pressed;
        std::function<void(windowsystem::Point)> dragged;
        // Also a lost grab.
        std::function<void()> released;
    };
    virtual ~ResizeHandle() = default;
    virtual std::shared_ptr<windowsystem::ManagedWindow> panel() const = 0;
    virtual void setActive(bool active) = 0;
    virtual bool isActive() const = 0;
    virtual void close() = 0;
};
using ResizeHandleFactory = std::function<std::unique_ptr<ResizeHandle>(ResizeCorner, ResizeHandle::Events)>;

// A handle on an in-memory panel, for tests and for a process without a display.
class InMemoryResizeHandle final : public ResizeHandle {
public:
    InMemoryResizeHandle(ResizeCorner corner, Events events);
    std::shared_ptr<windowsystem::ManagedWindow> panel() const override { return panel_; }
    void setActive(bool active) override { state.setActive(active); }
    bool isActive() const override { return state.isActive(); }
    void close() override {
        panel_->orderOut();
        closed = true;
    }
    static ResizeHandleFactory factory(std::vector<InMemoryResizeHandle*>* made = nullptr);

    ResizeCorner corner;
    Events events;
    CornerHandleState state;
    bool closed = false;
    std::shared_ptr<windowsystem::InMemoryManagedWindow> inMemoryPanel() const { return panel_; }

private:
    std::shared_ptr<windowsystem::InMemoryManagedWindow> panel_;
};

class ResizeSurface final : public AppSurface, public std::enable_shared_from_this<ResizeSurface> {
public:
    explicit ResizeSurface(ResizeHandleFactory makeHandle);
    ~ResizeSurface() override;

    void start() override;
    void stop() override;
    void phaseDidChange(const AppPhase& phase) override;

    // The quick menu opened from a click on the character (true) or closed.
    void setPresented(bool presented);

    // A drag of `corner`'s handle; nothing outside a mode with an aspect ratio.
    void beginResize(ResizeCorner corner, windowsystem::Point mouse);
    void dragResize(windowsystem::Point mouse);
    void endResize();

    bool isPresented() const noexcept { return isPresented_; }
    bool isDragging() const noexcept { return drag_.has_value(); }
    bool isInPostResizeHold() const noexcept { return isInPostResizeHold_; }
    const std::optional<bool>& handlesVisible() const noexcept { return handlesVisible_; }
    std::vector<ResizeHandle*> handles() const;

    // Where `corner`'s panel sits for a parent at `parentFrame`: beside the
    // figure in the transparent and screensaver modes, else where it is.
    static windowsystem::Point handleOrigin(ResizeCorner corner, const windowsystem::Rect& parentFrame, ViewMode mode,
                                            windowsystem::Point currentOrigin) noexcept;

private:
    struct Corner {
        std::unique_ptr<ResizeHandle> handle;
        std::unique_ptr<PinnedChildWindow> attachment;
    };
    struct Drag {
        ResizeCorner corner;
        windowsystem::Point startMouse;
        windowsystem::Rect startFrame;
        double aspectRatio;
        windowsystem::Size minimumSize;
        windowsystem::Rect bounds;
    };

    ViewMode currentViewMode() const;
    bool shouldShowHandles();
    void refreshHandles();
    void buildCorners(const std::shared_ptr<windowsystem::ManagedWindow>& window);
    void removeCorners();
    void startPostResizeHold();
    void cancelPostResizeHold();

    ResizeHandleFactory makeHandle_;
    std::vector<Corner> corners_;
    bool isPresented_ = false;
    std::optional<Drag> drag_;
    bool isLoggedIn_ = false;
    bool isInPostResizeHold_ = false;
    std::optional<concurrencykit::TaskHandle<void>> postResizeHoldTask_;
    std::optional<bool> handlesVisible_;
    bool isStarted_ = false;
    std::weak_ptr<ViewModeSurface> observedViewMode_;
    std::optional<concurrencykit::ChangeObservers::Token> viewModeToken_;
};

}  // namespace lumora::windowmanagement
