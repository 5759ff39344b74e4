/*
 * Connects to a bus, hooks handlers to signals and dispatches them from one thread until the
 * object is destroyed. sd_bus_process in loop() reaches the stored Handler through onMessage. The
 * eventfd that run() creates is how the destructor gets that thread out of poll.
 */
#include "Workspace/BusFollower.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace lumora::platform::bus {

namespace busfollower {

// `data` is the address of a Match's handler; returning 0 lets sd-bus offer the message to further
// matches.
int onMessage(sd_bus_message* message, void* data, sd_bus_error*) {
    (*static_cast<BusFollower::Handler*>(data))(message);
    return 0;
}

}  // namespace busfollower

std::unique_ptr<BusFollower> BusFollower::open(Bus which, std::string& whyNot) {
    std::unique_ptr<BusFollower> follower(new BusFollower());
    const int result = which == Bus::system ? sd_bus_open_system(&follower->bus_) : sd_bus_open_user(&follower->bus_);
    if (result < 0) {
        follower->bus_ = nullptr;
        whyNot = std::string(which == Bus::system ? "system" : "session") + " bus unavailable: " + std::strerror(-result);
        return nullptr;
    }
    return follower;
}

// The thread has to be joined before slots and bus go, as loop() uses them; so the destructor must
// not run on that thread itself.
BusFollower::~BusFollower() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        (void)::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    for (auto& match : matches_) sd_bus_slot_unref(match->slot);
    if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
    if (stopFd_ >= 0) ::close(stopFd_);
}

int BusFollower::matchSignal(const char* sender, const char* path, const char* interface, const char* member,
                             Handler handler) {
    // On the heap, so the handler's address given to sd-bus stays valid when matches_ grows.
    auto match = std::make_unique<Match>();
    match->handler = std::move(handler);
    const int result =
        sd_bus_match_signal(bus_, &match->slot, sender, path, interface, member, &busfollower::onMessage, &match->handler);
    if (result < 0) return result;
    matches_.push_back(std::move(match));
    return 0;
}

bool BusFollower::run(std::string& whyNot) {
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0) {
        whyNot = "no event descriptor";
        return false;
    }
    thread_ = std::thread([this] { loop(); });
    return true;
}

void BusFollower::loop() {
    for (;;) {
        int processed = 0;
        // Drain first: messages already read into the connection would not make its descriptor
        // readable in poll.
        while ((processed = sd_bus_process(bus_, nullptr)) > 0) {
        }
        if (processed < 0) return;  // the bus went away
        pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if ((fds[1].revents & POLLIN) != 0) return;
    }
}

}  // namespace lumora::platform::bus
