#include "WindowManagement/widgets/WindowCloseObserver.h"

#include <QEvent>

#include "ConcurrencyKit/MainThread.h"

namespace lumora::windowmanagement {

WindowCloseObserver::WindowCloseObserver(QWidget* window, std::function<void()> onClose)
    : window_(window), onClose_(std::move(onClose)) {
    concurrencykit::assertMainThread();
    if (!window) return;
    window->installEventFilter(this);
    destroyed_ = QObject::connect(window, &QObject::destroyed, this, [this] { fire(); });
}

WindowCloseObserver::~WindowCloseObserver() { remove(); }

void WindowCloseObserver::remove() {
    QObject::disconnect(destroyed_);
    if (window_) window_->removeEventFilter(this);
    window_ = nullptr;
    onClose_ = nullptr;
}

bool WindowCloseObserver::eventFilter(QObject* watched, QEvent* event) {
    // The close is let through: the observer only reports it.
    if (watched == window_ && event->type() == QEvent::Close) fire();
    return false;
}

void WindowCloseObserver::fire() {
    auto onClose = std::move(onClose_);
    remove();
    // The callback may release this observer: nothing of it is touched after.
    if (onClose) onClose();
}

}  // namespace lumora::windowmanagement
