/*
 * Checks the order in which the worker runs jobs, what happens when one suspends, how delays and
 * cancellation behave, and how errors reach the caller. Jobs write to the test's locals by
 * reference, and the test reads them after draining or awaiting the worker. Draining works as a
 * barrier because an empty job queued last finishes last.
 */
#include "AudioEngineCore/AudioWorker.h"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ConcurrencyKit/Continuation.h"

using namespace lumora::audioenginecore;
using namespace lumora::concurrencykit;
using namespace std::chrono_literals;

namespace {
// Waits until the worker has run everything submitted before.
void drain(AudioWorker& worker) { runBlocking(worker.submit([] {}).value()); }
}  // namespace

TEST(AudioWorker, JobsRunInSubmissionOrderOnTheWorker) {
    AudioWorker worker;
    std::vector<int> order;
    worker.submit([&] {
        EXPECT_TRUE(worker.isCurrent());
        // Volatile keeps the compiler from removing the loop, whose cost gives the second job a
        // chance to overtake if order were not kept.
        volatile double spin = 0;
        for (int i = 0; i < 200000; ++i) spin = spin + i;  // heavier than B
        order.push_back(1);
    });
    worker.submit([&] { order.push_back(2); });
    drain(worker);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(worker.isCurrent());
}

TEST(AudioWorker, AJobThatAwaitsLetsLaterJobsRun) {
    AudioWorker worker;
    std::vector<std::string> order;
    std::optional<Continuation<void>> parked;
    std::atomic<bool> suspended{false};
    worker.submitTask([&]() -> Task<void> {
        order.push_back("A starts");
        co_await withContinuation<void>([&](Continuation<void> c) {
            // The continuation is stored before the flag is set, so a true flag means there is
            // something to resume.
            parked = c;
            suspended = true;
        });
        order.push_back("A resumes");
    });
    worker.submit([&] { order.push_back("B"); });
    // Returns although A is still parked, which shows that a suspended job does not hold up the
    // queue.
    drain(worker);
    ASSERT_TRUE(suspended.load());
    parked->resume();
    // The rest of A runs on the worker after the resume, so a second drain is needed before
    // `order` is read.
    drain(worker);
    EXPECT_EQ(order, (std::vector<std::string>{"A starts", "B", "A resumes"}));
}

TEST(AudioWorker, DelayedJobsRunAfterTheirDelayUnlessCancelledFirst) {
    auto clock = std::make_shared<TestClock>();
    AudioWorker worker(clock);
    std::atomic<int> ran{0};
    // The amounts tell the outcomes apart: 1 means just the kept job ran, 10 just the cancelled
    // one, 11 both.
    auto kept = worker.submit(2s, [&] { ran.fetch_add(1); });
    auto cancelled = worker.submit(2s, [&] { ran.fetch_add(10); });
    // The timers must be registered before the clock moves, or the delay would start counting from
    // a later time.
    drain(worker);
    ASSERT_EQ(clock->pendingTimers(), 2U);
    cancelled.cancel();
    // Stops 1 ms short of the 2 s delay, so the next step lands exactly on the deadline.
    clock->advance(1999ms);
    drain(worker);
    EXPECT_EQ(ran.load(), 0);
    clock->advance(1ms);
    runBlocking(kept.value());
    // A cancelled job's handle still completes; waiting on it neither hangs nor throws.
    runBlocking(cancelled.value());
    EXPECT_EQ(ran.load(), 1);
}

TEST(AudioWorker, PerformReportsTheBodysFailure) {
    AudioWorker worker;
    auto task = worker.perform([] { throw std::runtime_error("device gone"); });
    try {
        // The body's exception is kept by the task and rethrown to whoever awaits it, with its
        // type and message intact.
        runBlocking(task.value());
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "device gone");
    }
}
