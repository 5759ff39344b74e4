#include "UIComponents/widgets/PointerMonitors.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "EventMonitor/EventMonitor.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::uicomponents {
namespace pointermonitors {

class LocalFilter final : public QObject {
public:
    LocalFilter(std::function<void(QWidget*)> presses, std::function<void()> motion)
        : presses_(std::move(presses)), motion_(std::move(motion)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Each input event reaches the window first: hear it there, once.
        if (!watched->isWindowType()) return false;
        const QEvent::Type type = event->type();
        if (presses_ && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
                         type == QEvent::NonClientAreaMouseButtonPress)) {
            QWidget* window = nullptr;
            for (QWidget* candidate : QApplication::topLevelWidgets()) {
                if (candidate->windowHandle() == watched) window = candidate;
            }
            presses_(window);
        } else if (motion_ && type == QEvent::MouseMove) {
            motion_();
        }
        return false;
    }

private:
    std::function<void(QWidget*)> presses_;
    std::function<void()> motion_;
};

MonitorToken local(std::function<void(QWidget*)> presses, std::function<void()> motion) {
    if (qApp == nullptr) return {};
    QPointer<LocalFilter> filter = new LocalFilter(std::move(presses), std::move(motion));
    return MonitorToken([filter] { delete filter.data(); });
}

// One error line per process when the X connection breaks under a global monitor.
void watchForLoss(const std::shared_ptr<eventmonitor::EventMonitor>& monitor) {
    static std::weak_ptr<eventmonitor::EventMonitor> watched;
    static concurrencykit::Token lost;
    if (watched.lock() == monitor) return;
    watched = monitor;
    lost = monitor->onConnectionLost([] {
        fernhollowlogger::Logger("UIComponents").error(
            [] { return std::string("The X connection broke: pointer monitors of other applications are off"); });
    });
}

}  // namespace pointermonitors

bool isOverOurWindow(QPoint globalPosition) {
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->windowFlags().testFlag(Qt::WindowTransparentForInput)) continue;
        if (window->frameGeometry().contains(globalPosition)) return true;
    }
    return false;
}

MonitorToken monitorLocalPresses(std::function<void(QWidget*)> handler) { return pointermonitors::local(std::move(handler), {}); }

MonitorToken monitorLocalMotion(std::function<void()> handler) { return pointermonitors::local({}, std::move(handler)); }

MonitorToken monitorGlobalPresses(std::function<void()> handler) {
    const auto monitor = eventmonitor::sharedEventMonitor();
    pointermonitors::watchForLoss(monitor);
    auto outcome = monitor->watchButtonPresses([handler = std::move(handler)](std::uint32_t) {
        if (!isOverOurWindow(QCursor::pos())) handler();
    });
    return std::move(outcome.token);
}

MonitorToken monitorGlobalMotion(std::function<void()> handler) {
    const auto monitor = eventmonitor::sharedEventMonitor();
    pointermonitors::watchForLoss(monitor);
    auto outcome = monitor->watchPointerMotion(std::move(handler));
    return std::move(outcome.token);
}

}  // namespace lumora::uicomponents
