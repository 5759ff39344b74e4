/*
 * Drives the panel's dismissal rules and the window drag link through in-memory event monitors,
 * with no window system. A test starts the object, delivers a local or global event, then checks
 * two separate results: whether the event was consumed (the return value of deliver) and whether
 * the callback or drag ran. The remaining tests cover lifetime: repeated start and stop, a
 * released monitor, and windows that go away first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "WindowManagement/PanelDismissMonitor.h"
#include "WindowManagement/PinnedWindows.h"

namespace {

using namespace lumora::windowmanagement;
using lumora::windowsystem::InMemoryManagedWindow;
using lumora::windowsystem::ManagedWindow;
using lumora::windowsystem::Point;
using Kind = LocalEvent::Kind;

std::shared_ptr<InMemoryManagedWindow> windowAtLevel(int level) {
    auto window = std::make_shared<InMemoryManagedWindow>();
    window->setLevel(level);
    return window;
}

struct PanelDismissMonitorTests : ::testing::Test {
    std::shared_ptr<InMemoryWindowEventMonitors> monitors = std::make_shared<InMemoryWindowEventMonitors>();
    // The levels decide the click rows below: against a panel at 24, a press in a window at 101
    // keeps it open, while presses at 24 or 3 dismiss it.
    std::shared_ptr<InMemoryManagedWindow> panel = windowAtLevel(24);
    std::shared_ptr<InMemoryManagedWindow> character = windowAtLevel(3);
    // Same level as the character window, so only the exclusion list can explain why a click here
    // does not dismiss.
    std::shared_ptr<InMemoryManagedWindow> excluded = windowAtLevel(3);
    std::shared_ptr<InMemoryManagedWindow> above = windowAtLevel(101);
    std::shared_ptr<InMemoryManagedWindow> sameLevel = windowAtLevel(24);
    int dismissals = 0;
    std::vector<Point> askedAbout;
    // Declared last because it is built from the monitors and panel above, and its callbacks
    // capture the fixture: it is destroyed before the counters and windows they use. The exclusion
    // list starts with a null entry, so the monitor has to cope with windows that no longer exist.
    std::shared_ptr<PanelDismissMonitor> monitor = std::make_shared<PanelDismissMonitor>(
        monitors, panel, [this] { return std::vector<std::shared_ptr<ManagedWindow>>{nullptr, excluded}; },
        [this](Point point) {
            askedAbout.push_back(point);
            return point.x < 0;  // the owner's own area, left of the screen
        },
        [this] { ++dismissals; });
};

TEST_F(PanelDismissMonitorTests, clicksOutsideThePanelDismissAndStillReachTheirWindow) {
    monitor->start();
    struct Case {
        const char* name;
        LocalEvent event;
        bool dismisses;
        bool consumed;
    };
    // Dismissing and consuming are independent: clicks that dismiss return false and go on to
    // their window, and only Escape does both.
    const Case cases[] = {
        {"a click in the panel", {.kind = Kind::leftMouseDown, .window = panel}, false, false},
        {"a click in an excluded window", {.kind = Kind::rightMouseDown, .window = excluded}, false, false},
        {"a click in a window titled excluded", {.window = character, .windowTitle = "excluded"}, false, false},
        {"a click in a window above the panel", {.window = above}, false, false},
        {"a click in the character window", {.kind = Kind::leftMouseDown, .window = character}, true, false},
        {"a secondary click at the panel's own level", {.kind = Kind::rightMouseDown, .window = sameLevel}, true, false},
        {"a press on no window of ours", {.kind = Kind::leftMouseDown}, true, false},
        {"Escape anywhere", {.kind = Kind::keyDown, .isEscape = true, .window = character}, true, true},
        {"another key", {.kind = Kind::keyDown, .window = panel}, false, false},
    };
    for (const auto& c : cases) {
        // One started monitor serves the whole table, so the count is cleared to make each row
        // expect exactly 0 or 1.
        dismissals = 0;
        EXPECT_EQ(monitors->deliver(c.event), c.consumed) << c.name;
        EXPECT_EQ(dismissals, c.dismisses ? 1 : 0) << c.name;
    }
}

TEST_F(PanelDismissMonitorTests, aGonePanelStillClosesOnEscapeButNotOnClicks) {
    monitor->start();
    // Drops the fixture's reference to the panel. The click in the character window would dismiss
    // if the monitor kept the panel alive, so this also checks that it does not own it.
    panel.reset();
    EXPECT_FALSE(monitors->deliver({.kind = Kind::leftMouseDown, .window = character}));
    EXPECT_FALSE(monitors->deliver({.kind = Kind::leftMouseDown}));
    EXPECT_EQ(dismissals, 0);
    // Escape needs no comparison with the panel's window or level, so it still dismisses and is
    // consumed.
    EXPECT_TRUE(monitors->deliver({.kind = Kind::keyDown, .isEscape = true}));
    EXPECT_EQ(dismissals, 1);
}

TEST_F(PanelDismissMonitorTests, pressesOutsideTheApplicationDismissUnlessThePredicateKeepsThePoint) {
    monitor->start();
    // x is -10, so the fixture's predicate claims the point and the panel stays; 300 in the next
    // press is not claimed and dismisses.
    monitors->deliverGlobal({-10, 5});
    EXPECT_EQ(dismissals, 0);
    monitors->deliverGlobal({300, 400});
    EXPECT_EQ(dismissals, 1);
    // The predicate is asked once for each outside press, in order, and receives the point
    // unchanged.
    EXPECT_EQ(askedAbout, (std::vector<Point>{{-10, 5}, {300, 400}}));
}

TEST_F(PanelDismissMonitorTests, startingAgainKeepsOneMonitorOfEachKindAndStopEndsBoth) {
    monitor->start();
    // A second registration would make the single Escape below count two dismissals instead of
    // one.
    monitor->start();
    EXPECT_EQ(monitors->localCount(), 1u);
    EXPECT_EQ(monitors->globalCount(), 1u);
    EXPECT_TRUE(monitors->deliver({.kind = Kind::keyDown, .isEscape = true}));
    EXPECT_EQ(dismissals, 1);

    monitor->stop();
    // Stopping twice is allowed. The three events that follow cover both the local and the global
    // path, and the count has to stay at 1.
    monitor->stop();
    EXPECT_FALSE(monitors->deliver({.kind = Kind::keyDown, .isEscape = true}));
    monitors->deliverGlobal({1, 1});
    monitors->deliver({.kind = Kind::leftMouseDown, .window = character});
    EXPECT_EQ(dismissals, 1);

    // A released monitor passes every event.
    monitor->start();
    // Released while started, without stop(): nothing may call into the destroyed object, and
    // Escape passes through unconsumed.
    monitor.reset();
    EXPECT_FALSE(monitors->deliver({.kind = Kind::keyDown, .isEscape = true}));
}

TEST_F(PanelDismissMonitorTests, aRefusedMonitorLeavesTheOtherWorking) {
    monitors->refuse = true;
    monitor->start();
    EXPECT_FALSE(monitor->hasLocalMonitor());
    EXPECT_FALSE(monitor->hasGlobalMonitor());
    EXPECT_FALSE(monitors->deliver({.kind = Kind::keyDown, .isEscape = true}));
}

TEST(WindowDragLinkTests, aPressOnTheRiderDragsTheWindowItRidesOn) {
    const auto monitors = std::make_shared<InMemoryWindowEventMonitors>();
    auto onboarding = std::make_shared<InMemoryManagedWindow>();
    const auto character = std::make_shared<InMemoryManagedWindow>();
    const auto other = std::make_shared<InMemoryManagedWindow>();
    {
        // The second argument is the window that gets dragged, the third the rider that becomes
        // its child. The inner scope ends the link through its destructor, with no unlink() call.
        WindowDragLink link(monitors, onboarding, character);
        link.link();
        EXPECT_EQ(onboarding->children().size(), 1u);
        // The press lands on the rider but the drag starts on the window beneath it. The press is
        // consumed; presses on other windows, or with the right button, pass through and leave the
        // drag count at 1.
        EXPECT_TRUE(monitors->deliver({.kind = Kind::leftMouseDown, .window = character}));
        EXPECT_EQ(onboarding->dragCount, 1);
        EXPECT_FALSE(monitors->deliver({.kind = Kind::leftMouseDown, .window = other}));
        EXPECT_FALSE(monitors->deliver({.kind = Kind::rightMouseDown, .window = character}));
        EXPECT_EQ(onboarding->dragCount, 1);
    }
    // Released: unlinked.
    EXPECT_TRUE(onboarding->children().empty());
    EXPECT_FALSE(monitors->deliver({.kind = Kind::leftMouseDown, .window = character}));

    WindowDragLink orphan(monitors, onboarding, character);
    // The base window goes away between construction and link(), so link() must install no
    // monitor, and unlink() must cope with having nothing to undo.
    onboarding.reset();
    orphan.link();
    EXPECT_FALSE(orphan.hasMonitor());
    orphan.unlink();
}

}  // namespace
