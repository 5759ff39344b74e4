/*
 * Drives the refresh scheduler with a test clock and a hand-operated activation relay, and counts
 * the ticks that reach its subscribers. Ticks come from start, refresh, activation and the
 * periodic sleep, and the first three also restart the period. Subscribers run on real executor
 * threads, so the tests wait for a condition before they advance the clock or check a count.
 */
#include "Core/App/RefreshScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "MainLoop/ApplicationActivation.h"

namespace lumora::core {
namespace {

using concurrencykit::testing::eventually;
using namespace std::chrono_literals;

// Counts the ticks one subscriber receives, on a task of its own.
class TickCounter {
public:
    explicit TickCounter(RefreshScheduling& scheduler) {
        // The lambda captures nothing because it is a coroutine: its parameters are moved into the
        // coroutine's frame, whereas captures would be lost with the lambda object when the
        // constructor returns. The counter is shared, so the task can outlive this object.
        auto count = [](concurrencykit::AsyncStream<RefreshTick> ticks, std::shared_ptr<std::atomic<int>> received)
            -> concurrencykit::Task<void> {
            while (co_await ticks.next()) ++*received;
        };
        // The stream is requested here, on the caller's thread, not inside the task. A counter
        // built before start is therefore subscribed in time for the first tick.
        task_ = concurrencykit::spawn(concurrencykit::globalExecutor(), count(scheduler.ticks(), received_));
    }
    ~TickCounter() { task_.cancel(); }

    int count() const { return received_->load(); }
    // Waits for at least n and then insists on exactly n, so a surplus tick that has already
    // arrived fails the check.
    bool reaches(int n) const { return eventually([&] { return count() >= n; }) && count() == n; }
    bool ended() const { return eventually([&] { return task_.isDone(); }); }

private:
    std::shared_ptr<std::atomic<int>> received_ = std::make_shared<std::atomic<int>>(0);
    concurrencykit::TaskHandle<void> task_;
};

class RefreshSchedulerTest : public ::testing::Test {
protected:
    // Advances once the periodic task sleeps, so the advance cannot come before its sleep.
    bool advanceWhenSleeping(concurrencykit::Clock::Duration by) {
        // A sleep begun after the advance would count from the later time and miss its deadline.
        // One pending timer is the sign that the periodic task has gone to sleep.
        if (!eventually([&] { return clock->pendingTimers() == 1; })) return false;
        clock->advance(by);
        return true;
    }

    std::shared_ptr<concurrencykit::TestClock> clock = std::make_shared<concurrencykit::TestClock>();
    // The scheduler's initializer uses the relay and the clock, so both must be declared before
    // it.
    std::shared_ptr<platform::ApplicationActivationRelay> activation =
        std::make_shared<platform::ApplicationActivationRelay>();
    std::shared_ptr<RefreshScheduler> scheduler = RefreshScheduler::make(activation, clock);
};

TEST_F(RefreshSchedulerTest, StartWithoutAnIntervalTicksOnceAndSleepsNowhere) {
    TickCounter ticks(*scheduler);
    scheduler->start();
    EXPECT_TRUE(ticks.reaches(1));
    EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(RefreshSchedulerTest, PeriodicTicksComeAFullIntervalAfterEachRestart) {
    TickCounter ticks(*scheduler);
    scheduler->start();
    scheduler->setInterval(5s);
    ASSERT_TRUE(advanceWhenSleeping(3s));
    EXPECT_EQ(clock->pendingTimers(), 1u);  // not due yet
    EXPECT_TRUE(ticks.reaches(1));

    // A refresh ticks at once and restarts the period.
    scheduler->refresh();
    EXPECT_TRUE(ticks.reaches(2));
    // The refresh came at 3 s, so the deadline moves from 5 s to 8 s. Advancing by 2 s reaches 5 s
    // with the sleep still pending, and 3 s more brings the third tick.
    ASSERT_TRUE(eventually([&] { return clock->pendingTimers() == 1; }));
    clock->advance(2s);  // the old deadline passes without a tick
    EXPECT_EQ(clock->pendingTimers(), 1u);
    clock->advance(3s);
    EXPECT_TRUE(ticks.reaches(3));

    // The same interval keeps the rhythm.
    ASSERT_TRUE(advanceWhenSleeping(4s));
    // Set at 12 s, with the next tick due at 13 s. Were the period restarted by an equal interval,
    // the tick would move to 17 s and the 1 s advance below would bring none.
    scheduler->setInterval(5s);
    clock->advance(1s);
    EXPECT_TRUE(ticks.reaches(4));
}

TEST_F(RefreshSchedulerTest, ClearingTheIntervalStopsPeriodicTicksButNotActivation) {
    TickCounter ticks(*scheduler);
    scheduler->start();
    scheduler->setInterval(5s);
    ASSERT_TRUE(eventually([&] { return clock->pendingTimers() == 1; }));
    scheduler->setInterval(std::nullopt);
    ASSERT_TRUE(eventually([&] { return clock->pendingTimers() == 0; }));
    activation->notifyBecameActive();
    // Two ticks: one from start and one from the activation.
    EXPECT_TRUE(ticks.reaches(2));
}

TEST_F(RefreshSchedulerTest, BecomingActiveTicksAndRestartsThePeriod) {
    TickCounter ticks(*scheduler);
    // An interval set before start must not tick by itself, so the first tick is the one from
    // start.
    scheduler->setInterval(5s);
    scheduler->start();
    EXPECT_TRUE(ticks.reaches(1));
    ASSERT_TRUE(advanceWhenSleeping(4s));
    activation->notifyBecameActive();
    EXPECT_TRUE(ticks.reaches(2));
    // The restart's sleep runs from now: 4 s after the first deadline would have passed.
    ASSERT_TRUE(eventually([&] { return clock->pendingTimers() == 1; }));
    clock->advance(4s);
    EXPECT_EQ(clock->pendingTimers(), 1u);
    // Activation came at 4 s, so this reaches 9 s, a full interval later.
    clock->advance(1s);
    EXPECT_TRUE(ticks.reaches(3));
}

TEST_F(RefreshSchedulerTest, TwoSubscribersSeeEveryTickAndStopEndsBoth) {
    TickCounter first(*scheduler);
    TickCounter second(*scheduler);
    scheduler->start();
    scheduler->refresh();
    EXPECT_TRUE(first.reaches(2));
    EXPECT_TRUE(second.reaches(2));
    scheduler->stop();
    EXPECT_TRUE(first.ended());
    EXPECT_TRUE(second.ended());
    // A refresh after the stop must add nothing to the two ticks from start and the first refresh.
    scheduler->refresh();
    EXPECT_EQ(first.count(), 2);
}

TEST_F(RefreshSchedulerTest, AStartAfterAStopTicksAgainOnAFreshStream) {
    TickCounter first(*scheduler);
    scheduler->start();
    EXPECT_TRUE(first.reaches(1));
    scheduler->stop();
    EXPECT_TRUE(first.ended());

    // The stop ended the first stream for good, so ticks after a new start need a new
    // subscription.
    TickCounter second(*scheduler);
    scheduler->start();
    EXPECT_TRUE(second.reaches(1));
    scheduler->refresh();
    EXPECT_TRUE(second.reaches(2));
    scheduler->setInterval(5s);
    EXPECT_TRUE(advanceWhenSleeping(5s));
    EXPECT_TRUE(second.reaches(3));
    EXPECT_EQ(first.count(), 1);
}

TEST_F(RefreshSchedulerTest, ReleasingTheSchedulerEndsItsTasksAndStream) {
    TickCounter ticks(*scheduler);
    scheduler->setInterval(5s);
    scheduler->start();
    ASSERT_TRUE(eventually([&] { return clock->pendingTimers() == 1; }));
    // Drops the fixture's reference while a periodic sleep is pending. The stream has to end, the
    // timer has to leave the clock and the relay has to lose its reader, or a task would live on
    // without its scheduler.
    scheduler.reset();
    EXPECT_TRUE(ticks.ended());
    ASSERT_TRUE(eventually([&] { return clock->pendingTimers() == 0 && activation->readerCount() == 0; }));
}

}  // namespace
}  // namespace lumora::core
