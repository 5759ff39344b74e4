/*
 * Keeps the process's one event monitor in a slot behind a mutex and opens it at the first
 * request. If no X server can be reached, a monitor that refuses every request fills the slot
 * instead, so callers always get an object and learn of the trouble from the outcome. The base
 * class's own pointer operations refuse as unsupported.
 */
#include "EventMonitor/EventMonitor.h"

#include <mutex>

#include "EventMonitor/XcbEventMonitor.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::eventmonitor {
namespace eventmonitorslot {

class Disconnected final : public EventMonitor {
public:
    MonitorOutcome grabKey(XKeyCode, std::uint16_t, KeyHandler) override { return {{}, MonitorFailure::disconnected}; }
    MonitorOutcome watchKey(XKeyCode, KeyHandler) override { return {{}, MonitorFailure::disconnected}; }
    MonitorOutcome watchButtonPresses(ButtonHandler) override { return {{}, MonitorFailure::disconnected}; }
    MonitorOutcome watchButtonReleases(ButtonHandler) override { return {{}, MonitorFailure::disconnected}; }
    MonitorOutcome watchPointerMotion(MotionHandler) override { return {{}, MonitorFailure::disconnected}; }
    concurrencykit::Token onConnectionLost(std::function<void()>) override { return {}; }
    std::shared_ptr<const KeyboardLayout> keyboardLayout() override { return nullptr; }
};

std::mutex& mutex() {
    static std::mutex instance;
    return instance;
}

// Callers hold `mutex()` while they use the reference.
std::shared_ptr<EventMonitor>& slot() {
    static std::shared_ptr<EventMonitor> instance;
    return instance;
}

}  // namespace eventmonitorslot

// An implementation without pointer support can leave these alone; InMemoryEventMonitor overrides
// just the motion one.
MonitorOutcome EventMonitor::watchButtonPresses(ButtonHandler) { return {{}, MonitorFailure::unsupported}; }
MonitorOutcome EventMonitor::watchButtonReleases(ButtonHandler) { return {{}, MonitorFailure::unsupported}; }
MonitorOutcome EventMonitor::watchPointerMotion(MotionHandler) { return {{}, MonitorFailure::unsupported}; }

const char* describe(MonitorFailure failure) noexcept {
    switch (failure) {
        case MonitorFailure::refused:
            return "another client holds the combination";
        case MonitorFailure::unsupported:
            return "the X server does not support it";
        case MonitorFailure::disconnected:
            return "no connection to the X server";
    }
    // Reached only by a value outside the enumerators.
    return "unknown";
}

std::shared_ptr<EventMonitor> makeDisconnectedEventMonitor() { return std::make_shared<eventmonitorslot::Disconnected>(); }

std::shared_ptr<EventMonitor> sharedEventMonitor() {
    // Held while the monitor is opened too, so two first callers cannot open two connections.
    std::lock_guard lock(eventmonitorslot::mutex());
    auto& monitor = eventmonitorslot::slot();
    if (!monitor) {
        monitor = openXcbEventMonitor();
        if (!monitor) {
            fernhollowlogger::Logger("EventMonitor").warning([] {
                return std::string("No X server answers: global hotkeys are off (they need an X11 session)");
            });
            // Stays in the slot, so later calls neither try the server again nor repeat the
            // warning.
            monitor = makeDisconnectedEventMonitor();
        }
    }
    return monitor;
}

// A null monitor empties the slot, and the next `sharedEventMonitor()` opens one afresh.
void setSharedEventMonitor(std::shared_ptr<EventMonitor> monitor) {
    std::lock_guard lock(eventmonitorslot::mutex());
    eventmonitorslot::slot() = std::move(monitor);
}

}  // namespace lumora::eventmonitor
