#pragma once

// The application's local event monitors: an application event filter that
// sees left and right presses and key downs on our windows before they do.
// Global presses (outside our windows) would need XInput2 raw events, which
// this filter cannot see: such a monitor is refused (an empty token), so a
// panel then closes on Escape and on clicks in our own windows only.

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include "WindowManagement/WindowEvents.h"

namespace lumora::windowmanagement {

class QtWindowEventMonitors final : public QObject, public WindowEventMonitors {
public:
    QtWindowEventMonitors();
    ~QtWindowEventMonitors() override;

    Token addLocalMonitor(std::function<bool(const LocalEvent&)> handler) override;
    Token addGlobalMonitor(std::function<void(windowsystem::Point)> handler) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<std::weak_ptr<std::function<bool(const LocalEvent&)>>> local_;
};

}  // namespace lumora::windowmanagement
