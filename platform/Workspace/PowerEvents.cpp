/*
 * Turns logind and screen saver signals into PowerEvents and hands them to registered observers.
 * Two BusFollower threads, one per bus, decode the messages; sleep and wake go straight to
 * PowerEventObservers::post, while both lock sources meet in setLock, which posts when the
 * combined state changes. Setup runs in the constructor: matches and blocking calls come first,
 * then run() starts each thread, after which the handlers use the connection. The sleep inhibitor
 * is a descriptor held between events and closed once the willSleep handlers have returned.
 */
#include "Workspace/PowerEvents.h"

#include <fcntl.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "FernhollowLogger/Logger.h"
#include "Workspace/BusFollower.h"

namespace lumora::platform {

std::shared_ptr<void> PowerEventObservers::add(PowerEvent event, std::function<void()> handler) {
    // The token owns the handler and entries_ keeps a weak reference, so dropping the token
    // unsubscribes without a call back here. Entries left behind this way are cleared on the next
    // add, which keeps dead ones from piling up.
    auto token = std::make_shared<std::function<void()>>(std::move(handler));
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [](const Entry& entry) { return entry.handler.expired(); });
    entries_.push_back({event, token});
    return token;
}

void PowerEventObservers::post(PowerEvent event) {
    // Strong references are collected under the lock and called after it is released: a handler
    // can then call add() or count() without deadlock, and a token released meanwhile does not
    // destroy a function that is about to run.
    std::vector<std::shared_ptr<std::function<void()>>> live;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_) {
            if (entry.event != event) continue;
            if (auto handler = entry.handler.lock()) live.push_back(std::move(handler));
        }
    }
    for (const auto& handler : live) (*handler)();
}

std::size_t PowerEventObservers::count(PowerEvent event) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::ranges::count_if(
        entries_, [&](const Entry& entry) { return entry.event == event && !entry.handler.expired(); }));
}

namespace logindpowerevents {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";
constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";

// Reads the one Boolean of a signal; none (logged) when the arguments are of other types.
std::optional<bool> readBoolean(sd_bus_message* message, const fernhollowlogger::Logger& log, const char* what) {
    // sd-bus writes a D-Bus Boolean as an int, so a bool here would be too small for it.
    int value = 0;
    if (sd_bus_message_read(message, "b", &value) < 0) {
        log.debug([&] { return std::string(what) + " with unexpected arguments dropped"; });
        return std::nullopt;
    }
    return value != 0;
}

// LockedHint out of a PropertiesChanged of the session interface; none when
// it is not among the changes or the message is not of the expected types.
std::optional<bool> readLockedHint(sd_bus_message* message, const fernhollowlogger::Logger& log) {
    const char* interface = nullptr;
    if (sd_bus_message_read(message, "s", &interface) < 0) return std::nullopt;
    if (interface == nullptr || std::strcmp(interface, kSession) != 0) return std::nullopt;
    std::optional<bool> locked;
    // The signal body goes on with an array of name and variant pairs. With {IdleHint: false,
    // LockedHint: true} the first value is skipped as a whole, the second is read as 1, and the
    // result is true.
    bool malformed = sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}") <= 0;
    while (!malformed && sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0) {
            malformed = true;
            break;
        }
        if (name != nullptr && std::strcmp(name, "LockedHint") == 0) {
            int value = 0;
            if (sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, "b") <= 0 ||
                sd_bus_message_read(message, "b", &value) < 0) {
                malformed = true;
                break;
            }
            locked = value != 0;
            sd_bus_message_exit_container(message);
        } else {
            sd_bus_message_skip(message, "v");
        }
        sd_bus_message_exit_container(message);
    }
    if (malformed) {
        log.debug([] { return std::string("session PropertiesChanged with unexpected arguments dropped"); });
        return std::nullopt;
    }
    return locked;
}

class LogindPowerEvents final : public PowerEvents {
public:
    LogindPowerEvents() {
        followSystemBus();
        followSessionBus();
    }
    // lockMutex_ and the lock flags are declared after the followers, so plain member destruction
    // would remove them while a handler could still be in setLock; resetting the followers here
    // joins their threads first.
    ~LogindPowerEvents() override {
        // The followers stop before the descriptor and the state they use go.
        system_.reset();
        session_.reset();
        if (inhibitor_ >= 0) ::close(inhibitor_);
    }

    std::shared_ptr<void> observe(PowerEvent event, std::function<void()> handler) override {
        return observers_.add(event, std::move(handler));
    }

private:
    void followSystemBus() {
        std::string whyNot;
        system_ = bus::BusFollower::open(bus::BusFollower::Bus::system, whyNot);
        if (!system_) {
            log_.warning([&] {
                return whyNot + ": sleep, wake and the session lock go unnoticed (the conversation is not suspended "
                                "for them, audio devices are not checked again after a wake)";
            });
            return;
        }
        system_->matchSignal(kLogind, kManagerPath, kManager, "PrepareForSleep", [this](sd_bus_message* message) {
            const auto sleeping = readBoolean(message, log_, "PrepareForSleep");
            if (!sleeping) return;
            if (*sleeping) {
                // post() runs the observers on this thread and returns when they are done, so the
                // delay lasts as long as their work, up to logind's own limit.
                observers_.post(PowerEvent::willSleep);
                // The session has been asked to pause; the machine may sleep now.
                releaseInhibitor();
            } else {
                // Taken before the observers run, so the delay for the next sleep does not wait on
                // their work.
                takeInhibitor();
                observers_.post(PowerEvent::didWake);
            }
        });
        takeInhibitor();
        followSessionLock();
        if (!system_->run(whyNot)) {
            log_.info([&] { return "sleep and lock are not followed: " + whyNot; });
            system_.reset();
        }
    }

    void followSessionLock() {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const int result = sd_bus_call_method(system_->bus(), kLogind, kManagerPath, kManager, "GetSessionByPID", &error,
                                              &reply, "u", static_cast<std::uint32_t>(::getpid()));
        const char* path = nullptr;
        if (result < 0 || sd_bus_message_read(reply, "o", &path) < 0 || path == nullptr) {
            log_.info([&] {
                return std::string("no logind session to follow for the lock: ") +
                       (error.message != nullptr ? error.message : std::strerror(-result));
            });
            sd_bus_error_free(&error);
            sd_bus_message_unref(reply);
            return;
        }
        // `path` points into the reply, so it is copied before the reply is released.
        const std::string sessionPath(path);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        system_->matchSignal(kLogind, sessionPath.c_str(), "org.freedesktop.DBus.Properties", "PropertiesChanged",
                             [this](sd_bus_message* message) {
                                 if (const auto locked = readLockedHint(message, log_)) setLock(logindLocked_, *locked);
                             });
        // The match reports changes, not the present state, so that is asked for once. Asking
        // after the match means a change in between still arrives as a signal. False needs no
        // call, as logindLocked_ starts out false.
        int locked = 0;
        if (sd_bus_get_property_trivial(system_->bus(), kLogind, sessionPath.c_str(), kSession, "LockedHint", &error, 'b',
                                        &locked) >= 0 &&
            locked != 0) {
            setLock(logindLocked_, true);
        }
        sd_bus_error_free(&error);
    }

    void followSessionBus() {
        std::string whyNot;
        session_ = bus::BusFollower::open(bus::BusFollower::Bus::session, whyNot);
        if (!session_) {
            log_.info([&] { return "the screen saver is not followed: " + whyNot; });
            return;
        }
        session_->matchSignal(kScreenSaver, nullptr, kScreenSaver, "ActiveChanged", [this](sd_bus_message* message) {
            if (const auto active = readBoolean(message, log_, "ActiveChanged")) setLock(saverActive_, *active);
        });
        // The answer affects nothing but the log line: the match is in place already and applies
        // when a screen saver claims the name later. If the call fails, hasOwner stays 0.
        int hasOwner = 0;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(session_->bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", nullptr, &reply, "s", kScreenSaver) >= 0) {
            sd_bus_message_read(reply, "b", &hasOwner);
        }
        sd_bus_message_unref(reply);
        if (hasOwner == 0) log_.info([] { return std::string("no screen saver on the session bus yet"); });
        if (!session_->run(whyNot)) {
            log_.info([&] { return "the screen saver is not followed: " + whyNot; });
            session_.reset();
        }
    }

    // Locked while either source says so; observers hear each change of that.
    void setLock(bool& source, bool value) {
        // Both follower threads come here, hence the mutex. Example: logind locks, `locked` is
        // posted; the saver starts, no change; logind unlocks, the saver still counts, no change;
        // the saver stops, `unlocked` is posted. Posting waits until the mutex is free, so
        // observers do not run under it.
        std::optional<PowerEvent> event;
        {
            std::lock_guard lock(lockMutex_);
            source = value;
            const bool locked = logindLocked_ || saverActive_;
            if (locked != reportedLocked_) {
                reportedLocked_ = locked;
                event = locked ? PowerEvent::locked : PowerEvent::unlocked;
            }
        }
        if (event) observers_.post(*event);
    }

    // On the system follower's thread, or before it runs.
    void takeInhibitor() {
        if (inhibitor_ >= 0) return;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int fd = -1;
        if (sd_bus_call_method(system_->bus(), kLogind, kManagerPath, kManager, "Inhibit", &error, &reply, "ssss", "sleep",
                               "Lumora", "Pausing the conversation", "delay") >= 0 &&
            sd_bus_message_read(reply, "h", &fd) >= 0) {
            // The descriptor read from the reply belongs to the message and is closed with it, so
            // a duplicate is kept, numbered 3 or higher to stay clear of the standard streams.
            // Should fcntl fail, inhibitor_ stays -1 and the next wake tries again.
            inhibitor_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        } else if (!warnedInhibitor_) {
            // takeInhibitor runs again on each wake; the flag keeps a lasting refusal to one log
            // line.
            warnedInhibitor_ = true;
            log_.info([&] {
                return std::string("no sleep delay: ") + (error.message != nullptr ? error.message : "no answer");
            });
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
    }
    void releaseInhibitor() {
        if (inhibitor_ < 0) return;
        ::close(inhibitor_);
        inhibitor_ = -1;
    }

    fernhollowlogger::Logger log_{"PowerEvents"};
    PowerEventObservers observers_;
    std::unique_ptr<bus::BusFollower> system_;
    std::unique_ptr<bus::BusFollower> session_;
    // -1 while no delay is held. No lock guards it: it is touched before the system follower runs,
    // on its thread, or after that thread has been joined.
    int inhibitor_ = -1;
    bool warnedInhibitor_ = false;
    std::mutex lockMutex_;
    bool logindLocked_ = false;
    bool saverActive_ = false;
    bool reportedLocked_ = false;
};

}  // namespace logindpowerevents

std::shared_ptr<PowerEvents> makeLogindPowerEvents() { return std::make_shared<logindpowerevents::LogindPowerEvents>(); }

}  // namespace lumora::platform
