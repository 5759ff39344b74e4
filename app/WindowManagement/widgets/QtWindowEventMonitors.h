#pragma once

// The application's event monitors. Local ones are an application event
// filter that sees left and right presses and key downs on our windows before
// they do. Global ones hear left and right presses anywhere through the event
// monitor's raw button presses (selected only while some global monitor
// lives), leave those over a window of ours to the local ones and read the
// pointer's place from QCursor::pos. Without raw input (no X server, or one
// without XInput 2) a global monitor is refused (an empty token, logged once):
// a panel then closes on Escape and on clicks in our own windows only.

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include "WindowManagement/WindowEvents.h"

namespace lumora::eventmonitor {
class EventMonitor;
}

namespace lumora::windowmanagement {

class QtWindowEventMonitors final : public QObject, public WindowEventMonitors {
public:
    // `global`: where presses outside our windows come from; null for the
    // process's shared event monitor.
    explicit QtWindowEventMonitors(std::shared_ptr<eventmonitor::EventMonitor> global = nullptr);
    ~QtWindowEventMonitors() override;

    Token addLocalMonitor(std::function<bool(const LocalEvent&)> handler) override;
    Token addGlobalMonitor(std::function<void(windowsystem::Point)> handler) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<std::weak_ptr<std::function<bool(const LocalEvent&)>>> local_;
    std::shared_ptr<eventmonitor::EventMonitor> global_;
};

}  // namespace lumora::windowmanagement
