// Waking announcements on a private bus standing in for the system bus.
#include "Workspace/WakeNotifications.h"

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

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
    // Returns once the bus has routed the signal: a call of the bus's own comes
    // back only after everything sent before it.
    void prepareForSleep(bool sleeping) {
        EXPECT_GE(sd_bus_emit_signal(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                                     "b", static_cast<int>(sleeping)),
                  0);
        EXPECT_GE(sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
                                     nullptr, nullptr, ""),
                  0);
    }
    std::string uniqueName() const {
        const char* name = nullptr;
        EXPECT_GE(sd_bus_get_unique_name(bus, &name), 0);
        return name ? name : "";
    }
    // Pings every other connection on the bus: each answers only after it has
    // handled what reached it before, so every signal routed so far has been seen.
    int pingOthers(const std::vector<std::string>& skipped) {
        sd_bus_message* reply = nullptr;
        char** names = nullptr;
        EXPECT_GE(sd_bus_list_names(bus, &names, nullptr), 0);
        int answered = 0;
        for (char** name = names; name && *name; ++name) {
            const std::string text(*name);
            if (text.front() != ':' || std::find(skipped.begin(), skipped.end(), text) != skipped.end()) continue;
            if (sd_bus_call_method(bus, text.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping", nullptr, &reply, "") >= 0) {
                ++answered;
            }
            reply = sd_bus_message_unref(reply);
        }
        for (char** name = names; name && *name; ++name) std::free(*name);
        std::free(names);
        return answered;
    }
};

// The impostor speaks first and logind after; once both have surely been
// handled, exactly one wake has arrived: logind's.
TEST(WakeNotifications, OnlyLogindsWakeAnnouncementsCount) {
    peers::PrivateBus system(peers::PrivateBus::Kind::system);
    if (!system.skipReason().empty()) GTEST_SKIP() << system.skipReason();
    std::mutex mutex;
    int wakes = 0;
    std::string whyNot;
    auto notifications = WakeNotifications::start(
        [&] {
            std::lock_guard lock(mutex);
            ++wakes;
        },
        whyNot);
    ASSERT_TRUE(notifications) << whyNot;

    Announcer impostor(false);
    Announcer logind(true);
    impostor.prepareForSleep(false);
    logind.prepareForSleep(true);
    logind.prepareForSleep(false);
    ASSERT_GE(logind.pingOthers({logind.uniqueName(), impostor.uniqueName()}), 1) << "the follower answers";
    std::lock_guard lock(mutex);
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
