/*
 * Passes the application's native X events to a CompositorSelection and hands each change it
 * reports to the callback. The event filter is installed only after selection_ is filled, so
 * nativeEventFilter can use it unchecked; without an X11 connection or a window, neither step
 * happens.
 */
#include "UIComponents/widgets/CompositorWatch.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include "ConcurrencyKit/MainThread.h"

namespace lumora::uicomponents {

CompositorWatch::CompositorWatch(QWidget* window, std::function<void(bool running)> changed) : changed_(std::move(changed)) {
    concurrencykit::assertMainThread();
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !window) return;
    // On the root: Qt builds the widget's X window anew when its flags change.
    selection_.emplace(x11->connection(), static_cast<std::uint32_t>(window->winId()),
                       windowsystem::CompositorSelection::On::root);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

CompositorWatch::~CompositorWatch() {
    // A filled selection_ also records that the filter was installed. The application object may
    // already be gone when a late watch is destroyed.
    if (selection_ && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool CompositorWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    if (const auto running = selection_->follow(static_cast<const xcb_generic_event_t*>(message)); running && changed_) {
        changed_(*running);
    }
    return false;  // Qt watches the same selection
}

}  // namespace lumora::uicomponents
