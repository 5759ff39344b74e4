#pragma once

// Closes a transient panel when the user presses Escape anywhere in the
// application or clicks outside it: in another of our windows (unless it is
// excluded, titled "excluded", or floats above the panel), on the desktop or
// in another application (unless the owner's predicate accepts the point).
// Escape is consumed; a click never is, so it still reaches its window.
// Main thread only; the monitors hold this object weakly.

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "WindowManagement/WindowEvents.h"

namespace lumora::windowmanagement {

inline constexpr std::string_view kExcludedWindowTitle = "excluded";

class PanelDismissMonitor : public std::enable_shared_from_this<PanelDismissMonitor> {
public:
    using ExcludedWindows = std::function<std::vector<std::shared_ptr<windowsystem::ManagedWindow>>()>;

    // Stopped when made. `excludedWindows` is asked anew on every press; null
    // entries are skipped.
    PanelDismissMonitor(std::shared_ptr<WindowEventMonitors> monitors, std::weak_ptr<windowsystem::ManagedWindow> panel,
                        ExcludedWindows excludedWindows, std::function<bool(windowsystem::Point)> shouldIgnoreGlobalClick,
                        std::function<void()> onDismiss);

    // Stops, then installs the local and the global monitor; never two of a kind.
    void start();
    // Removes both; nothing on a stopped monitor.
    void stop();
    bool hasLocalMonitor() const noexcept { return localMonitor_ != nullptr; }
    bool hasGlobalMonitor() const noexcept { return globalMonitor_ != nullptr; }

    // The local decision: true to consume the event.
    bool handleLocal(const LocalEvent& event);
    void handleGlobal(windowsystem::Point location);

private:
    std::shared_ptr<WindowEventMonitors> monitors_;
    std::weak_ptr<windowsystem::ManagedWindow> panel_;
    WindowEventMonitors::Token localMonitor_;
    WindowEventMonitors::Token globalMonitor_;
    std::function<void()> onDismiss_;
    ExcludedWindows excludedWindows_;
    std::function<bool(windowsystem::Point)> shouldIgnoreGlobalClick_;
};

}  // namespace lumora::windowmanagement
