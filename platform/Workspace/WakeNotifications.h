#pragma once

// The machine waking from sleep, as logind announces it on the system bus
// (PrepareForSleep with false). The bus is the one DBUS_SYSTEM_BUS_ADDRESS
// names, else the machine's.

#include <functional>
#include <memory>
#include <string>

namespace lumora::platform {

class WakeNotifications {
public:
    // Follows the announcements on a thread of its own and calls `onWake` there for each
    // wake; null with the reason when the bus cannot be reached.
    static std::unique_ptr<WakeNotifications> start(std::function<void()> onWake, std::string& whyNot);
    ~WakeNotifications();
    WakeNotifications(const WakeNotifications&) = delete;
    WakeNotifications& operator=(const WakeNotifications&) = delete;

    struct Impl;

private:
    explicit WakeNotifications(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::platform
