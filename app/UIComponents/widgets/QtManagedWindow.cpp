#include "UIComponents/widgets/QtManagedWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

#include <xcb/xcb.h>

#include "ConcurrencyKit/MainThread.h"
#include "EventMonitor/EventMonitor.h"
#include "FernhollowLogger/Logger.h"
#include "UIComponents/widgets/WindowFade.h"
#include "WindowSystem/DesktopSession.h"
#include "WindowSystem/SizeHints.h"
#include "WindowSystem/WindowLevels.h"
#include "WindowSystem/X11Display.h"

namespace lumora::windowsystem {

namespace qtmanagedwindow {

const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger log{"QtManagedWindow"};
    return log;
}

std::map<const QWidget*, std::weak_ptr<QtManagedWindow>>& registry() {
    static std::map<const QWidget*, std::weak_ptr<QtManagedWindow>> windows;
    return windows;
}

// One connection of our own for the read-backs; reopened after a broken one.
X11Display* display() {
    static std::unique_ptr<X11Display> shared;
    if (!shared || !shared->isConnected()) shared = X11Display::open();
    return shared.get();
}

// Qt's own connection: its writes of WM_NORMAL_HINTS and ours must reach the
// server in the order they were made.
xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Waits until the server has done what Qt asked so far (mapping a window,
// say), so that a request of ours about that window comes after it.
void syncWithQt() {
    xcb_connection_t* connection = qtConnection();
    if (!connection) return;
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Where the server has `window`'s top-left corner on its root, in device pixels.
std::optional<QPoint> serverRootPosition(xcb_window_t window) {
    xcb_connection_t* connection = qtConnection();
    if (!connection || window == 0) return std::nullopt;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (!tree) return std::nullopt;
    const xcb_window_t root = tree->root;
    std::free(tree);
    xcb_translate_coordinates_reply_t* at =
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
    if (!at) return std::nullopt;
    const QPoint position(at->dst_x, at->dst_y);
    std::free(at);
    return position;
}

// Qt's device-independent pixels and the server's: a screen's top-left is
// the same point in both, and from there a length is devicePixelRatio times
// longer on the server.
QRect toDevicePixels(const QRect& rect, const QScreen* screen) {
    if (!screen) return rect;
    const double scale = screen->devicePixelRatio();
    const QPoint origin = screen->geometry().topLeft();
    const auto device = [&](int value, int from) { return from + static_cast<int>(std::lround((value - from) * scale)); };
    return QRect(device(rect.x(), origin.x()), device(rect.y(), origin.y()), static_cast<int>(std::lround(rect.width() * scale)),
                 static_cast<int>(std::lround(rect.height() * scale)));
}

QPoint fromDevicePixels(const QPoint& point, const QScreen* screen) {
    if (!screen) return point;
    const double scale = screen->devicePixelRatio();
    const QPoint origin = screen->geometry().topLeft();
    const auto logical = [&](int value, int from) { return from + static_cast<int>(std::lround((value - from) / scale)); };
    return QPoint(logical(point.x(), origin.x()), logical(point.y(), origin.y()));
}

QRect toQt(const Rect& rect, double desktopHeight) {
    const Rect top = flipped(rect, desktopHeight);
    return QRect(static_cast<int>(std::lround(top.x)), static_cast<int>(std::lround(top.y)),
                 static_cast<int>(std::lround(top.width)), static_cast<int>(std::lround(top.height)));
}

Rect fromQt(const QRect& rect, double desktopHeight) {
    return flipped(Rect{double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())}, desktopHeight);
}

// The role a managed window was given, kept on its widget: Qt may make a new
// native window for the same widget.
constexpr const char* roleProperty = "lumoraWindowRole";

WindowRole roleForType(Qt::WindowType type) {
    switch (type) {
        case Qt::Tool:
        case Qt::Drawer:
        case Qt::SplashScreen: return WindowRole::utility;
        case Qt::Popup: return WindowRole::popUpMenu;
        case Qt::ToolTip: return WindowRole::tooltip;
        default: return WindowRole::switchable;
    }
}

WindowRole roleOf(const QWindow& window) {
    if (const QWidget* widget = QWidget::find(window.winId())) {
        const QVariant given = widget->window()->property(roleProperty);
        if (given.isValid()) return static_cast<WindowRole>(given.toInt());
    }
    return roleForType(window.type());
}

// Qt keeps the server's size of a window moved to a screen of another
// scale, so the window's own size would shrink or grow with the scale: a
// window of ours keeps its size instead, drawn at the new scale. The change
// is heard before the widget's resize (its window's size may have changed
// already); `keep` restores the size once the resize has come.
void keepSizeAcrossScales(QWindow* window, const QWidget* widget, QObject* context, std::function<void(QSize)> keep) {
    QObject::connect(window, &QWindow::screenChanged, context, [widget = QPointer<const QWidget>(widget), context,
                                                                keep = std::move(keep)] {
        if (!widget) return;
        const QSize kept = widget->size();
        QMetaObject::invokeMethod(context, [kept, keep] { keep(kept); }, Qt::QueuedConnection);
    });
}

constexpr const char* keepsSizeProperty = "lumoraKeepsSizeAcrossScales";

// Sees every window's show before Qt maps it.
class ShellHintsFilter final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show) return false;
        auto* window = qobject_cast<QWindow*>(watched);
        if (!window || !window->isTopLevel() || !window->handle()) return false;
        const auto id = static_cast<WindowId>(window->winId());
        const QWidget* widget = QWidget::find(window->winId());
        const auto found = widget ? registry().find(widget->window()) : registry().end();
        const auto managed = found == registry().end() ? nullptr : found->second.lock();
        // A managed window keeps its size itself, with its size hints.
        if (!managed && widget && !window->property(keepsSizeProperty).toBool()) {
            window->setProperty(keepsSizeProperty, true);
            QPointer<QWidget> target(widget->window());
            keepSizeAcrossScales(window, target, window, [target](QSize kept) {
                if (target && target->size() != kept && !target->isFullScreen()) target->resize(kept);
            });
        }
        if (!writeShellHints(qtConnection(), id, managed ? managed->shellHints() : hintsForRole(roleOf(*window))))
            logger().warning([id] { return "The server refused the shell hints of window " + std::to_string(id); });
        return false;
    }
};

}  // namespace qtmanagedwindow

using qtmanagedwindow::fromQt;
using qtmanagedwindow::toQt;

void QtManagedWindow::installShellHints() {
    static QPointer<QObject> installed;
    if (installed || !qGuiApp) return;
    installed = new qtmanagedwindow::ShellHintsFilter;
    installed->setParent(qGuiApp);
    qGuiApp->installEventFilter(installed);
}

WindowRole QtManagedWindow::role() const {
    if (!widget_) return WindowRole::switchable;
    const QVariant given = widget_->property(qtmanagedwindow::roleProperty);
    return given.isValid() ? static_cast<WindowRole>(given.toInt()) : qtmanagedwindow::roleForType(widget_->windowType());
}

void QtManagedWindow::setRole(WindowRole role) {
    if (!widget_) return;
    const QVariant given = widget_->property(qtmanagedwindow::roleProperty);
    if (given.isValid() && static_cast<WindowRole>(given.toInt()) == role) return;
    widget_->setProperty(qtmanagedwindow::roleProperty, static_cast<int>(role));
    tellListing();
    applyTransientParents();
}

void QtManagedWindow::tellListing() {
    X11Display* x = qtmanagedwindow::display();
    if (!x || !widget_ || !widget_->isVisible()) return;
    const WindowRole role = this->role();
    const bool listed = hintsForRole(role).listed;
    const auto id = nativeId();
    qtmanagedwindow::syncWithQt();
    const bool ok = x->requestWindowState(id, !listed, "_NET_WM_STATE_SKIP_TASKBAR") &&
                    x->requestWindowState(id, !listed, "_NET_WM_STATE_SKIP_PAGER");
    if (!ok) qtmanagedwindow::logger().warning([id] { return "The server refused the taskbar state of window " + std::to_string(id); });
    xcb_flush(x->connection());
}

ShellHints QtManagedWindow::shellHints() const {
    return hintsForRole(role(), fullScreen_ || pendingFullScreen_.value_or(false));
}

void QtManagedWindow::writeShellHintsNow() {
    X11Display* x = qtmanagedwindow::display();
    if (!x || !widget_ || !widget_->windowHandle()) return;
    if (!writeShellHints(x->connection(), nativeId(), shellHints()))
        qtmanagedwindow::logger().warning([] { return std::string("The server refused the window's type"); });
}

std::shared_ptr<QtManagedWindow> QtManagedWindow::make(QWidget* widget) {
    installShellHints();
    auto window = std::shared_ptr<QtManagedWindow>(new QtManagedWindow(widget));
    qtmanagedwindow::registry()[widget] = window;
    return window;
}

std::shared_ptr<ManagedWindow> QtManagedWindow::forWidget(const QWidget* widget) {
    if (!widget) return nullptr;
    const auto found = qtmanagedwindow::registry().find(widget->window());
    return found == qtmanagedwindow::registry().end() ? nullptr : found->second.lock();
}

QtManagedWindow::QtManagedWindow(QWidget* widget) : widget_(widget) {
    concurrencykit::assertMainThread();
    widget->installEventFilter(this);
    watchHandle();
    lastSize_ = widget->size();
    lastPosition_ = widget->pos();
    fullScreenTimeout_.setSingleShot(true);
    fullScreenTimeout_.setInterval(kFullScreenTimeoutMs);
    connect(&fullScreenTimeout_, &QTimer::timeout, this, [this] { confirmFullScreen(true); });
    positionCheck_.setSingleShot(true);
    positionCheck_.setInterval(kPositionCheckDelayMs);
    connect(&positionCheck_, &QTimer::timeout, this, [this] { confirmPosition(); });
    fullScreenPoll_.setInterval(50);
    connect(&fullScreenPoll_, &QTimer::timeout, this, [this] {
        if (pendingFullScreen_ && reportedFullScreen() == pendingFullScreen_) confirmFullScreen(false);
    });
}

QtManagedWindow::~QtManagedWindow() {
    auto& windows = qtmanagedwindow::registry();
    for (auto it = windows.begin(); it != windows.end();) it = it->second.expired() ? windows.erase(it) : std::next(it);
    if (widget_) widget_->removeEventFilter(this);
    if (handle_) handle_->removeEventFilter(this);
}

WindowId QtManagedWindow::nativeId() const {
    // The widget's own id goes stale when a change of flags makes Qt build a
    // new X window; its window handle always has the live one.
    if (!widget_) return 0;
    if (QWindow* handle = widget_->windowHandle()) return static_cast<WindowId>(handle->winId());
    return static_cast<WindowId>(widget_->winId());
}

void QtManagedWindow::watchHandle() {
    QWindow* handle = widget_ ? widget_->windowHandle() : nullptr;
    if (handle == handle_) return;
    if (handle_) {
        handle_->removeEventFilter(this);
        disconnect(handle_, &QWindow::screenChanged, this, nullptr);
    }
    handle_ = handle;
    if (!handle_) return;
    handle_->installEventFilter(this);
    // Its size kept on a screen of another scale, the window manager's
    // bounds in the new screen's pixels first.
    qtmanagedwindow::keepSizeAcrossScales(handle_, widget_, this, [this](QSize kept) {
        if (!widget_) return;
        if (fullScreen_ || pendingFullScreen_ || coveringPanels_ || widget_->size() == kept) {
            applySizeHints();
            return;
        }
        // Grown, it stays on its screen where it fits.
        QRect target(widget_->pos(), kept);
        if (const QScreen* screen = widget_->screen()) {
            const QRect area = screen->availableGeometry();
            target.moveLeft(std::max(area.left(), std::min(target.left(), area.right() + 1 - target.width())));
            target.moveTop(std::max(area.top(), std::min(target.top(), area.bottom() + 1 - target.height())));
        }
        applySizeHints(target);
        widget_->setGeometry(target);
        applySizeHints();
    });
}

template <class... Args>
std::shared_ptr<void> QtManagedWindow::keep(Handlers<Args...>& handlers, std::function<void(Args...)> handler) {
    auto token = std::make_shared<std::function<void(Args...)>>(std::move(handler));
    handlers.push_back(token);
    return token;
}

template <class... Args>
void QtManagedWindow::notify(Handlers<Args...>& handlers, Args... args) {
    std::erase_if(handlers, [](const auto& handler) { return handler.expired(); });
    const auto snapshot = handlers;
    for (const auto& weak : snapshot)
        if (const auto handler = weak.lock()) (*handler)(args...);
}

double QtManagedWindow::desktopHeight() const {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->virtualGeometry().bottom() + 1.0 : 0.0;
}

Rect QtManagedWindow::frame() const { return widget_ ? fromQt(widget_->geometry(), desktopHeight()) : Rect{}; }

void QtManagedWindow::setFrame(const Rect& frame) {
    if (!widget_) return;
    settingFrame_ = true;
    applySizeHints(toQt(frame, desktopHeight()));
    widget_->setGeometry(toQt(frame, desktopHeight()));
    settingFrame_ = false;
    applySizeHints();
    // Hidden windows get no resize event until shown; the observers hear it now.
    if (widget_->size() != lastSize_) {
        lastSize_ = widget_->size();
        notify(resizeHandlers_);
    }
    lastPosition_ = widget_->pos();
    applyMask();
}

void QtManagedWindow::applySizeHints(std::optional<QRect> target) {
    if (!widget_ || !widget_->isWindow() || !widget_->testAttribute(Qt::WA_WState_Created)) return;
    // The window manager reads the hints in the server's pixels.
    const QScreen* screen = widget_->screen();
    const QRect g = qtmanagedwindow::toDevicePixels(target.value_or(widget_->geometry()), screen);
    const bool fillsScreen = fullScreen_ || pendingFullScreen_ || coveringPanels_;
    std::optional<Size> minimum = minimum_;
    if (minimum && screen) minimum = Size{minimum->width * screen->devicePixelRatio(), minimum->height * screen->devicePixelRatio()};
    const SizeHints hints = sizeHintsFor(resizable_, fillsScreen, aspect_, minimum,
                                         Rect{double(g.x()), double(g.y()), double(g.width()), double(g.height())});
    const auto id = nativeId();
    if (!writeSizeHints(qtmanagedwindow::qtConnection(), id, hints))
        qtmanagedwindow::logger().warning([id] { return "The server refused the size hints of window " + std::to_string(id); });
}

void QtManagedWindow::applyCoverage() {
    X11Display* x = qtmanagedwindow::display();
    if (!widget_ || !x || !widget_->isVisible() || fullScreen_ || pendingFullScreen_) return;
    const bool wanted = hintsForLevel(level_, !ignoresMouse_).coversPanels;
    if (wanted == coveringPanels_) return;
    coveringPanels_ = wanted;
    uncovering_ = !wanted;
    // Unbounded before the window manager sizes it; bounded again by the next frame.
    if (wanted) applySizeHints();
    qtmanagedwindow::syncWithQt();
    if (!x->requestWindowState(nativeId(), wanted, "_NET_WM_STATE_FULLSCREEN"))
        qtmanagedwindow::logger().warning([] { return std::string("The server refused a window covering its screen"); });
    xcb_flush(x->connection());
}

std::optional<Rect> QtManagedWindow::screenFrame() const {
    const QScreen* screen = widget_ ? widget_->screen() : nullptr;
    if (!screen) return std::nullopt;
    return fromQt(screen->geometry(), desktopHeight());
}

std::optional<Rect> QtManagedWindow::visibleScreenFrame() const {
    const QScreen* screen = widget_ ? widget_->screen() : nullptr;
    if (!screen) return std::nullopt;
    return fromQt(screen->availableGeometry(), desktopHeight());
}

void QtManagedWindow::applyFlags() {
    if (!widget_) return;
    const LevelHints hints = hintsForLevel(level_, !ignoresMouse_);
    Qt::WindowFlags flags = widget_->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, hints.stacking == X11Stacking::managedAbove);
    flags.setFlag(Qt::BypassWindowManagerHint, hints.stacking == X11Stacking::overrideRedirect);
    flags.setFlag(Qt::WindowTransparentForInput, hints.transparentForInput);
    if (flags == widget_->windowFlags()) return;
    // Qt hides a window whose flags change; it comes back where it was.
    const bool wasVisible = widget_->isVisible();
    const QRect geometry = widget_->geometry();
    widget_->setWindowFlags(flags);
    widget_->setGeometry(geometry);
    if (wasVisible) widget_->show();
    applyTransientParents();
}

void QtManagedWindow::setLevel(int level) {
    level_ = level;
    applyFlags();
    applyCoverage();
    restackAll();
}

void QtManagedWindow::setCollectionBehavior(std::uint32_t behavior) {
    collectionBehavior_ = behavior;
    applyCollection();
}

void QtManagedWindow::applyCollection() {
    X11Display* x = qtmanagedwindow::display();
    if (!widget_ || !x || !widget_->isVisible()) return;
    const CollectionHints hints = hintsForCollection(collectionBehavior_);
    const auto id = nativeId();
    if (hints.sticky) {
        const bool ok = x->requestWindowState(id, true, "_NET_WM_STATE_STICKY") && x->requestDesktop(id, allDesktops);
        if (!ok) qtmanagedwindow::logger().warning([] { return std::string("The server refused a sticky window"); });
    }
    xcb_flush(x->connection());
}

void QtManagedWindow::restackAll() {
    X11Display* x = qtmanagedwindow::display();
    if (!x) return;
    std::vector<StackedWindow> windows;
    std::map<std::uint32_t, bool> managed;
    for (const auto& [widget, weak] : qtmanagedwindow::registry()) {
        const auto window = weak.lock();
        if (!window || !window->widget_ || !window->widget_->isVisible()) continue;
        const auto id = window->nativeId();
        windows.push_back({id, window->level_, hintsForCollection(window->collectionBehavior_).keptAboveFullScreen});
        managed[id] = hintsForLevel(window->level_, !window->ignoresMouse_).stacking != X11Stacking::overrideRedirect;
    }
    // Each to the top of its layer, from the bottom up: the window manager's
    // layers keep normal windows below ours, and raising in order leaves ours
    // in order (a sibling in another layer is not reliably honoured).
    for (const auto id : restackOrder(windows)) {
        if (!x->restackAbove(id, 0, managed[id])) {
            qtmanagedwindow::logger().warning([&] { return "Restacking window " + std::to_string(id) + " failed"; });
        }
    }
    xcb_flush(x->connection());
}

void QtManagedWindow::setIgnoresMouseEvents(bool ignores) {
    ignoresMouse_ = ignores;
    inputPassedThrough_ = 0;
    if (widget_) widget_->setAttribute(Qt::WA_TransparentForMouseEvents, ignores);
    applyFlags();
}

void QtManagedWindow::passInputThrough() {
    X11Display* x = qtmanagedwindow::display();
    if (!ignoresMouse_ || !handle_ || !handle_->isExposed() || !x) return;
    const auto id = nativeId();
    if (id == inputPassedThrough_) return;
    // Qt empties the input region before the window is mapped; a window
    // manager that frames the window gives the frame the client's region only
    // when told of a change after it took the window on, and until then the
    // frame takes the clicks. The window shows only once it is framed: the
    // same empty region again now reaches the frame.
    qtmanagedwindow::syncWithQt();
    if (x->clearInputRegion(id)) {
        inputPassedThrough_ = id;
    } else {
        qtmanagedwindow::logger().warning([id] { return "The server refused an empty input region for window " + std::to_string(id); });
    }
    xcb_flush(x->connection());
}

void QtManagedWindow::setResizable(bool resizable) {
    resizable_ = resizable;
    setContentMinimumSize(minimum_);
}

void QtManagedWindow::setContentAspectRatio(std::optional<Size> ratio) {
    aspect_ = ratio;
    applySizeHints();
}

void QtManagedWindow::setContentMinimumSize(std::optional<Size> size) {
    minimum_ = size;
    if (!widget_) return;
    if (resizable_ && size) {
        widget_->setMinimumSize(static_cast<int>(std::ceil(size->width)), static_cast<int>(std::ceil(size->height)));
    } else {
        widget_->setMinimumSize(0, 0);
    }
    applySizeHints();
}

bool QtManagedWindow::startEdgeResize(const QPointF& position) {
    if (!widget_ || !handle_ || !resizable_ || fullScreen_ || pendingFullScreen_ || coveringPanels_) return false;
    const std::uint32_t edges =
        resizeEdgesAt({position.x(), position.y()}, {double(widget_->width()), double(widget_->height())}, kResizeBand,
                      std::max(kResizeBand, cornerRadius_));
    // Without a window manager that moves and resizes for clients the press
    // goes on to the window.
    if (edges == 0 || !handle_->startSystemResize(Qt::Edges(static_cast<int>(edges)))) return false;
    beginLiveResize();
    return true;
}

void QtManagedWindow::beginLiveResize() {
    if (liveResize_) return;
    liveResize_ = true;
    std::weak_ptr<QtManagedWindow> weak = weak_from_this();
    // Refused (no XInput 2): the next pointer event on the window ends it.
    releaseWatch_ = eventmonitor::sharedEventMonitor()
                        ->watchButtonReleases([weak](std::uint32_t) {
                            if (const auto self = weak.lock()) self->endLiveResizeIfReleased();
                        })
                        .token;
}

void QtManagedWindow::endLiveResizeIfReleased() {
    if (!liveResize_) return;
    X11Display* x = qtmanagedwindow::display();
    if (x && x->isPointerButtonDown().value_or(false)) return;
    liveResize_ = false;
    releaseWatch_.release();
    notify(liveResizeEndHandlers_);
}

void QtManagedWindow::setMovable(bool movable) {
    movable_ = movable;
    if (widget_) widget_->setProperty(movableProperty, movable);
}

void QtManagedWindow::beginDrag() {
    if (!widget_ || !movable_) return;
    if (QWindow* handle = widget_->windowHandle()) handle->startSystemMove();
}

void QtManagedWindow::orderInBelowOthers() {
    if (!widget_) return;
    widget_->setAttribute(Qt::WA_ShowWithoutActivating, true);
    uicomponents::orderWindowFront(widget_);  // restacked below at once
    watchHandle();
    applyCollection();
    applyCoverage();
    restackAll();
}

void QtManagedWindow::orderOut() {
    if (widget_) uicomponents::orderWindowOut(widget_);
}

bool QtManagedWindow::isVisible() const { return widget_ && widget_->isVisible(); }

std::optional<bool> QtManagedWindow::reportedFullScreen() const {
    X11Display* x = qtmanagedwindow::display();
    if (!widget_ || !x || !widget_->windowHandle()) return std::nullopt;
    const auto states = x->windowStates(nativeId());
    return std::ranges::find(states, "_NET_WM_STATE_FULLSCREEN") != states.end();
}

void QtManagedWindow::setFullScreen(bool fullScreen) {
    if (!widget_ || fullScreen == fullScreen_ || pendingFullScreen_) return;
    if (fullScreen) frameBeforeFullScreen_ = frameOnServer();
    pendingFullScreen_ = fullScreen;
    notify(fullScreenHandlers_, fullScreen ? FullScreenTransition::willEnter : FullScreenTransition::willExit);
    if (!widget_) return;
    // Entering, the window is a normal one to the window manager before it
    // is asked (and before it is mapped again, if it was withdrawn).
    if (fullScreen) writeShellHintsNow();
    // A window manager reads the type only when it takes a window on: a
    // mapped window of another type is withdrawn and mapped again for it.
    const bool retyped = fullScreen && widget_->isVisible() && !hintsForRole(role()).windowType.empty();
    if (retyped) widget_->hide();
    // Faded out where no compositor shows alpha, the window is unmapped while
    // it stays ordered in; a window manager takes the request only from a
    // mapped window, and alpha would not show anyway.
    // Mapped again, the window goes with the state asked for: the window
    // manager reads the state property as it takes the window on, and Qt
    // writes that property from its own state, which still holds the state
    // the window was withdrawn in (its full screen, when leaving it).
    if (!widget_->isVisible() && (retyped || uicomponents::isWindowOrderedIn(widget_))) {
        widget_->setWindowState(fullScreen ? (widget_->windowState() | Qt::WindowFullScreen)
                                           : (widget_->windowState() & ~Qt::WindowFullScreen));
        widget_->show();
    }
    // Our own request, checked: the window manager's answer comes back as
    // the state property (Qt follows it too).
    X11Display* x = qtmanagedwindow::display();
    if (x && widget_->windowHandle() && widget_->isVisible()) {
        if (fullScreen) applySizeHints();
        qtmanagedwindow::syncWithQt();
        if (!x->requestWindowState(nativeId(), fullScreen, "_NET_WM_STATE_FULLSCREEN"))
            qtmanagedwindow::logger().warning([] { return std::string("The server refused a full-screen request"); });
        xcb_flush(x->connection());
    } else {
        widget_->setWindowState(fullScreen ? (widget_->windowState() | Qt::WindowFullScreen)
                                           : (widget_->windowState() & ~Qt::WindowFullScreen));
    }
    // Qt's own state change may have brought the answer already.
    if (!pendingFullScreen_) return;
    fullScreenTimeout_.start();
    fullScreenPoll_.start();
}

void QtManagedWindow::confirmFullScreen(bool timedOut) {
    if (!pendingFullScreen_) return;
    fullScreenTimeout_.stop();
    fullScreenPoll_.stop();
    fullScreenUnanswered_ = timedOut;
    if (timedOut) {
        qtmanagedwindow::logger().warning([&] {
            return std::string("The window manager did not confirm ") + (*pendingFullScreen_ ? "entering" : "leaving") +
                   " full screen within 2 s; going on as if it had";
        });
    }
    fullScreen_ = *std::exchange(pendingFullScreen_, std::nullopt);
    qtmanagedwindow::logger().info([&] {
        return "window " + std::to_string(nativeId()) + (fullScreen_ ? " entered" : " left") + " full screen";
    });
    if (!fullScreen_) {
        writeShellHintsNow();
        restoreFrameBeforeFullScreen();
    }
    // Mapped again on the way, the window may have lost its listing to the
    // window manager's clean-up of the withdrawn one: told again, managed.
    tellListing();
    // Full screen on the user's request covers every other window: it takes
    // the keyboard, so that its keys (Escape) reach it.
    if (fullScreen_ && widget_ && widget_->isVisible()) {
        widget_->raise();
        widget_->activateWindow();
    }
    followEscape();
    notify(fullScreenHandlers_, fullScreen_ ? FullScreenTransition::didEnter : FullScreenTransition::didExit);
}

Rect QtManagedWindow::frameOnServer() const {
    if (!widget_) return {};
    QRect geometry = widget_->geometry();
    if (handle_) {
        if (const auto at = qtmanagedwindow::serverRootPosition(static_cast<xcb_window_t>(nativeId()))) {
            geometry.moveTopLeft(qtmanagedwindow::fromDevicePixels(*at, handle_->screen()));
        }
    }
    return fromQt(geometry, desktopHeight());
}

void QtManagedWindow::restoreFrameBeforeFullScreen() {
    const auto before = std::exchange(frameBeforeFullScreen_, std::nullopt);
    if (!widget_ || !before || frame() == *before) return;
    setFrame(*before);
}

void QtManagedWindow::followEscape() {
    if (!fullScreen_ || !widget_) {
        escapeGrab_.release();
        return;
    }
    if (escapeGrab_.isHeld()) return;
    // Escape's key code in every X keymap of a PC keyboard (evdev's 1 + 8).
    constexpr eventmonitor::XKeyCode escape = 9;
    QPointer<QWidget> target(widget_);
    auto outcome = eventmonitor::sharedEventMonitor()->grabKey(escape, 0, [this, target](eventmonitor::KeyTransition transition) {
        const bool down = transition == eventmonitor::KeyTransition::down;
        QMetaObject::invokeMethod(
            this,
            [target, down] {
                if (!target || !target->windowHandle()) return;
                QCoreApplication::postEvent(target->windowHandle(),
                                            new QKeyEvent(down ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
            },
            Qt::QueuedConnection);
    });
    if (!outcome) {
        qtmanagedwindow::logger().warning([] { return std::string("Escape could not be taken for the full-screen window"); });
        return;
    }
    escapeGrab_ = std::move(outcome.token);
}

std::shared_ptr<void> QtManagedWindow::observeFullScreen(std::function<void(FullScreenTransition)> handler) {
    return keep(fullScreenHandlers_, std::move(handler));
}

std::shared_ptr<void> QtManagedWindow::observeLiveResizeEnd(std::function<void()> handler) {
    return keep(liveResizeEndHandlers_, std::move(handler));
}

std::shared_ptr<void> QtManagedWindow::observeResize(std::function<void()> handler) {
    return keep(resizeHandlers_, std::move(handler));
}

std::shared_ptr<void> QtManagedWindow::observeScreenChange(std::function<void()> handler) {
    if (!watchesScreens_) {
        // Qt's signals, which follow the server's RandR and work-area changes; nothing is polled.
        watchesScreens_ = true;
        const auto changed = [this] { notify(screenHandlers_); };
        const auto follow = [this, changed](QScreen* screen) {
            connect(screen, &QScreen::geometryChanged, this, changed);
            connect(screen, &QScreen::availableGeometryChanged, this, changed);
        };
        for (QScreen* screen : QGuiApplication::screens()) follow(screen);
        connect(qGuiApp, &QGuiApplication::screenAdded, this, [follow, changed](QScreen* screen) {
            follow(screen);
            changed();
        });
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, changed);
        connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, changed);
    }
    return keep(screenHandlers_, std::move(handler));
}

double QtManagedWindow::alpha() const { return widget_ ? uicomponents::windowAlpha(widget_) : 0.0; }

void QtManagedWindow::setAlpha(double alpha) {
    if (!widget_) return;
    uicomponents::stopWindowFade(widget_);
    uicomponents::setWindowAlpha(widget_, std::clamp(alpha, 0.0, 1.0));
}

void QtManagedWindow::fade(double alpha, double delay, double duration, std::function<void()> completion) {
    if (!widget_) return;
    uicomponents::fadeTo(widget_, alpha, delay, duration, std::move(completion));
}

void QtManagedWindow::setCornerRadius(double radius, bool /*animated*/) {
    cornerRadius_ = std::max(0.0, radius);
    applyMask();
}

void QtManagedWindow::applyMask() {
    if (!widget_) return;
    // Without a compositor's alpha the corners can only be cut. Only a mask
    // of ours is cleared: a window that shapes itself (a grip, a round
    // button) keeps its own.
    if (cornerRadius_ <= 0) {
        if (cornersCut_) widget_->clearMask();
        cornersCut_ = false;
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(widget_->rect()), cornerRadius_, cornerRadius_);
    widget_->setMask(QRegion(path.toFillPolygon().toPolygon()));
    cornersCut_ = true;
}

void QtManagedWindow::addChild(std::shared_ptr<ManagedWindow> child) {
    if (!child) return;
    if (std::ranges::find(children_, child) == children_.end()) children_.push_back(child);
    if (auto* qtChild = dynamic_cast<QtManagedWindow*>(child.get()); qtChild && qtChild->widget_ && widget_) {
        qtChild->widget_->winId();
        widget_->winId();
    }
    applyTransientParents();
}

void QtManagedWindow::applyTransientParents() {
    if (!widget_) return;
    // The type the window manager reads first: the role's, else the one Qt gives its kind of window.
    std::string_view type = shellHints().windowType;
    if (type.empty()) {
        switch (widget_->windowType()) {
            case Qt::Tool:
            case Qt::Drawer:
            case Qt::SplashScreen: type = "_NET_WM_WINDOW_TYPE_UTILITY"; break;
            case Qt::Popup: type = "_NET_WM_WINDOW_TYPE_POPUP_MENU"; break;
            case Qt::ToolTip: type = "_NET_WM_WINDOW_TYPE_TOOLTIP"; break;
            default: type = "_NET_WM_WINDOW_TYPE_NORMAL"; break;
        }
    }
    const bool overrideRedirect = hintsForLevel(level_, !ignoresMouse_).stacking == X11Stacking::overrideRedirect;
    QWindow* parent = takesTransientChildren(type, overrideRedirect, platform::isWaylandSession()) ? widget_->windowHandle() : nullptr;
    for (const auto& child : children_) {
        auto* qtChild = dynamic_cast<QtManagedWindow*>(child.get());
        if (!qtChild || !qtChild->widget_) continue;
        // Qt writes WM_TRANSIENT_FOR as it maps the child, when the window manager reads it.
        if (QWindow* handle = qtChild->widget_->windowHandle(); handle && handle->transientParent() != parent) {
            handle->setTransientParent(parent);
        }
    }
}

void QtManagedWindow::removeChild(const ManagedWindow& child) {
    if (auto* qtChild = dynamic_cast<const QtManagedWindow*>(&child); qtChild && qtChild->widget_) {
        if (QWindow* handle = qtChild->widget_->windowHandle()) handle->setTransientParent(nullptr);
    }
    std::erase_if(children_, [&](const auto& each) { return each.get() == &child; });
}

void QtManagedWindow::followWindowManagerFullScreen() {
    const auto reported = reportedFullScreen();
    if (!reported) return;
    if (uncovering_) {
        uncovering_ = *reported;
        return;
    }
    // Covering panels is not full screen; a window manager that never
    // answered says nothing by its silence.
    if (coveringPanels_ || fullScreenUnanswered_ || *reported == fullScreen_) return;
    qtmanagedwindow::logger().info([&] {
        return "window " + std::to_string(nativeId()) + (*reported ? " entered" : " left") + " full screen by the window manager";
    });
    notify(fullScreenHandlers_, *reported ? FullScreenTransition::willEnter : FullScreenTransition::willExit);
    // The window manager's own full screen: it knows the frame to go back to.
    if (*reported) frameBeforeFullScreen_.reset();
    fullScreen_ = *reported;
    writeShellHintsNow();
    if (!fullScreen_) restoreFrameBeforeFullScreen();
    followEscape();
    // Let the window manager size it to the screen (bounded again by the next frame).
    if (fullScreen_) applySizeHints();
    notify(fullScreenHandlers_, fullScreen_ ? FullScreenTransition::didEnter : FullScreenTransition::didExit);
}

// A window manager that frames a window again (after a fade withdrew it, say)
// may move its new frame into place without telling the client: Qt then keeps
// the frame's first position (the root's corner). Asking for the window's own
// position again brings Qt the window manager's answer.
void QtManagedWindow::confirmPosition() {
    if (!widget_ || !widget_->isVisible() || !handle_ || fullScreen_ || pendingFullScreen_ || liveResize_) return;
    X11Display* x = qtmanagedwindow::display();
    if (x && x->isPointerButtonDown().value_or(false)) {
        positionCheck_.start();  // a drag in progress: once it ends
        return;
    }
    const auto server = qtmanagedwindow::serverRootPosition(static_cast<xcb_window_t>(nativeId()));
    if (!server) return;
    const QPoint at = qtmanagedwindow::fromDevicePixels(*server, handle_->screen());
    const QRect believed = widget_->geometry();
    if (believed.topLeft() == at) return;
    qtmanagedwindow::logger().info([&] {
        return "window " + std::to_string(nativeId()) + " is at " + std::to_string(at.x()) + "," + std::to_string(at.y()) +
               ", not at " + std::to_string(believed.x()) + "," + std::to_string(believed.y()) + ": position taken again";
    });
    widget_->setGeometry(QRect(at, believed.size()));
}

bool QtManagedWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == handle_ && handle_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            return mouse->button() == Qt::LeftButton && startEdgeResize(mouse->position());
        }
        case QEvent::Enter:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            endLiveResizeIfReleased();
            break;
        case QEvent::Expose:
            // Unmapped (hidden, or withdrawn by a fade): the next framing needs it again.
            if (!handle_->isExposed()) inputPassedThrough_ = 0;
            passInputThrough();
            break;
        default:
            break;
        }
        return false;
    }
    if (watched != widget_) return false;
    switch (event->type()) {
    case QEvent::WinIdChange:
        watchHandle();
        break;
    case QEvent::Show:
        watchHandle();
        // The platform window maps after this event and writes Qt's hints then.
        QMetaObject::invokeMethod(
            this,
            [this] {
                applySizeHints();
                applyCoverage();
                // Shown again soon after a hide, the window manager may clear
                // the states of the withdrawn window after our hints were
                // written: an unlisted window is told again once managed.
                if (!hintsForRole(role()).listed) tellListing();
            },
            Qt::QueuedConnection);
        break;
    case QEvent::Hide:
        // A withdrawn window loses its states; showing it asks again.
        coveringPanels_ = false;
        inputPassedThrough_ = 0;
        uncovering_ = false;
        break;
    case QEvent::Resize:
        if (widget_->size() != lastSize_) {
            // A resize the window manager does while a button is held (its
            // own binding, say) is a live resize too.
            if (resizable_ && !settingFrame_ && !liveResize_) {
                X11Display* x = qtmanagedwindow::display();
                if (x && x->isPointerButtonDown().value_or(false)) beginLiveResize();
            }
            lastSize_ = widget_->size();
            applyMask();
            notify(resizeHandlers_);
        }
        break;
    case QEvent::Move: {
        if (event->spontaneous()) positionCheck_.start();
        // X11 leaves children where they are; they follow by the same distance.
        const QPoint delta = widget_->pos() - lastPosition_;
        lastPosition_ = widget_->pos();
        if (delta.isNull()) break;
        for (const auto& child : children_) {
            if (auto* qtChild = dynamic_cast<QtManagedWindow*>(child.get()); qtChild && qtChild->widget_) {
                qtChild->widget_->move(qtChild->widget_->pos() + delta);
                qtChild->lastPosition_ = qtChild->widget_->pos();
            }
        }
        break;
    }
    case QEvent::WindowStateChange:
        if (pendingFullScreen_) {
            if (reportedFullScreen() == pendingFullScreen_) confirmFullScreen(false);
        } else {
            followWindowManagerFullScreen();
        }
        break;
    default:
        break;
    }
    return false;
}

}  // namespace lumora::windowsystem
