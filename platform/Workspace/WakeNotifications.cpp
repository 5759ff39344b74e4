/*
 * Calls `onWake` when logind's PrepareForSleep signal arrives with false, meaning the machine has
 * woken. start() opens the system bus, adds the match and then runs the follower; a failure at any
 * of these steps returns null with the reason and tears down what was built.
 */
#include "Workspace/WakeNotifications.h"

#include <systemd/sd-bus.h>

#include <cstring>

#include "Workspace/BusFollower.h"

namespace lumora::platform {

struct WakeNotifications::Impl {
    std::unique_ptr<bus::BusFollower> follower;
};

std::unique_ptr<WakeNotifications> WakeNotifications::start(std::function<void()> onWake, std::string& whyNot) {
    auto impl = std::make_unique<Impl>();
    impl->follower = bus::BusFollower::open(bus::BusFollower::Bus::system, whyNot);
    if (!impl->follower) return nullptr;
    // Only logind's own announcements count: the match names its bus name as the sender.
    const int result = impl->follower->matchSignal(
        "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
        [onWake = std::move(onWake)](sd_bus_message* message) {
            int sleeping = 0;
            if (sd_bus_message_read(message, "b", &sleeping) < 0) return;
            if (!sleeping) onWake();
        });
    if (result < 0) {
        whyNot = std::string("sleep announcements unavailable: ") + std::strerror(-result);
        return nullptr;
    }
    if (!impl->follower->run(whyNot)) return nullptr;
    return std::unique_ptr<WakeNotifications>(new WakeNotifications(std::move(impl)));
}

WakeNotifications::WakeNotifications(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here rather than in the header because unique_ptr needs the complete Impl; destroying
// it joins the follower's thread, so no onWake call runs afterwards.
WakeNotifications::~WakeNotifications() = default;

}  // namespace lumora::platform
