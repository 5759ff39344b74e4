#include "tests/peers/dbus/LogindPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace lumora::peers {

struct BusPeer::Impl {
    sd_bus* bus = nullptr;
    bool system = true;
    int wakeFd = -1;
    std::thread thread;
    std::mutex mutex;
    std::vector<std::function<void()>> jobs;
    // Needs no lock: a job sets it, so it is touched on the thread that reads it.
    bool stopping = false;
    std::vector<sd_bus_slot*> slots;

    // Logind's state (touched on the peer's thread only).
    bool locked = false;
    bool withoutSession = false;
    // Read from any thread: a follower may ask while the peer's thread waits on it.
    std::mutex inhibitorMutex;
    // One per Inhibit call, kept open until the peer goes, so released inhibitors still count as
    // taken.
    std::vector<int> inhibitorReadEnds;
    std::string lastInhibit;

    ~Impl() {
        // The thread must end before anything it uses is freed. Posting the stop as a job also
        // wakes it from a poll that has no timeout.
        if (thread.joinable()) {
            post([this] { stopping = true; });
            thread.join();
        }
        for (auto* slot : slots) sd_bus_slot_unref(slot);
        for (const int fd : inhibitorReadEnds) ::close(fd);
        if (bus != nullptr) sd_bus_flush_close_unref(bus);
        if (wakeFd >= 0) ::close(wakeFd);
    }

    void post(std::function<void()> job) {
        {
            // The job is queued before the wake is written, so the woken thread is sure to find
            // it.
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        }
        const std::uint64_t one = 1;
        (void)::write(wakeFd, &one, sizeof one);
    }

    // Runs `job` on the peer's thread and waits for it.
    template <class F>
    auto call(F job) -> decltype(job()) {
        // The task can stay on this stack because get() returns only after it ran; what the job
        // throws comes out there too. Never use this on the peer's own thread: it would wait for
        // itself.
        std::packaged_task<decltype(job())()> task(std::move(job));
        auto result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }

    void loop() {
        while (!stopping) {
            // Drain first: messages sd-bus has already read into its queue no longer make the
            // descriptor readable, and poll would sleep on them.
            while (sd_bus_process(bus, nullptr) > 0) {
            }
            pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}, {wakeFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if ((fds[1].revents & POLLIN) != 0) {
                // The read resets the counter, so three posts may cost one wake, and the swap then
                // takes all three jobs. Swapping first could lose a wake: a job posted in between
                // would lie there until the next event.
                std::uint64_t count = 0;
                (void)::read(wakeFd, &count, sizeof count);
                std::vector<std::function<void()>> pending;
                {
                    std::lock_guard lock(mutex);
                    pending.swap(jobs);
                }
                // Run without the lock, so other threads can post meanwhile.
                for (auto& job : pending) job();
            }
        }
    }

    // A call of the bus's own comes back only after everything sent before it was routed.
    void roundTrip() {
        sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr,
                           nullptr, "");
    }
};

namespace logindpeer {

// The pid is read but not looked at: every process gets the same session. When there is none, the
// named error set here is what the caller receives, not the returned errno.
int getSessionByPID(sd_bus_message* message, void* data, sd_bus_error* error) {
    auto* impl = static_cast<BusPeer::Impl*>(data);
    std::uint32_t pid = 0;
    if (sd_bus_message_read(message, "u", &pid) < 0) return -EINVAL;
    if (impl->withoutSession) {
        sd_bus_error_set_const(error, "org.freedesktop.login1.NoSessionForPID", "no session");
        return -ENXIO;
    }
    return sd_bus_reply_method_return(message, "o", LogindPeer::kSessionPath);
}

int inhibit(sd_bus_message* message, void* data, sd_bus_error*) {
    auto* impl = static_cast<BusPeer::Impl*>(data);
    const char* what = nullptr;
    const char* who = nullptr;
    const char* why = nullptr;
    const char* mode = nullptr;
    if (sd_bus_message_read(message, "ssss", &what, &who, &why, &mode) < 0) return -EINVAL;
    // As with logind, the inhibitor is the write end of a pipe: it lasts until the caller closes
    // its last copy.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) < 0) return -errno;
    {
        std::lock_guard lock(impl->inhibitorMutex);
        impl->lastInhibit = std::string(what) + " " + mode;
        impl->inhibitorReadEnds.push_back(fds[0]);
    }
    // The reply carries its own duplicate, so ours is closed at once. Left open, it would keep the
    // read end from ever hanging up, and the inhibitor would look held forever.
    const int result = sd_bus_reply_method_return(message, "h", fds[1]);
    ::close(fds[1]);
    return result;
}

int lockedHint(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data, sd_bus_error*) {
    // sd-bus reads an int for "b", hence the cast.
    return sd_bus_message_append(reply, "b", static_cast<int>(static_cast<BusPeer::Impl*>(data)->locked));
}

const sd_bus_vtable kManager[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetSessionByPID", "u", "o", getSessionByPID, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Inhibit", "ssss", "h", inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kSession[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("LockedHint", "b", lockedHint, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_VTABLE_END,
};

}  // namespace logindpeer

BusPeer::BusPeer(Bus which, const char* name) : impl_(std::make_unique<Impl>()) {
    impl_->system = which == Bus::system;
    const int opened = which == Bus::system ? sd_bus_open_system(&impl_->bus) : sd_bus_open_user(&impl_->bus);
    if (opened < 0) {
        impl_->bus = nullptr;
        failure_ = std::string("no bus: ") + std::strerror(-opened);
        return;
    }
    // Without flags the request neither queues nor replaces an owner, so a name already taken is a
    // failure.
    if (name != nullptr && sd_bus_request_name(impl_->bus, name, 0) < 0) {
        failure_ = std::string("cannot own ") + name;
        return;
    }
    impl_->wakeFd = ::eventfd(0, EFD_CLOEXEC);
}

// Defined here because deleting Impl needs its complete type.
BusPeer::~BusPeer() = default;

std::string BusPeer::uniqueName() {
    if (!impl_->thread.joinable()) return {};
    return impl_->call([this] {
        const char* name = nullptr;
        sd_bus_get_unique_name(impl_->bus, &name);
        return std::string(name ? name : "");
    });
}

// From a connection of its own, so the peer's thread stays free to answer
// whoever it is waiting on (a follower may be calling the peer meanwhile).
int BusPeer::pingOthers(const std::vector<std::string>& skipped) {
    sd_bus* bus = nullptr;
    if ((impl_->system ? sd_bus_open_system(&bus) : sd_bus_open_user(&bus)) < 0) return 0;
    char** names = nullptr;
    int answered = 0;
    if (sd_bus_list_names(bus, &names, nullptr) >= 0) {
        const char* own = nullptr;
        sd_bus_get_unique_name(bus, &own);
        // Asked through the peer's thread, which must be free to answer.
        const std::string peer = uniqueName();
        for (char** name = names; name && *name; ++name) {
            const std::string text(*name);
            // Well-known names are left out, as their owners are listed by unique name too and
            // would be counted twice.
            const bool skip = text.front() != ':' || (own && text == own) || text == peer ||
                              std::find(skipped.begin(), skipped.end(), text) != skipped.end();
            // Blocks until the reply; an error or a timeout is not counted.
            if (!skip && sd_bus_call_method(bus, text.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                            "") >= 0) {
                ++answered;
            }
        }
        // The list and each of its strings belong to the caller.
        for (char** name = names; name && *name; ++name) std::free(*name);
        std::free(names);
    }
    sd_bus_flush_close_unref(bus);
    return answered;
}

LogindPeer::LogindPeer(bool ownName) : BusPeer(Bus::system, ownName ? "org.freedesktop.login1" : nullptr) {
    if (!failure_.empty()) return;
    // Without the name there are no objects either: such a peer can only send signals, from its
    // unique name.
    if (ownName) {
        sd_bus_slot* manager = nullptr;
        sd_bus_slot* session = nullptr;
        if (sd_bus_add_object_vtable(impl_->bus, &manager, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                     logindpeer::kManager, impl_.get()) < 0 ||
            sd_bus_add_object_vtable(impl_->bus, &session, kSessionPath, "org.freedesktop.login1.Session",
                                     logindpeer::kSession, impl_.get()) < 0) {
            failure_ = "cannot serve logind's objects";
            return;
        }
        impl_->slots = {manager, session};
    }
    // Started last, so the objects are registered before any call is processed.
    impl_->thread = std::thread([impl = impl_.get()] { impl->loop(); });
}

void LogindPeer::prepareForSleep(bool sleeping) {
    impl_->call([this, sleeping] {
        sd_bus_emit_signal(impl_->bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                           static_cast<int>(sleeping));
        impl_->roundTrip();
    });
}

void LogindPeer::setLocked(bool locked) {
    impl_->call([this, locked] {
        impl_->locked = locked;
        // An impostor has no object: it sends the change by hand.
        sd_bus_message* signal = nullptr;
        sd_bus_message_new_signal(impl_->bus, &signal, kSessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
        sd_bus_message_append(signal, "s", "org.freedesktop.login1.Session");
        // One changed property, then an empty list of invalidated ones.
        sd_bus_message_append(signal, "a{sv}", 1, "LockedHint", "b", static_cast<int>(locked));
        sd_bus_message_append(signal, "as", 0);
        sd_bus_send(impl_->bus, signal, nullptr);
        sd_bus_message_unref(signal);
        impl_->roundTrip();
    });
}

// Sends a string where the signal declares a boolean, to show what a follower makes of a wrong
// type.
void LogindPeer::sendMalformedPrepareForSleep() {
    impl_->call([this] {
        sd_bus_emit_signal(impl_->bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "s",
                           "yes");
        impl_->roundTrip();
    });
}

void LogindPeer::setWithoutSession() {
    impl_->call([this] { impl_->withoutSession = true; });
}

int LogindPeer::inhibitorsTaken() {
    std::lock_guard lock(impl_->inhibitorMutex);
    return static_cast<int>(impl_->inhibitorReadEnds.size());
}

int LogindPeer::inhibitorsHeld() {
    std::lock_guard lock(impl_->inhibitorMutex);
    int held = 0;
    for (const int fd : impl_->inhibitorReadEnds) {
        // Nothing is ever written to the pipe, so a poll that returns 0 at once means the write
        // end is still open. With two taken and one closed, this gives 1.
        pollfd poll{fd, POLLIN, 0};
        // The taker's end closed: the read end hangs up.
        if (::poll(&poll, 1, 0) == 0) ++held;
    }
    return held;
}

std::string LogindPeer::lastInhibit() {
    std::lock_guard lock(impl_->inhibitorMutex);
    return impl_->lastInhibit;
}

ScreenSaverPeer::ScreenSaverPeer(bool ownName) : BusPeer(Bus::session, ownName ? "org.freedesktop.ScreenSaver" : nullptr) {
    if (!failure_.empty()) return;
    impl_->thread = std::thread([impl = impl_.get()] { impl->loop(); });
}

// Needs no registered object: the signal is sent from the bare path, and is routed by the time
// this returns.
void ScreenSaverPeer::setActive(bool active) {
    impl_->call([this, active] {
        sd_bus_emit_signal(impl_->bus, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", "b",
                           static_cast<int>(active));
        impl_->roundTrip();
    });
}

}  // namespace lumora::peers
