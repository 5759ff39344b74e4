// Waking announcements on a private bus standing in for the system bus.
#include "Workspace/WakeNotifications.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "tests/peers/dbus/LogindPeer.h"
#include "tests/peers/dbus/PrivateBus.h"

namespace lumora::platform {
namespace {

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

    peers::LogindPeer impostor(false);
    peers::LogindPeer logind;
    ASSERT_EQ(impostor.failure(), "");
    ASSERT_EQ(logind.failure(), "");
    impostor.prepareForSleep(false);
    logind.prepareForSleep(true);
    logind.prepareForSleep(false);
    ASSERT_GE(logind.pingOthers({impostor.uniqueName()}), 1) << "the follower answers";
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
