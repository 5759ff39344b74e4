// Waking announcements on a private bus standing in for the system bus.
#include "Workspace/WakeNotifications.h"

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "tests/peers/dbus/PrivateBus.h"

namespace lumora::platform {
namespace {

// A connection to the stand-in system bus that announces sleep and wake, under logind's name or not.
struct Announcer {
    sd_bus* bus = nullptr;
    explicit Announcer(bool asLogind) {
        EXPECT_GE(sd_bus_open_system(&bus), 0);
        if (asLogind) EXPECT_GE(sd_bus_request_name(bus, "org.freedesktop.login1", 0), 0);
    }
    ~Announcer() { sd_bus_flush_close_unref(bus); }
    void prepareForSleep(bool sleeping) {
        EXPECT_GE(sd_bus_emit_signal(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                                     "b", static_cast<int>(sleeping)),
                  0);
        sd_bus_flush(bus);
    }
};

TEST(WakeNotifications, OnlyLogindsWakeAnnouncementsCount) {
    peers::PrivateBus system(peers::PrivateBus::Kind::system);
    if (!system.skipReason().empty()) GTEST_SKIP() << system.skipReason();
    std::mutex mutex;
    std::condition_variable changed;
    int wakes = 0;
    std::string whyNot;
    auto notifications = WakeNotifications::start(
        [&] {
            std::lock_guard lock(mutex);
            ++wakes;
            changed.notify_all();
        },
        whyNot);
    ASSERT_TRUE(notifications) << whyNot;

    Announcer impostor(false);
    impostor.prepareForSleep(false);
    Announcer logind(true);
    logind.prepareForSleep(true);
    logind.prepareForSleep(false);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return wakes > 0; }));
    EXPECT_EQ(wakes, 1);
}

TEST(WakeNotifications, NoBusIsAReasonNotACrash) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/lumora-bus", 1);
    std::string whyNot;
    EXPECT_FALSE(WakeNotifications::start([] {}, whyNot));
    EXPECT_FALSE(whyNot.empty());
}

}  // namespace
}  // namespace lumora::platform
