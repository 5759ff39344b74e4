/*
 * Tests the X event monitor against a real Xvfb server, with TestDesktop producing the keys,
 * buttons and motion. Events reach the handlers as jobs on a manual main executor, so handlers run
 * only while a test pumps it through await, settle or a runOneWaiting loop. That keeps them on the
 * test's own thread, and the plain vectors and counters they fill need no lock. A grab or watch
 * lasts until its token is released or its result leaves scope.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "EventMonitor/EventMonitor.h"
#include "EventMonitor/KeyboardLayout.h"
#include "EventMonitor/XcbEventMonitor.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace {

using namespace lumora::eventmonitor;
using lumora::concurrencykit::ManualExecutor;
using lumora::peers::TestDesktop;
using lumora::peers::XvfbServer;
using namespace std::chrono_literals;

// X key codes of the server's evdev keymap.
constexpr XKeyCode kSuperL = 133;
constexpr XKeyCode kAltL = 64;
constexpr XKeyCode kControlR = 105;
constexpr XKeyCode kKeyC = 54;
// Evdev code 16 plus the X offset of 8.
constexpr XKeyCode kKeyQ = 24;
constexpr XKeyCode kKeyW = 25;
constexpr XKeyCode kNumLock = 77;

class XcbEventMonitorTests : public ::testing::Test {
protected:
    // The executor is installed before the monitor opens. A failed assertion here keeps the test
    // body from running with a null monitor.
    void SetUp() override {
        lumora::concurrencykit::setMainExecutor(main_);
        monitor_ = openXcbEventMonitor(XvfbServer::shared().display());
        ASSERT_NE(monitor_, nullptr);
    }
    // The reverse of SetUp: the monitor goes while its main executor is still installed.
    void TearDown() override {
        monitor_.reset();
        lumora::concurrencykit::setMainExecutor(nullptr);
    }

    // The handler keeps a reference to the vector, so the vector must outlive the grab or watch.
    // Tests declare it first, and reverse destruction then ends the grab before the vector.
    KeyHandler recordInto(std::vector<KeyTransition>& into) {
        return [&into](KeyTransition transition) { into.push_back(transition); };
    }

    // Runs main-executor jobs until `count` transitions arrived, then a little
    // longer so that extra ones would show.
    void await(const std::vector<KeyTransition>& transitions, std::size_t count) {
        // The deadline turns a missing event into a failed comparison in the caller instead of a
        // hang.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (transitions.size() < count && std::chrono::steady_clock::now() < deadline) {
            main_->runOneWaiting(50ms);
        }
        settle();
    }
    // That nothing arrives can be shown only by waiting, so this pumps the executor for a fixed
    // 150 ms, in slices of at most 10 ms.
    void settle() {
        const auto until = std::chrono::steady_clock::now() + 150ms;
        while (std::chrono::steady_clock::now() < until) main_->runOneWaiting(10ms);
    }

    // Declared ahead of the monitor, so the executor outlives it even when TearDown has not reset
    // it.
    std::shared_ptr<ManualExecutor> main_ = std::make_shared<ManualExecutor>("main");
    TestDesktop desktop_{XvfbServer::shared().display()};
    std::shared_ptr<EventMonitor> monitor_;
};

using T = KeyTransition;

TEST_F(XcbEventMonitorTests, aGrabbedCombinationGivesOnePressAndOneRelease) {
    std::vector<KeyTransition> heard;
    auto grab = monitor_->grabKey(kKeyC, xmodifier::mod4, recordInto(heard));
    ASSERT_TRUE(grab);
    desktop_.pressKey(kSuperL);
    desktop_.pressKey(kKeyC);
    desktop_.releaseKey(kKeyC);
    desktop_.releaseKey(kSuperL);
    await(heard, 2);
    EXPECT_EQ(heard, (std::vector{T::down, T::up}));

    // C alone, and Super with another key, are not the combination.
    heard.clear();
    // The grab is still held here, so this checks that both the key and the modifier must match:
    // first C without Super, then Super with W.
    desktop_.pressKey(kKeyC);
    desktop_.releaseKey(kKeyC);
    desktop_.pressKey(kSuperL);
    desktop_.pressKey(kKeyW);
    desktop_.releaseKey(kKeyW);
    desktop_.releaseKey(kSuperL);
    settle();
    EXPECT_TRUE(heard.empty());
}

TEST_F(XcbEventMonitorTests, aHeldKeyRepeatsNoPress) {
    std::vector<KeyTransition> heard;
    auto grab = monitor_->grabKey(kKeyQ, xmodifier::mod1, recordInto(heard));
    ASSERT_TRUE(grab);
    desktop_.pressKey(kAltL);
    desktop_.pressKey(kKeyQ);
    // Past the server's auto-repeat delay (660 ms), into its repeats.
    std::this_thread::sleep_for(1200ms);
    // 1200 ms less the 660 ms delay leaves about 540 ms of repeating. Were repeats passed on, more
    // than the two expected transitions would be heard.
    desktop_.releaseKey(kKeyQ);
    desktop_.releaseKey(kAltL);
    await(heard, 2);
    EXPECT_EQ(heard, (std::vector{T::down, T::up}));
}

TEST_F(XcbEventMonitorTests, numLockDoesNotBreakAGrab) {
    std::vector<KeyTransition> heard;
    auto grab = monitor_->grabKey(kKeyQ, xmodifier::mod1, recordInto(heard));
    ASSERT_TRUE(grab);
    // One press and release switches NumLock on and leaves it on, so its modifier is set along
    // with Alt when Q goes down.
    desktop_.pressKey(kNumLock);
    desktop_.releaseKey(kNumLock);
    desktop_.pressKey(kAltL);
    desktop_.pressKey(kKeyQ);
    desktop_.releaseKey(kKeyQ);
    desktop_.releaseKey(kAltL);
    // Switches NumLock off again, because the server is shared and the state would carry over into
    // later tests.
    desktop_.pressKey(kNumLock);
    desktop_.releaseKey(kNumLock);
    await(heard, 2);
    EXPECT_EQ(heard, (std::vector{T::down, T::up}));
}

TEST_F(XcbEventMonitorTests, aCombinationAnotherClientHoldsIsRefusedUntilItLetsGo) {
    // A second monitor has its own X connection and so counts as another client. The X server
    // gives a passive grab of one combination to one client at a time.
    auto other = openXcbEventMonitor(XvfbServer::shared().display());
    ASSERT_NE(other, nullptr);
    std::vector<KeyTransition> theirs;
    auto held = other->grabKey(kKeyQ, xmodifier::mod1, recordInto(theirs));
    ASSERT_TRUE(held);

    std::vector<KeyTransition> ours;
    auto refused = monitor_->grabKey(kKeyQ, xmodifier::mod1, recordInto(ours));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.failure, MonitorFailure::refused);

    // Nothing is pumped or waited for between the release and the new grab, so the release must
    // already have taken effect at the server when it returns.
    held.token.release();
    auto granted = monitor_->grabKey(kKeyQ, xmodifier::mod1, recordInto(ours));
    EXPECT_TRUE(granted);
}

TEST_F(XcbEventMonitorTests, twoGrabsOfOneCombinationShareItAndEndApart) {
    std::vector<KeyTransition> first;
    std::vector<KeyTransition> second;
    auto a = monitor_->grabKey(kKeyQ, xmodifier::mod1, recordInto(first));
    auto b = monitor_->grabKey(kKeyQ, xmodifier::mod1, recordInto(second));
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    // Ending the first grab must leave the server's grab in place for the second. The key is
    // pressed only afterwards, so the first handler must hear nothing.
    a.token.release();
    desktop_.pressKey(kAltL);
    desktop_.pressKey(kKeyQ);
    desktop_.releaseKey(kKeyQ);
    desktop_.releaseKey(kAltL);
    await(second, 2);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second, (std::vector{T::down, T::up}));
}

TEST_F(XcbEventMonitorTests, aWatchedKeyIsHeardWithoutBeingTakenAndOthersAreNot) {
    std::vector<KeyTransition> heard;
    auto watch = monitor_->watchKey(kControlR, recordInto(heard));
    ASSERT_TRUE(watch);
    // W is held around the whole sequence and C is struck while Control is down, so unwatched keys
    // come before, between and after the watched transitions.
    desktop_.pressKey(kKeyW);
    desktop_.pressKey(kControlR);
    desktop_.pressKey(kKeyC);
    desktop_.releaseKey(kKeyC);
    desktop_.releaseKey(kControlR);
    desktop_.releaseKey(kKeyW);
    await(heard, 2);
    EXPECT_EQ(heard, (std::vector{T::down, T::up}));

    // Once released, the watch hears nothing more, not even a queued event.
    desktop_.pressKey(kControlR);
    // The executor does not run between these events and the token's release, so their jobs may
    // already be queued when the watch ends. They must still not reach the handler.
    desktop_.releaseKey(kControlR);
    watch.token.release();
    heard.clear();
    settle();
    EXPECT_TRUE(heard.empty());
}

TEST_F(XcbEventMonitorTests, theServersLayoutNamesKeys) {
    const auto layout = monitor_->keyboardLayout();
    ASSERT_NE(layout, nullptr);
    // The text depends on the server's layout: this key gives Q under a US layout but A under a
    // French one.
    EXPECT_EQ(layout->character(kKeyQ), "Q");
    EXPECT_EQ(layout->character(kKeyC), "C");
}

TEST_F(XcbEventMonitorTests, pointerPressesAndMotionAreHeardOnlyWhileWatched) {
    // Puts the pointer at a known place before the watch starts, so both later moves really change
    // its position.
    desktop_.movePointer(10, 10);
    std::vector<std::uint32_t> buttons;
    std::vector<std::uint32_t> released;
    int moves = 0;
    {
        auto presses = monitor_->watchButtonPresses([&](std::uint32_t button) { buttons.push_back(button); });
        auto releases = monitor_->watchButtonReleases([&](std::uint32_t button) { released.push_back(button); });
        auto motion = monitor_->watchPointerMotion([&] { ++moves; });
        ASSERT_TRUE(presses);
        ASSERT_TRUE(releases);
        ASSERT_TRUE(motion);
        EXPECT_TRUE(monitor_->isPointerMotionSelected());
        desktop_.movePointer(40, 40);
        desktop_.movePointer(80, 60);
        // The wheel buttons stand between 2 and 8, so a leaked step would show inside the expected
        // list. Six buttons less the two wheel steps leaves the four awaited below.
        for (const std::uint8_t button : {1, 3, 2, 4, 5, 8}) {
            desktop_.pressButton(button);
            desktop_.releaseButton(button);
        }
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while ((buttons.size() < 4 || released.size() < 4 || moves < 2) && std::chrono::steady_clock::now() < deadline)
            main_->runOneWaiting(50ms);
        settle();
        // The wheel's steps (4 and 5) are neither presses nor releases.
        EXPECT_EQ(buttons, (std::vector<std::uint32_t>{1, 3, 2, 8}));
        EXPECT_EQ(released, (std::vector<std::uint32_t>{1, 3, 2, 8}));
        // Only a lower bound, as two moves were made and the exact number of motion events is not
        // part of the contract.
        EXPECT_GE(moves, 2);
    }
    // Leaving the block destroyed all three watches, and the selection must be gone at once,
    // without pumping the executor.
    EXPECT_FALSE(monitor_->isPointerMotionSelected());
    const auto heard = buttons.size();
    const auto heardReleases = released.size();
    const int moved = moves;
    // The same kinds of input again; the counts saved above must not grow, although the variables
    // the handlers wrote to are still alive.
    desktop_.movePointer(120, 90);
    desktop_.pressButton();
    desktop_.releaseButton();
    settle();
    EXPECT_EQ(buttons.size(), heard);
    EXPECT_EQ(released.size(), heardReleases);
    EXPECT_EQ(moves, moved);
}

TEST_F(XcbEventMonitorTests, motionStaysSelectedUntilItsLastWatcherGoes) {
    auto first = monitor_->watchPointerMotion([] {});
    auto second = monitor_->watchPointerMotion([] {});
    // Watching keys meanwhile changes nothing for motion.
    auto key = monitor_->watchKey(kKeyW, [](KeyTransition) {});
    // Both watchers share one selection, so it must survive the first release and end with the
    // second.
    first.token.release();
    EXPECT_TRUE(monitor_->isPointerMotionSelected());
    second.token.release();
    EXPECT_FALSE(monitor_->isPointerMotionSelected());
}

TEST_F(XcbEventMonitorTests, aLostServerEndsPointerWatchesAndTellsOnce) {
    // A server of its own, since stopping the shared one would break the other tests.
    auto server = XvfbServer::start(320, 200);
    auto own = openXcbEventMonitor(server->display());
    ASSERT_NE(own, nullptr);
    int lost = 0;
    auto watch = own->onConnectionLost([&] { ++lost; });
    auto motion = own->watchPointerMotion([] {});
    ASSERT_TRUE(motion);
    server.reset();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (lost == 0 && std::chrono::steady_clock::now() < deadline) main_->runOneWaiting(50ms);
    // Gives a second notification time to arrive, so that the count of one below means something.
    settle();
    EXPECT_EQ(lost, 1);
    // The motion result is still in scope here; the lost connection ended the selection, not a
    // release.
    EXPECT_FALSE(own->isPointerMotionSelected());
    // A watch asked for after the loss fails at once with its own reason, distinct from a refused
    // grab.
    EXPECT_EQ(own->watchButtonPresses([](std::uint32_t) {}).failure, MonitorFailure::disconnected);
    EXPECT_EQ(own->watchButtonReleases([](std::uint32_t) {}).failure, MonitorFailure::disconnected);
}

// Needs no fixture, as it expects no server behind that display.
TEST(XcbEventMonitorOpenTests, noServerGivesNone) { EXPECT_EQ(openXcbEventMonitor(":9999"), nullptr); }

}  // namespace
