#pragma once

// The window interface over a top-level Qt widget on X11: bottom-left frames
// through `flipped` against the desktop's height, levels through the one
// table of WindowLevels (above / override-redirect / input-transparent as Qt
// window flags, which the xcb platform writes as EWMH states), native full
// screen as _NET_WM_STATE_FULLSCREEN with the window manager's answer read
// back (X11 has no "will" notice: will… at the request, did… when the state
// is confirmed or after 2 s, logged), fades from the UI kit, rounded corners
// as a mask, and children that follow their parent's moves by the same
// distance (X11 does not carry them). A resizable window resizes from presses
// on its frame's edges through the window manager, bound by ICCCM size hints
// (minimum, aspect ratio, 1 x 1 steps; a window that is not resizable has its
// size as minimum and maximum); the live resize, ours or one the window
// manager starts itself, lasts until the pointer's buttons are up (the raw
// release, as the window manager holds the pointer). A level that covers
// panels asks _NET_WM_STATE_FULLSCREEN without being native full screen; a
// full screen the window manager enters or leaves on its own is reported
// like ours. Does not own the widget. Main thread.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ConcurrencyKit/Token.h"
#include "WindowSystem/ManagedWindow.h"
#include "WindowSystem/ShellHints.h"

class QWindow;

namespace lumora::windowsystem {

class QtManagedWindow final : public QObject, public ManagedWindow, public std::enable_shared_from_this<QtManagedWindow> {
public:
    static std::shared_ptr<QtManagedWindow> make(QWidget* widget);
    // The managed window of a widget's top-level window, if one was made.
    static std::shared_ptr<ManagedWindow> forWidget(const QWidget* widget);
    ~QtManagedWindow() override;

    QWidget* widget() const { return widget_; }
    // The X window now (0 without a widget).
    std::uint32_t nativeId() const;
    // Collection behaviour bits (WindowLevels.h): sticky on every desktop,
    // kept above a full-screen window by the restack.
    void setCollectionBehavior(std::uint32_t behavior);
    // Restacks every shown window of ours: lower levels below higher ones.
    static void restackAll();
    // From here on every top-level window of the process tells the shell
    // what it is (ShellHints.h) each time before it is mapped: its role as a
    // managed window gave it, else by its Qt type (a tool window is a
    // utility, a pop-up a menu, a tooltip a tooltip; other windows and
    // dialogs are listed). The first managed window installs it; again does nothing.
    static void installShellHints();

    // How long a full-screen change waits for the window manager.
    static constexpr int kFullScreenTimeoutMs = 2000;
    // Quiet time after a window manager's move before its position is checked.
    static constexpr int kPositionCheckDelayMs = 150;
    // How close to an edge a press resizes, in pixels.
    static constexpr double kResizeBand = 6;
    // Whether the level's _NET_WM_STATE_FULLSCREEN is asked now.
    bool isCoveringPanels() const { return coveringPanels_; }

    Rect frame() const override;
    void setFrame(const Rect& frame) override;
    std::optional<Rect> screenFrame() const override;
    std::optional<Rect> visibleScreenFrame() const override;
    int level() const override { return level_; }
    void setLevel(int level) override;
    bool isMovable() const override { return movable_; }
    void setMovable(bool movable) override;
    bool hasShadow() const override { return shadow_; }
    void setHasShadow(bool shadow) override { shadow_ = shadow; }
    bool isResizable() const override { return resizable_; }
    void setResizable(bool resizable) override;
    std::optional<Size> contentAspectRatio() const override { return aspect_; }
    void setContentAspectRatio(std::optional<Size> ratio) override;
    std::optional<Size> contentMinimumSize() const override { return minimum_; }
    void setContentMinimumSize(std::optional<Size> size) override;
    void beginDrag() override;
    void orderInBelowOthers() override;
    void orderOut() override;
    bool isVisible() const override;
    bool isFullScreen() const override { return fullScreen_; }
    void setFullScreen(bool fullScreen) override;
    bool isFullScreenCapable() const override { return fullScreenCapable_; }
    void setFullScreenCapable(bool capable) override { fullScreenCapable_ = capable; }
    std::shared_ptr<void> observeFullScreen(std::function<void(FullScreenTransition)> handler) override;
    bool isInLiveResize() const override { return liveResize_; }
    std::shared_ptr<void> observeLiveResizeEnd(std::function<void()> handler) override;
    double alpha() const override;
    void setAlpha(double alpha) override;
    void fade(double alpha, double delay, double duration, std::function<void()> completion) override;
    double cornerRadius() const override { return cornerRadius_; }
    void setCornerRadius(double radius, bool animated) override;
    bool ignoresMouseEvents() const override { return ignoresMouse_; }
    void setIgnoresMouseEvents(bool ignores) override;
    void addChild(std::shared_ptr<ManagedWindow> child) override;
    void removeChild(const ManagedWindow& child) override;
    std::vector<std::shared_ptr<ManagedWindow>> children() const override { return children_; }
    std::shared_ptr<void> observeResize(std::function<void()> handler) override;
    // From Qt's screens: added, removed, a geometry or a work area changed.
    std::shared_ptr<void> observeScreenChange(std::function<void()> handler) override;
    // As given, else by the widget's Qt type; a shown window is told at once
    // whether it is listed.
    WindowRole role() const override;
    void setRole(WindowRole role) override;
    // What the shell is told of the window now: its role's hints, as a
    // normal window while it is (or is asked to be) full screen.
    ShellHints shellHints() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit QtManagedWindow(QWidget* widget);
    void applyFlags();
    // Each child names this window as its transient parent while the window
    // manager manages it as a top-level, and none otherwise.
    void applyTransientParents();
    void applyMask();
    void applyCollection();
    // The hints for the current geometry, or for `target` before a change of
    // frame is asked for.
    void applySizeHints(std::optional<QRect> target = std::nullopt);
    void applyCoverage();
    void confirmPosition();
    void passInputThrough();
    void watchHandle();
    bool startEdgeResize(const QPointF& position);
    void beginLiveResize();
    void endLiveResizeIfReleased();
    void followWindowManagerFullScreen();
    void confirmFullScreen(bool timedOut);
    // Leaving full screen: back in the frame it had before.
    void restoreFrameBeforeFullScreen();
    // The frame with the position the server has (Qt's may lag a window manager's move).
    Rect frameOnServer() const;
    void writeShellHintsNow();
    // Tells the window manager of a shown window whether it is listed.
    void tellListing();
    // While full screen, Escape is taken from whichever window the pointer
    // is over (the renderer's, embedded in ours, would get it) and handed to
    // this window as its own key.
    void followEscape();
    // The window manager's answer, read from _NET_WM_STATE.
    std::optional<bool> reportedFullScreen() const;
    double desktopHeight() const;
    template <class... Args>
    using Handlers = std::vector<std::weak_ptr<std::function<void(Args...)>>>;
    template <class... Args>
    static std::shared_ptr<void> keep(Handlers<Args...>& handlers, std::function<void(Args...)> handler);
    template <class... Args>
    static void notify(Handlers<Args...>& handlers, Args... args);

    QPointer<QWidget> widget_;
    int level_ = 0;
    bool movable_ = true;
    bool shadow_ = true;
    bool resizable_ = false;
    std::optional<Size> aspect_;
    std::optional<Size> minimum_;
    bool fullScreen_ = false;
    std::optional<bool> pendingFullScreen_;
    // The frame before full screen: the window manager that takes the window
    // on again on the way (mapped again for its type, withdrawn by a fade)
    // knows only the full-screen one.
    std::optional<Rect> frameBeforeFullScreen_;
    QTimer fullScreenTimeout_;
    QTimer fullScreenPoll_;
    // Checks Qt's idea of the position against the server's once a window
    // manager's moves have settled.
    QTimer positionCheck_;
    bool fullScreenCapable_ = false;
    double cornerRadius_ = 0;
    bool cornersCut_ = false;  // the widget's mask is our rounded one
    bool ignoresMouse_ = false;
    // The native window whose input region was emptied since it last appeared.
    std::uint32_t inputPassedThrough_ = 0;
    std::uint32_t collectionBehavior_ = 0;
    bool liveResize_ = false;
    concurrencykit::Token releaseWatch_;
    concurrencykit::Token escapeGrab_;
    bool settingFrame_ = false;
    bool coveringPanels_ = false;
    // Coverage was taken back; the window manager has not yet dropped the state.
    bool uncovering_ = false;
    // The last full-screen change timed out: the window manager's state says nothing.
    bool fullScreenUnanswered_ = false;
    QPointer<QWindow> handle_;
    QSize lastSize_;
    QPoint lastPosition_;
    std::vector<std::shared_ptr<ManagedWindow>> children_;
    Handlers<> resizeHandlers_;
    Handlers<FullScreenTransition> fullScreenHandlers_;
    Handlers<> liveResizeEndHandlers_;
    Handlers<> screenHandlers_;
    bool watchesScreens_ = false;
};

}  // namespace lumora::windowsystem
