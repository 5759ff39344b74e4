#include "WindowManagement/widgets/QtWindowEventMonitors.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "WindowSystem/widgets/QtManagedWindow.h"

namespace lumora::windowmanagement {

QtWindowEventMonitors::QtWindowEventMonitors() {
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

WindowEventMonitors::Token QtWindowEventMonitors::addGlobalMonitor(std::function<void(windowsystem::Point)>) {
    return nullptr;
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
        const QScreen* primary = QGuiApplication::primaryScreen();
        const double height = primary ? primary->virtualGeometry().bottom() + 1.0 : 0.0;
        local.location = {mouse->globalPosition().x(), windowsystem::flippedY(mouse->globalPosition().y(), height)};
        break;
    }
    case QEvent::KeyPress:
        local.kind = LocalEvent::Kind::keyDown;
        local.isEscape = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
        break;
    default:
        return false;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() != window) continue;
        local.window = windowsystem::QtManagedWindow::forWidget(widget);
        local.windowTitle = widget->windowTitle().toStdString();
        break;
    }
    std::erase_if(local_, [](const auto& each) { return each.expired(); });
    const auto snapshot = local_;
    for (const auto& weak : snapshot) {
        const auto handler = weak.lock();
        if (handler && (*handler)(local)) return true;
    }
    return false;
}

}  // namespace lumora::windowmanagement
