/*
 * Checks the player's timing, its cancellation and the exact order of its notices without real
 * waiting. A fixture spawns playbacks on a manual executor with a test clock, so time moves only
 * when a test advances it. Each advance then runs the executor until idle, which lets a due
 * playback wake, write its time and go back to sleep before the test looks. Observers append a
 * snapshot per notice, and tests clear that list to look at one step alone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Markup/AnimationPlayer.h"

namespace lumora::markup {
namespace {

using namespace std::chrono_literals;
namespace ck = concurrencykit;

// A player whose playbacks run on a manual executor and a test clock, and
// what its observers saw: (hasStarted, hasFinished, elapsed) at each notice.
struct PlayerFixture {
    struct Seen {
        bool started;
        bool finished;
        double elapsed;
        bool operator==(const Seen&) const = default;
    };

    PlayerFixture() {
        player.observe([this] { seen.push_back({player.hasStarted(), player.hasFinished(), player.elapsed()}); });
    }
    // The playbacks use the player through a plain pointer, so they are cancelled and run to their
    // end here, before the members are destroyed.
    ~PlayerFixture() {
        for (auto& handle : playing) handle.cancel();
        executor->runUntilIdle();
    }

    ck::TaskHandle<void> play(double seconds) {
        auto handle = ck::spawn(executor, player.play(seconds), ck::SpawnOptions{"player", std::nullopt, clock});
        // Takes the playback to its first sleep, or to its end if it has nothing to play, so
        // callers can check its state right away.
        executor->runUntilIdle();
        playing.push_back(handle);
        return handle;
    }
    void advance(ck::Clock::Duration by) {
        clock->advance(by);
        executor->runUntilIdle();
    }

    std::shared_ptr<ck::ManualExecutor> executor = std::make_shared<ck::ManualExecutor>("player");
    std::shared_ptr<ck::TestClock> clock = std::make_shared<ck::TestClock>();
    AnimationPlayer player;
    std::vector<Seen> seen;
    std::vector<ck::TaskHandle<void>> playing;
};

TEST(AnimationPlayerTests, ANothingLongPlaybackStartsAndFinishesAtOnce) {
    // NaN fails the `seconds > 0` test just as -1 does, so the three lengths share one path.
    for (const double seconds : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(seconds);
        PlayerFixture f;
        const auto handle = f.play(seconds);
        EXPECT_TRUE(handle.isDone());
        EXPECT_TRUE(f.player.hasStarted());
        EXPECT_TRUE(f.player.hasFinished());
        EXPECT_EQ(f.player.elapsed(), 0.0);
        // No timer is left because the playback returned before its first sleep.
        EXPECT_EQ(f.clock->pendingTimers(), 0u);
    }
}

TEST(AnimationPlayerTests, ASecondLongPlaybackTicksEverySixteenMillisecondsAndEndsAtOne) {
    PlayerFixture f;
    const auto handle = f.play(1.0);
    EXPECT_TRUE(f.player.hasStarted());
    std::vector<double> values;
    // The bound of 100 stops the test from looping forever if the playback never ends.
    while (!handle.isDone() && values.size() < 100) {
        f.advance(16ms);
        values.push_back(f.player.elapsed());
    }
    ASSERT_TRUE(handle.isDone());
    // 62 ticks reach 0.992; the 63rd would pass 1 and stops there.
    ASSERT_EQ(values.size(), 63u);
    for (std::size_t i = 0; i + 1 < values.size(); ++i) EXPECT_NEAR(values[i], 0.016 * static_cast<double>(i + 1), 1e-9);
    // Exact, not near: the 63rd tick reads 1.008 s and the minimum with the target gives 1.0
    // itself.
    EXPECT_EQ(values.back(), 1.0);
    EXPECT_TRUE(f.player.hasFinished());
    EXPECT_EQ(f.seen.back(), (PlayerFixture::Seen{true, true, 1.0}));
}

TEST(AnimationPlayerTests, ALateWakeUpJumpsToTheClocksTimeAndNeverPassesTheEnd) {
    PlayerFixture f;
    const auto handle = f.play(0.5);
    f.advance(16ms);
    EXPECT_NEAR(f.player.elapsed(), 0.016, 1e-9);
    // The timer is due at 32 ms; the clock says 216 ms when it fires.
    f.advance(200ms);
    EXPECT_NEAR(f.player.elapsed(), 0.216, 1e-9);
    // The clock now reads 10.216 s after the start, far past the half second, and the time is cut
    // to 0.5.
    f.advance(10s);
    EXPECT_TRUE(handle.isDone());
    EXPECT_EQ(f.player.elapsed(), 0.5);
    // Looks at each notice, since a time above the end would be drawn by observers even if it were
    // corrected afterwards.
    for (const auto& seen : f.seen) EXPECT_LE(seen.elapsed, 0.5);
}

TEST(AnimationPlayerTests, CancellingDuringASleepLeavesThePlaybackUnfinished) {
    PlayerFixture f;
    auto handle = f.play(1.0);
    // One step of 48 ms, so the timer due at 16 ms fires once and the time jumps straight to
    // 0.048. The playback then sleeps towards 64 ms, and the cancel falls into that sleep.
    f.advance(48ms);
    handle.cancel();
    f.executor->runUntilIdle();
    EXPECT_TRUE(handle.isDone());
    EXPECT_TRUE(f.player.hasStarted());
    EXPECT_FALSE(f.player.hasFinished());
    EXPECT_NEAR(f.player.elapsed(), 0.048, 1e-9);
    // The cancelled sleep must also take its timer off the clock.
    EXPECT_EQ(f.clock->pendingTimers(), 0u);
}

TEST(AnimationPlayerTests, FinishSetsTheFlagBeforeTheTimeAndAFinishedPlayerPlaysOnlyAfterAReset) {
    PlayerFixture f;
    auto handle = f.play(1.0);
    f.advance(32ms);
    f.seen.clear();
    f.player.finish(2.5);
    // Two notices, one per setter: the first shows the finished flag with the old time 0.032, the
    // second the new time.
    EXPECT_EQ(f.seen, (std::vector<PlayerFixture::Seen>{{true, true, 0.032}, {true, true, 2.5}}));
    // Its running playback ends at the next tick without touching the time again.
    f.advance(16ms);
    EXPECT_TRUE(handle.isDone());
    EXPECT_EQ(f.player.elapsed(), 2.5);

    // Played again while finished: nothing changes, nobody is told.
    f.seen.clear();
    EXPECT_TRUE(f.play(1.0).isDone());
    // Flag and time already hold these values, so both setters return before notifying.
    f.player.finish(2.5);
    EXPECT_TRUE(f.seen.empty());
    EXPECT_EQ(f.player.elapsed(), 2.5);

    f.player.reset();
    // The three notices follow the order in reset: time, started, finished. Swapping its calls
    // would change what observers see in between.
    EXPECT_EQ(f.seen, (std::vector<PlayerFixture::Seen>{{true, true, 0}, {false, true, 0}, {false, false, 0}}));
    f.seen.clear();
    f.player.reset();
    EXPECT_TRUE(f.seen.empty());
    const auto again = f.play(0.032);
    // Only the started flag changes; the time is already 0 after the reset, so clearing it again
    // is silent.
    EXPECT_EQ(f.seen, (std::vector<PlayerFixture::Seen>{{true, false, 0}}));
    f.advance(16ms);
    // The clock had already run 48 ms when this playback began. Time counts from its own start, so
    // the second tick gives 0.032 and ends it.
    f.advance(16ms);
    EXPECT_TRUE(again.isDone());
    EXPECT_TRUE(f.player.hasFinished());
    EXPECT_NEAR(f.player.elapsed(), 0.032, 1e-9);
}

TEST(AnimationPlayerTests, AnimationsCompareByCaseAndDurations) {
    EXPECT_EQ(Animation::disabled(), Animation::disabled());
    EXPECT_EQ(Animation::easeInOut(350ms, 200ms), Animation::easeInOut(350ms, 200ms));
    EXPECT_NE(Animation::easeInOut(350ms, 200ms), Animation::easeInOut(350ms, 250ms));
    EXPECT_NE(Animation::easeInOut(350ms, 200ms), Animation::easeInOut(300ms, 200ms));
    // Both hold zero durations, so only the draw-in flag tells them apart.
    EXPECT_NE(Animation::easeInOut(0ms, 0ms), Animation::disabled());
    EXPECT_TRUE(Animation::disabled().isDisabled());
}

}  // namespace
}  // namespace lumora::markup
