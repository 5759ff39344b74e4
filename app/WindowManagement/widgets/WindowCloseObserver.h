#pragma once

// Tells its owner when a window is about to close by any means: the window
// manager's close request, a close() from code that does not know the
// owner, the widget going away. The owner removes the observer before it
// closes the window itself, so its own closing never comes back to it.
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace lumora::windowmanagement {

class WindowCloseObserver final : public QObject {
public:
    // Watches `window` from now on; `onClose` runs at most once.
    WindowCloseObserver(QWidget* window, std::function<void()> onClose);
    ~WindowCloseObserver() override;
    WindowCloseObserver(const WindowCloseObserver&) = delete;
    WindowCloseObserver& operator=(const WindowCloseObserver&) = delete;

    // Stops watching; nothing more is reported.
    void remove();
    bool isWatching() const noexcept { return window_ != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fire();

    QPointer<QWidget> window_;
    std::function<void()> onClose_;
    QMetaObject::Connection destroyed_;
};

}  // namespace lumora::windowmanagement
