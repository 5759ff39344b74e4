#pragma once

// The machine about to sleep or waking, and the user's session locked or
// unlocked, as one source of events. On Linux: logind's PrepareForSleep on
// the system bus for sleep and wake, and for the lock our logind session's
// LockedHint or the session bus's org.freedesktop.ScreenSaver ActiveChanged
// (locked while either says so). A signal counts only from the current
// owner of its well-known name. While the logind source runs it holds a
// delay inhibitor for sleep, released once the will-sleep observers have
// run, so the session can pause before the machine sleeps; it is taken
// again on waking. Qt-free; InMemoryPowerEvents serves tests.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumora::platform {

enum class PowerEvent { willSleep, didWake, locked, unlocked };

class PowerEvents {
public:
    virtual ~PowerEvents() = default;
    // `handler` hears every later `event`, on any thread (the follower's),
    // until the token is released.
    virtual std::shared_ptr<void> observe(PowerEvent event, std::function<void()> handler) = 0;
};

// Observers by event, safe from any thread; what the implementations share.
class PowerEventObservers {
public:
    std::shared_ptr<void> add(PowerEvent event, std::function<void()> handler);
    // Runs the live handlers of `event`, outside the lock.
    void post(PowerEvent event);
    std::size_t count(PowerEvent event);

private:
    struct Entry {
        PowerEvent event;
        std::weak_ptr<std::function<void()>> handler;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

class InMemoryPowerEvents final : public PowerEvents {
public:
    std::shared_ptr<void> observe(PowerEvent event, std::function<void()> handler) override {
        return observers_.add(event, std::move(handler));
    }
    void post(PowerEvent event) { observers_.post(event); }
    std::size_t observerCount(PowerEvent event) { return observers_.count(event); }

private:
    PowerEventObservers observers_;
};

// Follows logind on the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the
// machine's) and the screen saver on the session bus. A bus or service that
// is missing means that reason never rises, with one info line; never null.
std::shared_ptr<PowerEvents> makeLogindPowerEvents();

}  // namespace lumora::platform
