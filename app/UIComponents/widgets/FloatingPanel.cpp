/*
 * Builds a frameless translucent window whose flags follow from the window level hints, and can
 * tie it to another window. Attaching installs an event filter on that window, through which its
 * moves shift the panel and its activation or restacking raises it. What Qt's flags don't cover is
 * asked of the X server in showEvent, over a connection shared by the panels: stickiness for a
 * panel that takes input, an empty input region for one that is transparent to it.
 */
#include "UIComponents/widgets/FloatingPanel.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWindow>

#include <memory>

#include <xcb/xcb.h>

#include "ConcurrencyKit/MainThread.h"
#include "UIComponents/widgets/ScreenCoordinates.h"
#include "UIComponents/widgets/WindowFade.h"
#include "WindowSystem/WindowLevels.h"
#include "WindowSystem/X11Display.h"

namespace lumora::uicomponents {

FloatingPanel::FloatingPanel(bool takesInput, QWidget* parent) : QWidget(parent), takesInput_(takesInput) {
    concurrencykit::assertMainThread();
    using namespace windowsystem;
    const LevelHints hints = hintsForLevel(windowlevel::popUpMenu, takesInput);
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint;
    // An override-redirect window bypasses the window manager and must not accept focus. Otherwise
    // the window manager is asked to keep the panel on top.
    if (hints.stacking == X11Stacking::overrideRedirect) {
        flags |= Qt::ToolTip | Qt::BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus;
    } else {
        flags |= Qt::Tool | Qt::WindowStaysOnTopHint;
    }
    if (hints.transparentForInput) flags |= Qt::WindowTransparentForInput;
    setWindowFlags(flags);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating, !takesInput);
    if (hints.transparentForInput) setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FloatingPanel::attachToWindow(QWidget* window) {
    window = window != nullptr ? window->window() : nullptr;
    // Attaching to the same window again changes nothing, and so does passing null while detached.
    if (window == parentWindow_) return;
    detachFromWindow();
    if (window == nullptr) return;
    parentWindow_ = window;
    // The base for the first move: eventFilter shifts the panel by the difference from this
    // position, not to a fixed offset.
    parentPosition_ = window->pos();
    window->installEventFilter(this);
    // Forces the native window into being; before that windowHandle() can be null and no transient
    // parent could be set.
    winId();
    if (window->windowHandle() != nullptr && windowHandle() != nullptr) {
        windowHandle()->setTransientParent(window->windowHandle());
    }
}

void FloatingPanel::detachFromWindow() {
    if (parentWindow_) parentWindow_->removeEventFilter(this);
    parentWindow_.clear();
    if (windowHandle() != nullptr) windowHandle()->setTransientParent(nullptr);
}

// The conversion needs the panel's height, so resize the panel before placing it by its
// bottom-left origin.
void FloatingPanel::setFrameOrigin(Point origin) { move(qtTopLeft(origin, {double(width()), double(height())})); }

void FloatingPanel::setVisibleShape(const QPainterPath& shape) {
    // Decided at the time of the call: a mask set here stays until the next call, even if window
    // alpha begins to show in between.
    if (windowAlphaShows()) {
        clearMask();
    } else {
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
}

Rect FloatingPanel::frameInScreen() const { return fromQt(geometry()); }

namespace {

// Opened on first use and kept for the life of the process. The result can be null, so callers
// test it.
windowsystem::X11Display* panelDisplay() {
    static const std::unique_ptr<windowsystem::X11Display> display = windowsystem::X11Display::open();
    return display.get();
}

}  // namespace

void FloatingPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (takesInput_) {
        // A managed panel joins every desktop, as one that takes no input
        // does by being unmanaged: asked of the window manager once the
        // platform window is mapped, after this event.
        QMetaObject::invokeMethod(
            this,
            [this] {
                windowsystem::X11Display* x = panelDisplay();
                // This runs from the event queue, and the panel may have been hidden since. If the
                // panel is destroyed first, Qt drops the call, as the panel is its context object.
                if (!x || !isVisible() || windowHandle() == nullptr) return;
                const auto id = static_cast<windowsystem::WindowId>(windowHandle()->winId());
                x->requestWindowState(id, true, "_NET_WM_STATE_STICKY");
                x->requestDesktop(id, windowsystem::allDesktops);
                xcb_flush(x->connection());
            },
            Qt::QueuedConnection);
    }
    if (!windowFlags().testFlag(Qt::WindowTransparentForInput) || windowHandle() == nullptr) return;
    // Clicks and motion pass through to whatever lies below: an empty input
    // region on the window as it is now (Qt may have made it anew).
    const WId window = windowHandle()->winId();
    // Showing the same native window again needs no second request; a window that Qt made anew has
    // another id and gets past this test.
    if (window == clearedInput_) return;
    // Qt's own connection made the window: it must have reached the server first.
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) xcb_flush(x11->connection());
    windowsystem::X11Display* display = panelDisplay();
    // The id is stored only on success, so a failed request is tried again at the next show.
    if (display && display->clearInputRegion(static_cast<windowsystem::WindowId>(window))) clearedInput_ = window;
}

bool FloatingPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWindow_) {
        switch (event->type()) {
            case QEvent::Move: {
                // Moves carry the child along, as a window system's child windows move.
                const QPoint now = parentWindow_->pos();
                // Keeps the panel's offset: a parent going from (100, 50) to (130, 50) moves the
                // panel by (30, 0).
                move(pos() + (now - parentPosition_));
                parentPosition_ = now;
                break;
            }
            case QEvent::WindowActivate:
            case QEvent::ZOrderChange:
            case QEvent::Show:
                if (isVisible()) raise();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace lumora::uicomponents
