/*
 * Turns Qt input events and raw button presses into calls to registered handlers, with positions
 * in bottom-left coordinates. An application-wide event filter builds a LocalEvent and offers it
 * to the local handlers in order of registration until one claims it. Presses elsewhere come
 * through the EventMonitor and carry a position only. A local registration lasts as long as its
 * token, since the list here holds weak references.
 */
#include "WindowManagement/widgets/QtWindowEventMonitors.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "EventMonitor/EventMonitor.h"
#include "FernhollowLogger/Logger.h"
#include "UIComponents/widgets/PointerMonitors.h"
#include "UIComponents/widgets/QtManagedWindow.h"

namespace lumora::windowmanagement {
namespace qtwindoweventmonitors {

// Bottom-left screen coordinates of a point of Qt's desktop.
windowsystem::Point bottomLeft(QPointF global) {
    // QRect::bottom() is top + height - 1, hence the + 1.0: a desktop 1080 high starting at 0
    // gives 1079 + 1 = 1080 to flip against.
    const QScreen* primary = QGuiApplication::primaryScreen();
    const double height = primary ? primary->virtualGeometry().bottom() + 1.0 : 0.0;
    return {global.x(), windowsystem::flippedY(global.y(), height)};
}

}  // namespace qtwindoweventmonitors

QtWindowEventMonitors::QtWindowEventMonitors(std::shared_ptr<eventmonitor::EventMonitor> global)
    : global_(std::move(global)) {
    // qApp is null before a QApplication exists and after it has gone.
    if (qApp) qApp->installEventFilter(this);
}

QtWindowEventMonitors::~QtWindowEventMonitors() {
    if (qApp) qApp->removeEventFilter(this);
}

WindowEventMonitors::Token QtWindowEventMonitors::addLocalMonitor(std::function<bool(const LocalEvent&)> handler) {
    auto token = std::make_shared<std::function<bool(const LocalEvent&)>>(std::move(handler));
    local_.push_back(token);
    return token;
}

WindowEventMonitors::Token QtWindowEventMonitors::addGlobalMonitor(std::function<void(windowsystem::Point)> handler) {
    // Looked up on first need, so using local monitors alone does not reach for the shared event
    // monitor.
    if (!global_) global_ = eventmonitor::sharedEventMonitor();
    auto outcome = global_->watchButtonPresses([handler = std::move(handler)](std::uint32_t button) {
        // Left and right presses only, and only outside our windows.
        if (button != 1 && button != 3) return;
        const QPoint pointer = QCursor::pos();
        // A press over our own window also reaches the event filter; passing it on here would
        // report it twice.
        if (uicomponents::isOverOurWindow(pointer)) return;
        handler(qtwindoweventmonitors::bottomLeft(pointer));
    });
    if (!outcome) {
        // The flag is static, shared by all instances, so the warning comes once per process and
        // later refusals return null silently.
        static bool told = false;
        if (!std::exchange(told, true)) {
            fernhollowlogger::Logger("WindowManagement").warning([failure = *outcome.failure] {
                return std::string("Panels will not close on clicks outside the application: ") +
                       eventmonitor::describe(failure);
            });
        }
        return nullptr;
    }
    return std::make_shared<concurrencykit::Token>(std::move(outcome.token));
}

bool QtWindowEventMonitors::eventFilter(QObject* watched, QEvent* event) {
    // Events reach the top-level QWindow first, then the widget: one look each.
    auto* window = qobject_cast<QWindow*>(watched);
    if (!window) return false;
    LocalEvent local;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton) return false;
        local.kind = mouse->button() == Qt::LeftButton ? LocalEvent::Kind::leftMouseDown : LocalEvent::Kind::rightMouseDown;
        local.location = qtwindoweventmonitors::bottomLeft(mouse->globalPosition());
        break;
    }
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad modifier tells where a key sits, not what is held down, so it is masked out
        // before the exact comparisons. Shift+F10 counts as the menu key, Ctrl+Shift+F10 does not.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        local.kind = LocalEvent::Kind::keyDown;
        local.isEscape = key->key() == Qt::Key_Escape;
        local.isContextMenuKey = (key->key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
                                 (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
        break;
    }
    default:
        return false;
    }
    // Finds the widget behind the native window. Without a match the event still goes to the
    // handlers, with window and title left at their defaults.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() != window) continue;
        local.window = windowsystem::QtManagedWindow::forWidget(widget);
        local.windowTitle = widget->windowTitle().toStdString();
        break;
    }
    std::erase_if(local_, [](const auto& each) { return each.expired(); });
    // A handler may add monitors while it runs, which could move the vector's elements, so the
    // loop walks a copy. Locking at each step skips a handler whose token was dropped by an
    // earlier one, and keeps the running one alive until it returns.
    const auto snapshot = local_;
    for (const auto& weak : snapshot) {
        const auto handler = weak.lock();
        // True claims the event: later handlers do not see it, and Qt does not deliver it to the
        // window.
        if (handler && (*handler)(local)) return true;
    }
    return false;
}

}  // namespace lumora::windowmanagement
