/*
 * Checks how the display to capture is chosen, how the grab's settings are worked out and how the
 * filters follow the pointer. The choices and settings are tested with tables of cases. The
 * following tests put the filter stream and its reader on one manual executor with a test clock,
 * so queued work and time advance only when a test says so. They move the pointer or rearrange the
 * displays, let time pass and compare the list of filters seen.
 */
#include <gtest/gtest.h>

#include "ConcurrencyKit/TaskHandle.h"
#include "DisplayCapture/InMemoryDisplayTopology.h"
#include "ScreenCapture/ScreenCaptureSession.h"

namespace lumora::screencapture {
namespace {

using namespace concurrencykit;
using namespace std::chrono_literals;
using displaycapture::CaptureFilter;
using displaycapture::Display;
using displaycapture::DisplayID;
using displaycapture::InMemoryDisplayTopology;
using windowsystem::Point;

// Two displays side by side, bottom-left coordinates.
const Display kLeft{101, {0, 0, 1000, 800}, 1.0};
// Begins at x = 1000, exactly where the left display ends, and is taller, so the edge cases below
// have a shared border to test.
const Display kRight{102, {1000, 0, 1280, 1024}, 2.0};

TEST(ActiveDisplay, ThePointersDisplayElseTheMainOne) {
    struct Case {
        const char* name;
        std::vector<Display> displays;
        std::optional<DisplayID> main;
        std::optional<Point> pointer;
        std::optional<DisplayID> expected;
    };
    // The left and lower edges belong to a display, the right and upper ones do not: x = 1000 is
    // on the right display, y = 800 is off the left one. Where the fallback is tested with a main
    // display, that is 102, so taking the first display by mistake would show.
    const Case cases[] = {
        {"inside the right", {kLeft, kRight}, std::nullopt, Point{1500, 500}, 102},
        {"on the left edge of the right", {kLeft, kRight}, std::nullopt, Point{1000, 10}, 102},
        {"on the lower edge", {kLeft, kRight}, std::nullopt, Point{10, 0}, 101},
        {"on the upper edge is outside", {kLeft, kRight}, 102, Point{10, 800}, 102},
        {"outside every display", {kLeft, kRight}, 102, Point{-5, -5}, 102},
        {"no pointer", {kLeft, kRight}, std::nullopt, std::nullopt, 101},
        {"no displays", {}, std::nullopt, Point{1, 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto topology = std::make_shared<InMemoryDisplayTopology>();
        topology->setDisplays(c.displays, c.main);
        if (c.pointer) topology->movePointer(*c.pointer);
        EXPECT_EQ(displaycapture::activeDisplayID(*topology), c.expected);
    }
}

TEST(ContentFilterBuilder, PicksTheDisplayAndLeavesThisProcessOut) {
    struct Case {
        const char* name;
        ContentFilterBuilder builder;
        std::optional<CaptureFilter> expected;  // none: noDisplayAvailable
    };
    // The numbers after the displays are the main display, the own process and the preferred
    // display. In the first case the main one is 101, so 102 can only come from the preference; in
    // the second the main one is not the first in the list. No display has the number 999.
    const Case cases[] = {
        {"preferred offered", {{kLeft, kRight}, 101, 7, 102, false}, CaptureFilter{kRight, {7}, false}},
        {"preferred gone: the main one", {{kLeft, kRight}, 102, 7, 999, false}, CaptureFilter{kRight, {7}, false}},
        {"no main: the first", {{kLeft, kRight}, std::nullopt, 7, 999, false}, CaptureFilter{kLeft, {7}, false}},
        {"no own process: nothing left out", {{kLeft}, 101, std::nullopt, 101, false}, CaptureFilter{kLeft, {}, false}},
        {"menu bar: docks kept", {{kLeft}, 101, 7, 101, true}, CaptureFilter{kLeft, {7}, true}},
        {"no displays", {{}, std::nullopt, 7, 101, false}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected) {
            EXPECT_EQ(c.builder.build(), *c.expected);
        } else {
            // The enumeration value itself is thrown, not an exception class.
            EXPECT_THROW((void)c.builder.build(), ContentFilterBuilder::Failure);
        }
    }
}

TEST(StreamConfiguration, IntervalQueueDepthAndSourceFollowTheSettings) {
    struct Case {
        int frameRate;
        int queueDepth;
        std::chrono::nanoseconds interval;
        int depth;
    };
    // The interval is counted in units of 1/600 s: 30 frames a second give 600 / 30 = 20 units,
    // and 400 give 1.5, rounded to 2. Rates of 0 and -3 count as 1, hence one second. Queue depths
    // 1 and 12 are brought to the limits 3 and 8.
    const Case cases[] = {
        {30, 1, 20 * 1'000'000'000ns / 600, 3},
        {5, 5, 200ms, 5},
        {0, 12, 1s, 8},
        {-3, 3, 1s, 3},
        // 600 / 7 = 85.7 units rounds to 86; 1,000 fps is under one unit: one.
        {7, 3, 86 * 1'000'000'000ns / 600, 3},
        {1000, 3, 1'000'000'000ns / 600, 3},
        {1200, 3, 1'000'000'000ns / 600, 3},
        {400, 3, 2 * 1'000'000'000ns / 600, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frameRate);
        const auto stream = makeStreamConfiguration({{c.frameRate, false, std::nullopt, c.queueDepth, fourCharCode("BGRA")}});
        EXPECT_EQ(stream.minimumFrameInterval, c.interval);
        EXPECT_EQ(stream.queueDepth, c.depth);
        // The bytes are B 0x42, G 0x47, R 0x52 and A 0x41.
        EXPECT_EQ(stream.pixelFormat, 0x42475241u);
        EXPECT_FALSE(stream.sourceRect);
        // The size stays zero here; it is the compositor that fills it in.
        EXPECT_EQ(stream.width, 0);
    }
    const auto cropped = makeStreamConfiguration({{5, true, ScreenRect{1, 2, 3, 4}, 3, fourCharCode("BGRA")}});
    EXPECT_EQ(cropped.sourceRect, (windowsystem::Rect{1, 2, 3, 4}));
    EXPECT_TRUE(cropped.showsCursor);
}

TEST(NativeSizeCompositor, SizesTheGrabToTheDisplaysPixels) {
    struct Case {
        double scale, width, height;
        int expectedWidth, expectedHeight;
    };
    // 101 x 1.5 = 151.5 becomes 152 and 51 x 1.5 = 76.5 becomes 77. The second value tells this
    // apart from rounding halves to even, which would give 76.
    const Case cases[] = {
        {2.0, 800, 600, 1600, 1200},
        {1.5, 101, 51, 152, 77},  // halves away from zero
        {0, 800, 600, 7, 9},      // untouched
        {1, 0, 600, 7, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        displaycapture::CaptureStreamConfiguration given;
        // Sizes that no scaled case produces, so finding them again proves the configuration was
        // left alone.
        given.width = 7;
        given.height = 9;
        const auto composed = NativeSizeCompositor{}.compose(CaptureFilter{Display{1, {0, 0, c.width, c.height}, c.scale}}, given);
        EXPECT_EQ(composed.width, c.expectedWidth);
        EXPECT_EQ(composed.height, c.expectedHeight);
    }
}

// Starts with the pointer on the left display, which is also the main one.
struct FollowingFixture : ::testing::Test {
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>("filters");
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<InMemoryDisplayTopology> topology = std::make_shared<InMemoryDisplayTopology>();
    std::vector<CaptureFilter> seen;
    std::optional<TaskHandle<void>> reader;

    FollowingFixture() {
        topology->setDisplays({kLeft, kRight}, 101);
        topology->movePointer({10, 10});
    }
    ActiveDisplayContentFilter filter(bool track, bool menuBar = false) {
        ActiveDisplayContentFilter made(track, menuBar);
        made.topology = topology;
        // A fixed number, so the expected filters do not depend on the real process.
        made.ownProcess = 77;
        made.clock = clock;
        made.executor = executor;
        return made;
    }
    // The stream is asked for before the task is spawned and then moved into it. Running the
    // executor until idle delivers the first filter before this returns.
    void read(const ActiveDisplayContentFilter& made) {
        reader = spawn(executor, [this, stream = made.contentFilters()]() mutable -> Task<void> {
            while (auto next = co_await stream.next()) seen.push_back(*next);
        });
        executor->runUntilIdle();
    }
    // The clock goes first, so that the work of a timer that falls due is waiting when the
    // executor runs.
    void after(std::chrono::nanoseconds time) {
        clock->advance(time);
        executor->runUntilIdle();
    }
    std::vector<DisplayID> seenDisplays() const {
        std::vector<DisplayID> ids;
        for (const auto& f : seen) ids.push_back(f.display.id);
        return ids;
    }
};

TEST_F(FollowingFixture, TheFirstFilterShowsThePointersDisplayWithoutThisProcess) {
    read(filter(true));
    EXPECT_EQ(seen, (std::vector{CaptureFilter{kLeft, {77}, false}}));
}

TEST_F(FollowingFixture, MovesWithinOneDisplayNeverReachTheDebounce) {
    read(filter(true));
    topology->movePointer({20, 20});  // first heard: passes the duplicate stage
    after(250ms);
    topology->movePointer({30, 30});
    topology->movePointer({40, 40});
    // Both moves stay on display 101, the last one heard, so they are dropped before a timer is
    // set. The two entries below are the opening filter and the first move.
    EXPECT_EQ(clock->pendingTimers(), 0u);
    after(1s);
    EXPECT_EQ(seenDisplays(), (std::vector<DisplayID>{101, 101}));
}

TEST_F(FollowingFixture, OnlyTheDisplayThePointerSettlesOnPasses) {
    read(filter(true));
    topology->movePointer({1500, 10});
    after(100ms);
    topology->movePointer({10, 10});
    // The move back at 100 ms restarted the wait, so at 349 ms nothing has passed yet; the last
    // millisecond completes 250 ms. Display 102 was left too soon to appear.
    after(249ms);
    EXPECT_EQ(seenDisplays(), (std::vector<DisplayID>{101}));
    after(1ms);
    EXPECT_EQ(seenDisplays(), (std::vector<DisplayID>{101, 101}));
    topology->movePointer({1500, 10});
    after(250ms);
    EXPECT_EQ(seenDisplays(), (std::vector<DisplayID>{101, 101, 102}));
}

TEST_F(FollowingFixture, ANewArrangementIsFollowedAndNoDisplaysYieldNothing) {
    read(filter(true, true));
    topology->setDisplays({});
    // Far longer than the debounce, yet an empty arrangement adds no filter.
    after(1s);
    // The pointer still stands at (10, 10), outside this display, so 102 is chosen as the main
    // one.
    topology->setDisplays({kRight}, 102);
    after(250ms);
    ASSERT_EQ(seenDisplays(), (std::vector<DisplayID>{101, 102}));
    EXPECT_TRUE(seen.back().includeDocks);
}

TEST_F(FollowingFixture, WithoutTrackingOneFilterAndNoWatch) {
    read(filter(false));
    topology->movePointer({1500, 10});
    after(1s);
    EXPECT_EQ(seenDisplays(), (std::vector<DisplayID>{101}));
    EXPECT_EQ(topology->watcherCount(), 0u);
    EXPECT_FALSE(reader->isDone());  // open, yielding nothing more
    // The stream is still open, so the reader has to be cancelled and run to its end before the
    // fixture goes away.
    reader->cancel();
    executor->runUntilIdle();
}

TEST_F(FollowingFixture, EndingTheReaderTakesTheWatchAndTimerDown) {
    read(filter(true));
    EXPECT_EQ(topology->watcherCount(), 1u);
    topology->movePointer({1500, 10});
    EXPECT_EQ(clock->pendingTimers(), 1u);
    // Cancelled while the move to display 102 is still waiting out its debounce. The timer must go
    // with the reader, and the second that passes afterwards must not bring 102 in.
    reader->cancel();
    executor->runUntilIdle();
    EXPECT_EQ(topology->watcherCount(), 0u);
    EXPECT_EQ(clock->pendingTimers(), 0u);
    after(1s);
    EXPECT_EQ(seenDisplays(), (std::vector<DisplayID>{101}));
}

TEST(ActiveDisplayContentFilter, EqualWhenTheSettingsAre) {
    EXPECT_EQ((ActiveDisplayContentFilter{true, false}), (ActiveDisplayContentFilter{true, false}));
    EXPECT_NE((ActiveDisplayContentFilter{true, false}), (ActiveDisplayContentFilter{true, true}));
    // A filter made with default settings already names this process, before any filters are asked
    // for.
    EXPECT_EQ(ActiveDisplayContentFilter{}.ownProcess, std::int32_t(::getpid()));
}

}  // namespace
}  // namespace lumora::screencapture
