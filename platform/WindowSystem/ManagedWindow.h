#pragma once

// A top-level window as the window layer drives it, without Qt or X11: its
// frame in the bottom-left convention (see ScreenGeometry.h, `flipped`), the
// frames of its screen, its stacking level, movability, shadow, resizing
// limits, ordering, native full screen and child windows. The X11/Qt form
// lives beside the character window; InMemoryManagedWindow serves tests.
// Main thread only.

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "WindowSystem/ScreenGeometry.h"

namespace lumora::windowsystem {

class ManagedWindow {
public:
    virtual ~ManagedWindow() = default;

    // Bottom-left origin, y growing upward.
    virtual Rect frame() const = 0;
    virtual void setFrame(const Rect& frame) = 0;
    // The whole frame of the window's screen, and the part not covered by
    // panels and docks.
    virtual Rect screenFrame() const = 0;
    virtual Rect visibleScreenFrame() const = 0;

    virtual int level() const = 0;
    virtual void setLevel(int level) = 0;
    virtual bool isMovable() const = 0;
    virtual void setMovable(bool movable) = 0;
    virtual bool hasShadow() const = 0;
    virtual void setHasShadow(bool shadow) = 0;

    // Resizable by its frame; with an aspect ratio (width over height) and a
    // minimum content size, none for no limit.
    virtual bool isResizable() const = 0;
    virtual void setResizable(bool resizable) = 0;
    virtual std::optional<Size> contentAspectRatio() const = 0;
    virtual void setContentAspectRatio(std::optional<Size> ratio) = 0;
    virtual std::optional<Size> contentMinimumSize() const = 0;
    virtual void setContentMinimumSize(std::optional<Size> size) = 0;

    // Shown below the other windows of its level, without taking focus.
    virtual void orderInBelowOthers() = 0;
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;

    virtual bool isFullScreen() const = 0;
    virtual void setFullScreen(bool fullScreen) = 0;

    // Child windows move with this one and stay above it.
    virtual void addChild(std::shared_ptr<ManagedWindow> child) = 0;
    virtual void removeChild(const ManagedWindow& child) = 0;
    virtual std::vector<std::shared_ptr<ManagedWindow>> children() const = 0;

    // Runs `handler` after each change of the frame's size, until the
    // returned token is released.
    virtual std::shared_ptr<void> observeResize(std::function<void()> handler) = 0;
};

// Keeps every value as set; ordering and full screen only flip flags.
class InMemoryManagedWindow final : public ManagedWindow {
public:
    explicit InMemoryManagedWindow(Rect screen = {0, 0, 1920, 1080}, Rect visibleScreen = {0, 0, 1920, 1050})
        : screen_(screen), visibleScreen_(visibleScreen) {}

    Rect frame() const override { return frame_; }
    void setFrame(const Rect& frame) override {
        const bool resized = frame.width != frame_.width || frame.height != frame_.height;
        frame_ = frame;
        if (!resized) return;
        // A handler may release its own or another token while this runs.
        std::erase_if(resizeHandlers_, [](const auto& handler) { return handler.expired(); });
        const auto handlers = resizeHandlers_;
        for (const auto& weak : handlers)
            if (const auto handler = weak.lock()) (*handler)();
    }
    Rect screenFrame() const override { return screen_; }
    Rect visibleScreenFrame() const override { return visibleScreen_; }
    int level() const override { return level_; }
    void setLevel(int level) override { level_ = level; }
    bool isMovable() const override { return movable_; }
    void setMovable(bool movable) override { movable_ = movable; }
    bool hasShadow() const override { return shadow_; }
    void setHasShadow(bool shadow) override { shadow_ = shadow; }
    bool isResizable() const override { return resizable_; }
    void setResizable(bool resizable) override { resizable_ = resizable; }
    std::optional<Size> contentAspectRatio() const override { return aspect_; }
    void setContentAspectRatio(std::optional<Size> ratio) override { aspect_ = ratio; }
    std::optional<Size> contentMinimumSize() const override { return minimum_; }
    void setContentMinimumSize(std::optional<Size> size) override { minimum_ = size; }
    void orderInBelowOthers() override {
        visible_ = true;
        ++orderInCount;
    }
    void orderOut() override {
        visible_ = false;
        ++orderOutCount;
    }
    bool isVisible() const override { return visible_; }
    bool isFullScreen() const override { return fullScreen_; }
    void setFullScreen(bool fullScreen) override { fullScreen_ = fullScreen; }
    void addChild(std::shared_ptr<ManagedWindow> child) override { children_.push_back(std::move(child)); }
    void removeChild(const ManagedWindow& child) override {
        std::erase_if(children_, [&](const auto& each) { return each.get() == &child; });
    }
    std::vector<std::shared_ptr<ManagedWindow>> children() const override { return children_; }
    std::shared_ptr<void> observeResize(std::function<void()> handler) override {
        auto token = std::make_shared<std::function<void()>>(std::move(handler));
        resizeHandlers_.push_back(token);
        return token;
    }
    std::size_t resizeObserverCount() const {
        return std::ranges::count_if(resizeHandlers_, [](const auto& handler) { return !handler.expired(); });
    }

    int orderInCount = 0;
    int orderOutCount = 0;

private:
    Rect screen_;
    Rect visibleScreen_;
    Rect frame_;
    int level_ = 0;
    bool movable_ = true;
    bool shadow_ = true;
    bool resizable_ = true;
    std::optional<Size> aspect_;
    std::optional<Size> minimum_;
    bool visible_ = false;
    bool fullScreen_ = false;
    std::vector<std::shared_ptr<ManagedWindow>> children_;
    std::vector<std::weak_ptr<std::function<void()>>> resizeHandlers_;
};

}  // namespace lumora::windowsystem
