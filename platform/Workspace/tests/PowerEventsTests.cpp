// Power and lock events against the stand-in logind on the stand-in system
// bus and the stand-in screen saver on a private session bus, each with an
// impostor that sends the same signals without owning the name.
#include "Workspace/PowerEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "tests/peers/dbus/LogindPeer.h"
#include "tests/peers/dbus/PrivateBus.h"

namespace lumora::platform {
namespace {

const char* name(PowerEvent event) {
    switch (event) {
        case PowerEvent::willSleep: return "willSleep";
        case PowerEvent::didWake: return "didWake";
        case PowerEvent::locked: return "locked";
        case PowerEvent::unlocked: return "unlocked";
    }
    return "?";
}

// Every event heard, in order, from the follower threads.
struct Heard {
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<std::shared_ptr<void>> tokens;

    void follow(PowerEvents& source) {
        for (const auto event : {PowerEvent::willSleep, PowerEvent::didWake, PowerEvent::locked, PowerEvent::unlocked}) {
            tokens.push_back(source.observe(event, [this, event] {
                std::lock_guard lock(mutex);
                events.emplace_back(name(event));
            }));
        }
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
};

class PowerEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!system.skipReason().empty()) GTEST_SKIP() << system.skipReason();
        if (!session.skipReason().empty()) GTEST_SKIP() << session.skipReason();
        ASSERT_EQ(logind.failure(), "");
        ASSERT_EQ(saver.failure(), "");
        ASSERT_EQ(logindImpostor.failure(), "");
        ASSERT_EQ(saverImpostor.failure(), "");
    }
    // Every signal sent so far has reached the followers.
    void settle() {
        ASSERT_GE(logind.pingOthers({logindImpostor.uniqueName()}), 1);
        ASSERT_GE(saver.pingOthers({saverImpostor.uniqueName()}), 1);
    }

    peers::PrivateBus system{peers::PrivateBus::Kind::system};
    peers::PrivateBus session{peers::PrivateBus::Kind::session};
    peers::LogindPeer logindImpostor{false};
    peers::ScreenSaverPeer saverImpostor{false};
    peers::LogindPeer logind;
    peers::ScreenSaverPeer saver;
};

TEST_F(PowerEventsTest, SleepWakeAndBothLocksReachTheObserversInOrder) {
    auto events = makeLogindPowerEvents();
    Heard heard;
    heard.follow(*events);
    logind.setLocked(true);
    logind.prepareForSleep(true);
    logind.prepareForSleep(false);
    logind.setLocked(false);
    settle();
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"locked", "willSleep", "didWake", "unlocked"}));

    // Locked while either says so: the screen saver, then logind's hint on top.
    saver.setActive(true);
    settle();
    logind.setLocked(true);
    settle();
    saver.setActive(false);
    settle();
    EXPECT_EQ(heard.take(), std::vector<std::string>{"locked"});
    logind.setLocked(false);
    settle();
    EXPECT_EQ(heard.take(), std::vector<std::string>{"unlocked"});
}

TEST_F(PowerEventsTest, ImpostorsAndMalformedSignalsAreNeverActedOn) {
    auto events = makeLogindPowerEvents();
    Heard heard;
    heard.follow(*events);
    logindImpostor.prepareForSleep(true);
    logindImpostor.setLocked(true);
    saverImpostor.setActive(true);
    logind.sendMalformedPrepareForSleep();
    settle();
    EXPECT_EQ(heard.take(), std::vector<std::string>{});
}

TEST_F(PowerEventsTest, TheSleepDelayIsHeldWhileRunningAndLetGoOnceTheSuspendIsAskedFor) {
    auto events = makeLogindPowerEvents();
    EXPECT_EQ(logind.lastInhibit(), "sleep delay");
    EXPECT_EQ(logind.inhibitorsTaken(), 1);
    EXPECT_EQ(logind.inhibitorsHeld(), 1);
    std::atomic<int> heldWhenAsked = -1;
    auto token = events->observe(PowerEvent::willSleep, [&] { heldWhenAsked = logind.inhibitorsHeld(); });
    logind.prepareForSleep(true);
    settle();
    EXPECT_EQ(heldWhenAsked, 1) << "the observers run before the machine may sleep";
    EXPECT_EQ(logind.inhibitorsHeld(), 0);
    logind.prepareForSleep(false);
    settle();
    EXPECT_EQ(logind.inhibitorsTaken(), 2) << "taken again on waking";
    EXPECT_EQ(logind.inhibitorsHeld(), 1);
    events.reset();
    EXPECT_EQ(logind.inhibitorsHeld(), 0) << "released when the follower goes";
}

TEST_F(PowerEventsTest, WithoutASessionOnlyTheLockOfTheScreenSaverRises) {
    logind.setWithoutSession();
    auto events = makeLogindPowerEvents();
    Heard heard;
    heard.follow(*events);
    logind.setLocked(true);
    saver.setActive(true);
    logind.prepareForSleep(true);
    settle();
    // Two buses, two followers: no order between them.
    auto sorted = heard.take();
    std::ranges::sort(sorted);
    EXPECT_EQ(sorted, (std::vector<std::string>{"locked", "willSleep"}));
}

TEST(PowerEventsWithoutBuses, MissingBusesMeanNoEventsAndNoCrash) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/lumora-system-bus", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumora-session-bus", 1);
    auto events = makeLogindPowerEvents();
    ASSERT_NE(events, nullptr);
    auto token = events->observe(PowerEvent::locked, [] {});
    EXPECT_NE(token, nullptr);
}

TEST(InMemoryPowerEvents, AReleasedObserverHearsNothingMore) {
    InMemoryPowerEvents events;
    int heard = 0;
    auto token = events.observe(PowerEvent::didWake, [&] { ++heard; });
    events.post(PowerEvent::didWake);
    events.post(PowerEvent::willSleep);
    token.reset();
    events.post(PowerEvent::didWake);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(events.observerCount(PowerEvent::didWake), 0u);
}

}  // namespace
}  // namespace lumora::platform
