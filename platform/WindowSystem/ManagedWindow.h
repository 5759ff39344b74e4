#pragma once

// A top-level window as the window layer drives it, without Qt or X11: its
// frame in the bottom-left convention (see ScreenGeometry.h, `flipped`), the
// frames of its screen, its stacking level, movability, shadow, resizing
// limits, ordering, native full screen, child windows and the role the
// shell is told. The X11/Qt form
// lives beside the character window; InMemoryManagedWindow serves tests.
// Main thread only.

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "WindowSystem/ScreenGeometry.h"
#include "WindowSystem/ShellHints.h"

namespace lumora::windowsystem {

enum class FullScreenTransition { willEnter, didEnter, willExit, didExit };

// The widget property (a bool on the top-level widget) where a Qt window's
// movability is kept for the views inside it that drag it by hand.
inline constexpr const char* movableProperty = "lumoraMovable";

class ManagedWindow {
public:
    virtual ~ManagedWindow() = default;

    // Bottom-left origin, y growing upward.
    virtual Rect frame() const = 0;
    virtual void setFrame(const Rect& frame) = 0;
    // The whole frame of the window's screen, and the part not covered by
    // panels and docks; none while the window is on no screen.
    virtual std::optional<Rect> screenFrame() const = 0;
    virtual std::optional<Rect> visibleScreenFrame() const = 0;

    virtual int level() const = 0;
    virtual void setLevel(int level) = 0;
    // Whether the person may drag it (the window manager's move, or a view's
    // own drag inside it).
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

    // The window system moves the window with the pointer until the button
    // comes up (a press on this window started it).
    virtual void beginDrag() = 0;

    // Shown below the other windows of its level, without taking focus.
    virtual void orderInBelowOthers() = 0;
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;

    // Native full screen. A change is a request: observers hear `will…` at
    // once and `did…` when the window system has done it.
    virtual bool isFullScreen() const = 0;
    virtual void setFullScreen(bool fullScreen) = 0;
    // Whether the window offers the user its own way into full screen.
    virtual bool isFullScreenCapable() const = 0;
    virtual void setFullScreenCapable(bool capable) = 0;
    virtual std::shared_ptr<void> observeFullScreen(std::function<void(FullScreenTransition)> handler) = 0;

    // The user is dragging an edge; observers hear its end.
    virtual bool isInLiveResize() const = 0;
    virtual std::shared_ptr<void> observeLiveResizeEnd(std::function<void()> handler) = 0;

    // Opacity 0…1. A fade moves it to `alpha` after `delay` over `duration`
    // (seconds, ease in) and then calls `completion` on the main thread; it
    // neither orders the window in or out nor changes anything else.
    virtual double alpha() const = 0;
    virtual void setAlpha(double alpha) = 0;
    virtual void fade(double alpha, double delay, double duration, std::function<void()> completion) = 0;

    // Rounded corners of the content, in points; 0 for square ones.
    virtual double cornerRadius() const = 0;
    virtual void setCornerRadius(double radius, bool animated) = 0;

    // Clicks pass through to whatever lies below.
    virtual bool ignoresMouseEvents() const = 0;
    virtual void setIgnoresMouseEvents(bool ignores) = 0;

    // Child windows move with this one and stay above it.
    virtual void addChild(std::shared_ptr<ManagedWindow> child) = 0;
    virtual void removeChild(const ManagedWindow& child) = 0;
    virtual std::vector<std::shared_ptr<ManagedWindow>> children() const = 0;

    // Runs `handler` after each change of the frame's size, until the
    // returned token is released.
    virtual std::shared_ptr<void> observeResize(std::function<void()> handler) = 0;
    // Runs `handler` after each change of the screens (one added or taken
    // away, a size, a place or a work area changed), until the token is released.
    virtual std::shared_ptr<void> observeScreenChange(std::function<void()> handler) = 0;

    // What the desktop's shell is told of the window (ShellHints.h), among
    // it whether a person switches to it from the taskbar.
    virtual WindowRole role() const = 0;
    virtual void setRole(WindowRole role) = 0;
};

// Keeps every value as set; ordering only flips flags. Full-screen requests
// and fades wait for the test to finish them, as a window system would.
class InMemoryManagedWindow final : public ManagedWindow {
public:
    explicit InMemoryManagedWindow(Rect screen = {0, 0, 1920, 1080}, Rect visibleScreen = {0, 0, 1920, 1050})
        : screen_(screen), visibleScreen_(visibleScreen) {}

    Rect frame() const override { return frame_; }
    void setFrame(const Rect& frame) override {
        const bool resized = frame.width != frame_.width || frame.height != frame_.height;
        frame_ = frame;
        if (resized) notify(resizeHandlers_);
    }
    std::optional<Rect> screenFrame() const override { return screen_; }
    std::optional<Rect> visibleScreenFrame() const override { return visibleScreen_; }
    // None for a window on no screen.
    void setScreen(std::optional<Rect> screen, std::optional<Rect> visibleScreen) {
        screen_ = screen;
        visibleScreen_ = visibleScreen;
    }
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
    void beginDrag() override { ++dragCount; }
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
    void setFullScreen(bool fullScreen) override {
        if (fullScreen == fullScreen_ || pendingFullScreen_) return;
        pendingFullScreen_ = fullScreen;
        ++fullScreenRequests;
        notify(fullScreenHandlers_, fullScreen ? FullScreenTransition::willEnter : FullScreenTransition::willExit);
    }
    // The window system's answer to the pending request.
    void finishFullScreen() {
        if (!pendingFullScreen_) return;
        fullScreen_ = *std::exchange(pendingFullScreen_, std::nullopt);
        notify(fullScreenHandlers_, fullScreen_ ? FullScreenTransition::didEnter : FullScreenTransition::didExit);
    }
    bool isFullScreenPending() const { return pendingFullScreen_.has_value(); }
    bool isFullScreenCapable() const override { return fullScreenCapable_; }
    void setFullScreenCapable(bool capable) override { fullScreenCapable_ = capable; }
    std::shared_ptr<void> observeFullScreen(std::function<void(FullScreenTransition)> handler) override {
        return keep(fullScreenHandlers_, std::move(handler));
    }
    bool isInLiveResize() const override { return liveResize_; }
    void beginLiveResize() { liveResize_ = true; }
    void endLiveResize() {
        liveResize_ = false;
        notify(liveResizeEndHandlers_);
    }
    std::shared_ptr<void> observeLiveResizeEnd(std::function<void()> handler) override {
        return keep(liveResizeEndHandlers_, std::move(handler));
    }
    double alpha() const override { return alpha_; }
    void setAlpha(double alpha) override { alpha_ = alpha; }
    void fade(double alpha, double delay, double duration, std::function<void()> completion) override {
        fades.push_back({alpha, delay, duration});
        pendingFades_.push_back({alpha, std::move(completion)});
    }
    // Ends every fade begun so far, in order, as the animation would.
    void finishFades() {
        auto pending = std::exchange(pendingFades_, {});
        for (auto& [target, completion] : pending) {
            alpha_ = target;
            if (completion) completion();
        }
    }
    std::size_t pendingFadeCount() const { return pendingFades_.size(); }
    double cornerRadius() const override { return cornerRadius_; }
    void setCornerRadius(double radius, bool /*animated*/) override { cornerRadius_ = radius; }
    bool ignoresMouseEvents() const override { return ignoresMouse_; }
    void setIgnoresMouseEvents(bool ignores) override { ignoresMouse_ = ignores; }
    void addChild(std::shared_ptr<ManagedWindow> child) override { children_.push_back(std::move(child)); }
    void removeChild(const ManagedWindow& child) override {
        std::erase_if(children_, [&](const auto& each) { return each.get() == &child; });
    }
    std::vector<std::shared_ptr<ManagedWindow>> children() const override { return children_; }
    std::shared_ptr<void> observeResize(std::function<void()> handler) override {
        return keep(resizeHandlers_, std::move(handler));
    }
    std::shared_ptr<void> observeScreenChange(std::function<void()> handler) override {
        return keep(screenHandlers_, std::move(handler));
    }
    // The screens changed (as a person's xrandr changes them): the window's
    // screen is now `screen` with the work area `visible`.
    void changeScreen(std::optional<Rect> screen, std::optional<Rect> visible) {
        setScreen(screen, visible);
        notify(screenHandlers_);
    }
    WindowRole role() const override { return role_; }
    void setRole(WindowRole role) override { role_ = role; }
    std::size_t resizeObserverCount() const {
        return std::ranges::count_if(resizeHandlers_, [](const auto& handler) { return !handler.expired(); });
    }
    std::size_t fullScreenObserverCount() const {
        return std::ranges::count_if(fullScreenHandlers_, [](const auto& handler) { return !handler.expired(); });
    }

    struct Fade {
        double alpha;
        double delay;
        double duration;
        bool operator==(const Fade&) const = default;
    };
    // Every fade asked for, finished or not.
    std::vector<Fade> fades;
    int dragCount = 0;
    int orderInCount = 0;
    int orderOutCount = 0;
    int fullScreenRequests = 0;

private:
    template <class... Args>
    using Handlers = std::vector<std::weak_ptr<std::function<void(Args...)>>>;

    template <class... Args>
    static std::shared_ptr<void> keep(Handlers<Args...>& handlers, std::function<void(Args...)> handler) {
        auto token = std::make_shared<std::function<void(Args...)>>(std::move(handler));
        handlers.push_back(token);
        return token;
    }
    // A handler may release its own or another token while this runs.
    template <class... Args>
    static void notify(Handlers<Args...>& handlers, Args... args) {
        std::erase_if(handlers, [](const auto& handler) { return handler.expired(); });
        const auto snapshot = handlers;
        for (const auto& weak : snapshot)
            if (const auto handler = weak.lock()) (*handler)(args...);
    }

    std::optional<Rect> screen_;
    std::optional<Rect> visibleScreen_;
    Rect frame_;
    int level_ = 0;
    bool movable_ = true;
    bool shadow_ = true;
    bool resizable_ = true;
    std::optional<Size> aspect_;
    std::optional<Size> minimum_;
    bool visible_ = false;
    bool fullScreen_ = false;
    std::optional<bool> pendingFullScreen_;
    bool fullScreenCapable_ = false;
    bool liveResize_ = false;
    double alpha_ = 1;
    double cornerRadius_ = 0;
    bool ignoresMouse_ = false;
    WindowRole role_ = WindowRole::switchable;
    std::vector<std::pair<double, std::function<void()>>> pendingFades_;
    std::vector<std::shared_ptr<ManagedWindow>> children_;
    Handlers<> resizeHandlers_;
    Handlers<FullScreenTransition> fullScreenHandlers_;
    Handlers<> liveResizeEndHandlers_;
    Handlers<> screenHandlers_;
};

}  // namespace lumora::windowsystem
