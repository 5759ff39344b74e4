#include "Workspace/WakeNotifications.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include <cstring>
#include <thread>

namespace lumora::platform {

struct WakeNotifications::Impl {
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
    int stopFd = -1;
    std::function<void()> onWake;
    std::thread thread;

    ~Impl() {
        if (thread.joinable()) {
            const std::uint64_t one = 1;
            (void)::write(stopFd, &one, sizeof one);
            thread.join();
        }
        if (slot != nullptr) sd_bus_slot_unref(slot);
        if (bus != nullptr) sd_bus_flush_close_unref(bus);
        if (stopFd >= 0) ::close(stopFd);
    }

    static int onSignal(sd_bus_message* message, void* data, sd_bus_error*) {
        int sleeping = 0;
        if (sd_bus_message_read(message, "b", &sleeping) < 0) return 0;
        if (!sleeping) static_cast<Impl*>(data)->onWake();
        return 0;
    }

    void run() {
        for (;;) {
            int processed = 0;
            while ((processed = sd_bus_process(bus, nullptr)) > 0) {
            }
            if (processed < 0) return;  // the bus went away
            pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}, {stopFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if ((fds[1].revents & POLLIN) != 0) return;
        }
    }
};

std::unique_ptr<WakeNotifications> WakeNotifications::start(std::function<void()> onWake, std::string& whyNot) {
    auto impl = std::make_unique<Impl>();
    impl->onWake = std::move(onWake);
    int result = sd_bus_open_system(&impl->bus);
    if (result < 0) {
        whyNot = std::string("system bus unavailable: ") + std::strerror(-result);
        return nullptr;
    }
    // Only logind's own announcements count: the match names its bus name as the sender.
    result = sd_bus_match_signal(impl->bus, &impl->slot, "org.freedesktop.login1", "/org/freedesktop/login1",
                                 "org.freedesktop.login1.Manager", "PrepareForSleep", &Impl::onSignal, impl.get());
    if (result < 0) {
        whyNot = std::string("sleep announcements unavailable: ") + std::strerror(-result);
        return nullptr;
    }
    impl->stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (impl->stopFd < 0) {
        whyNot = "no event descriptor";
        return nullptr;
    }
    auto* raw = impl.get();
    impl->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<WakeNotifications>(new WakeNotifications(std::move(impl)));
}

WakeNotifications::WakeNotifications(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WakeNotifications::~WakeNotifications() = default;

}  // namespace lumora::platform
