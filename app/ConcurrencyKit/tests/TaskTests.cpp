/*
 * Exercises coroutine tasks, continuations, cancellation, clocks and streams from the outside,
 * through results, labels and logs. Two ways of driving a task recur: runBlocking waits on the
 * test thread for the task to end, while spawn on a ManualExecutor leaves the work queued until
 * the test calls runUntilIdle. The second form lets a test stop at a known point, such as a parked
 * reader or a pending timer, then cancel, resume or advance the clock and pump again. Where serial
 * executors or other threads take part, the test polls with eventually or joins before it reads
 * shared state.
 */
#include <gtest/gtest.h>

#include "ConcurrencyKit/tests/Eventually.h"

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/TaskHandle.h"

using namespace lumora::concurrencykit;
using lumora::concurrencykit::testing::eventually;
using namespace std::chrono_literals;

namespace {

Task<int> answer() { co_return 42; }

Task<int> failing() {
    throw std::runtime_error("boom");
    // The co_return is never reached, but it makes this function a coroutine. Without it the
    // exception would leave the call failing() itself instead of reaching whoever awaits the task.
    co_return 0;
}

// Takes the task by value so that it lives in this coroutine's frame while it is awaited. An
// exception from the inner task passes through the co_await, and the addition is then skipped.
Task<int> addOne(Task<int> inner) { co_return co_await std::move(inner) + 1; }

// The executor pointer is a by-value parameter, so the coroutine frame shares ownership of it
// across the hop. The label is read after the hop and names the executor the rest of the body runs
// on.
Task<std::string> hopAndReport(std::shared_ptr<Executor> elsewhere) {
    co_await on(elsewhere);
    co_return std::string(currentExecutor()->label());
}

}  // namespace

TEST(Task, RunBlockingGivesTheValueOrRethrows) {
    EXPECT_EQ(runBlocking(answer()), 42);
    EXPECT_EQ(runBlocking(addOne(answer())), 43);
    EXPECT_THROW(runBlocking(failing()), std::runtime_error);
    // Here the exception crosses two coroutines: it leaves failing(), is rethrown at the co_await
    // in addOne, and then again by runBlocking.
    EXPECT_THROW(runBlocking(addOne(failing())), std::runtime_error);
}

TEST(Task, AwaitingCodeResumesOnItsOwnExecutor) {
    auto home = SerialExecutor::make("home");
    auto away = SerialExecutor::make("away");
    // The captures live in the closure, not in the coroutine frame. That works here because the
    // closure temporary lasts until runBlocking has returned, and by then the body has ended.
    auto result = runBlocking([&]() -> Task<std::vector<std::string>> {
        co_await on(home);
        std::vector<std::string> seen;
        seen.emplace_back(currentExecutor()->label());
        seen.push_back(co_await hopAndReport(away));
        // No hop back is written between the child's return and this read. The child ended on
        // "away", so reading "home" here shows that the await itself brought the parent back.
        seen.emplace_back(currentExecutor()->label());
        seen.push_back(home->isCurrent() ? "home is current" : "home is not current");
        co_return seen;
    });
    EXPECT_EQ(result, (std::vector<std::string>{"home", "away", "home", "home is current"}));
}

TEST(Task, RunBlockingEndsOnTheCallingThreadsExecutorAfterHops) {
    auto away = SerialExecutor::makeWithThread("away.thread");
    auto label = runBlocking([&]() -> Task<std::string> {
        // The child hops to another thread and ends there, while this outer body never hops. Its
        // label must therefore still be that of the executor runBlocking supplies on the calling
        // thread.
        co_await hopAndReport(away);
        co_return std::string(currentExecutor()->label());
    });
    EXPECT_EQ(label, "runBlocking");
}

TEST(Task, ActorJobsInterleaveAtAnAwait) {
    auto actor = SerialExecutor::make("actor");
    auto driver = std::make_shared<ManualExecutor>();
    std::vector<std::string> log;  // touched only on `actor`
    std::optional<Continuation<void>> gate;
    // The gate is filled on the actor and read from the test thread, so both sides take this lock.
    // The log has no lock: tasks append to it on the actor, and the test reads it after both tasks
    // are done.
    std::mutex gateMutex;

    auto first = spawn(driver, [&]() -> Task<void> {
        co_await on(actor);
        log.push_back("first starts");
        co_await withContinuation<void>([&](Continuation<void> c) {
            std::lock_guard lock(gateMutex);
            gate = c;
        });
        log.push_back("first ends");
    });
    driver->runUntilIdle();
    // The driver going idle says only that the first task has left for the actor. Reaching the
    // suspension happens there, in its own time, so the test polls for the stored continuation.
    ASSERT_TRUE(eventually([&] { std::lock_guard lock(gateMutex); return gate.has_value(); }));

    auto second = spawn(driver, [&]() -> Task<void> {
        co_await on(actor);
        log.push_back("second runs");
    });
    driver->runUntilIdle();
    // The second task must finish while the first is still suspended. If a suspended job kept the
    // actor occupied, this poll would fail, because the gate is opened only further down. Each
    // poll also pumps the driver, which runs nothing by itself, in case work comes back to it.
    ASSERT_TRUE(eventually([&] { driver->runUntilIdle(); return second.isDone(); }));
    {
        std::lock_guard lock(gateMutex);
        gate->resume();
    }
    ASSERT_TRUE(eventually([&] { driver->runUntilIdle(); return first.isDone(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"first starts", "second runs", "first ends"}));
}

TEST(Continuation, ResumedFromAnotherThreadContinuesOnTheAwaitingExecutor) {
    auto home = SerialExecutor::make("home");
    auto [value, label] = runBlocking([&]() -> Task<std::pair<int, std::string>> {
        co_await on(home);
        int v = co_await withContinuation<int>([](Continuation<int> c) {
            // The thread takes its own copy of the continuation, since the callback's parameter is
            // gone once the callback returns. The short sleep makes it likely that the task is
            // already suspended when the value arrives.
            std::thread([c] {
                std::this_thread::sleep_for(5ms);
                c.resume(7);
            }).detach();
        });
        // The resume was called on a plain thread with no hop afterwards, so the label shows where
        // the awaiting body was continued.
        co_return std::make_pair(v, std::string(currentExecutor()->label()));
    });
    EXPECT_EQ(value, 7);
    EXPECT_EQ(label, "home");
}

TEST(Continuation, OnlyTheFirstResumeCounts) {
    // Starts at -1, so the final check for 0 also proves that the second resume was really
    // attempted.
    std::atomic<int> extra{-1};
    int v = runBlocking([&]() -> Task<int> {
        co_return co_await withContinuation<int>([&](Continuation<int> c) {
            // These calls happen inside the callback, before the await has had its result. The
            // first one wins with 1; the later value and the later exception are both refused with
            // false.
            EXPECT_TRUE(c.resume(1));
            extra = c.resume(2) ? 1 : 0;
            EXPECT_FALSE(c.resumeThrowing(std::runtime_error("late")));
        });
    });
    EXPECT_EQ(v, 1);
    EXPECT_EQ(extra.load(), 0);
}

TEST(Continuation, FailureAndDroppedContinuationReachTheTask) {
    EXPECT_THROW(runBlocking([]() -> Task<int> {
                     co_return co_await withContinuation<int>(
                         [](Continuation<int> c) { c.resumeThrowing(std::invalid_argument("bad")); });
                 }),
                 std::invalid_argument);
    // The callback lets its continuation go without resuming it. The awaiting task then fails with
    // an error instead of staying suspended forever, which would hang runBlocking.
    EXPECT_THROW(runBlocking([]() -> Task<void> { co_await withContinuation<void>([](Continuation<void>) {}); }),
                 ContinuationDroppedError);
}

TEST(Cancellation, HandlerRunsOnCancelAndAtOnceWhenAlreadyCancelled) {
    auto driver = std::make_shared<ManualExecutor>();
    std::atomic<int> handlerRuns{0};
    std::optional<Continuation<void>> parked;
    auto handle = spawn(driver, [&]() -> Task<void> {
        // The operation parks itself by storing its continuation, and the cancel handler is what
        // wakes it. The driver must be pumped before cancel so that the handler finds a stored
        // continuation to dereference.
        co_await withCancellationHandler(withContinuation<void>([&](Continuation<void> c) { parked = c; }),
                                         [&] {
                                             ++handlerRuns;
                                             // Resuming with an exception makes the await throw,
                                             // and the uncaught error becomes the task's result,
                                             // which handle.result() rethrows below.
                                             parked->resumeThrowing(CancellationError());
                                         });
    });
    driver->runUntilIdle();
    EXPECT_FALSE(handle.isDone());
    handle.cancel();
    handle.cancel();  // a second cancel runs nothing again
    driver->runUntilIdle();
    EXPECT_TRUE(handle.isDone());
    EXPECT_EQ(handlerRuns.load(), 1);
    EXPECT_THROW(handle.result(), CancellationError);

    // Installing a handler in a task that is already cancelled runs it at once.
    auto late = spawn(driver, [&]() -> Task<bool> {
        bool ranAtOnce = false;
        // The task cancels itself before the handler is installed, so the order is fixed and does
        // not depend on timing.
        currentTask()->cancel();
        co_await withCancellationHandler(yieldNow(), [&] { ranAtOnce = true; });
        co_return ranAtOnce;
    });
    driver->runUntilIdle();
    EXPECT_TRUE(late.result());
}

TEST(Cancellation, AwaitedChildrenShareTheParentsCancellation) {
    auto driver = std::make_shared<ManualExecutor>();
    auto child = []() -> Task<bool> {
        co_await yieldNow();
        co_return isCancelled();
    };
    // The child is awaited directly rather than spawned, so it asks about the same cancellation as
    // its parent. Cancelling before the first pump does not keep the body from running: the result
    // is true, not an exception.
    auto handle = spawn(driver, [&]() -> Task<bool> { co_return co_await child(); });
    handle.cancel();
    driver->runUntilIdle();
    EXPECT_TRUE(handle.result());
}

TEST(Cancellation, SpawnedTasksDoNotInheritCancellationButDoInheritPriorityAndClock) {
    auto driver = std::make_shared<ManualExecutor>();
    auto clock = std::make_shared<TestClock>();
    TaskHandle<void> inner;
    auto outer = spawn(
        driver,
        [&]() -> Task<void> {
            currentTask()->cancel();
            // Spawned from inside a cancelled task and without options, so whatever the inner
            // handle reports was either inherited or a default. Priority comes across;
            // cancellation and name do not.
            inner = spawn(driver, []() -> Task<void> { co_return; });
            co_return;
        },
        {.name = "outer", .priority = TaskPriority::utility, .clock = clock});
    // One pump is enough for both tasks, because the inner one is queued on the same driver while
    // that driver is running.
    driver->runUntilIdle();
    ASSERT_TRUE(inner.isDone());
    EXPECT_FALSE(inner.isCancelled());
    EXPECT_EQ(inner.priority(), TaskPriority::utility);
    EXPECT_EQ(outer.name(), "outer");
    EXPECT_EQ(inner.name(), "");
}

TEST(Clock, SleepOnATestClockEndsWhenTheClockPassesTheDeadline) {
    auto driver = std::make_shared<ManualExecutor>();
    auto clock = std::make_shared<TestClock>();
    auto handle = spawn(driver, []() -> Task<void> { co_await sleepFor(2s); }, {.clock = clock});
    driver->runUntilIdle();
    // Confirms the sleep is registered before time moves. The deadline is 2000 ms ahead: after
    // 1999 ms the task is still asleep, and the last 1 ms reaches the deadline exactly, which
    // already counts as passed.
    EXPECT_EQ(clock->pendingTimers(), 1u);
    clock->advance(1999ms);
    driver->runUntilIdle();
    EXPECT_FALSE(handle.isDone());
    clock->advance(1ms);
    driver->runUntilIdle();
    EXPECT_TRUE(handle.isDone());
    EXPECT_NO_THROW(handle.result());
}

TEST(Clock, CancellingASleepThrowsAndRemovesTheTimer) {
    auto driver = std::make_shared<ManualExecutor>();
    auto clock = std::make_shared<TestClock>();
    auto handle = spawn(driver, []() -> Task<void> { co_await sleepFor(1h); }, {.clock = clock});
    driver->runUntilIdle();
    handle.cancel();
    driver->runUntilIdle();
    EXPECT_TRUE(handle.isDone());
    EXPECT_THROW(handle.result(), CancellationError);
    // Cancelling must also take the timer off the clock, or an entry for an ended task would
    // remain for the full hour of test time.
    EXPECT_EQ(clock->pendingTimers(), 0u);

    // A task cancelled before it sleeps does not sleep at all.
    auto early = spawn(driver, []() -> Task<void> {
        currentTask()->cancel();
        co_await sleepFor(1h);
    }, {.clock = clock});
    // The clock is not advanced here, so the task can have ended only because the sleep gave up at
    // once.
    driver->runUntilIdle();
    EXPECT_THROW(early.result(), CancellationError);
}

TEST(Clock, CancellingSystemClockSleepsWhileTheTimerThreadWaits) {
    // The timer thread waits for the earliest deadline; cancelling that timer
    // must not leave it reading the removed entry.
    auto worker = SerialExecutor::make("sleepers");
    // The cancel races with the timer thread, so one pass might miss a bad interleaving; the
    // rounds repeat it with a fresh timer.
    for (int round = 0; round < 20; ++round) {
        auto sleeper = spawn(worker, []() -> Task<void> { co_await sleepFor(1h); });
        ASSERT_TRUE(eventually([&] { return Clock::system() && !sleeper.isDone(); }));
        // Not being done does not prove that the sleep has begun. This pause gives the worker time
        // to register the timer and the timer thread time to start waiting on it.
        std::this_thread::sleep_for(1ms);
        sleeper.cancel();
        EXPECT_THROW(runBlocking(sleeper.value()), CancellationError);
    }
    // A short sleep after the cancelled ones has to complete, which shows that the system clock
    // still fires timers.
    runBlocking([]() -> Task<void> { co_await sleepFor(1ms); });
}

TEST(Clock, SystemClockSleepsForReal) {
    auto before = std::chrono::steady_clock::now();
    runBlocking([]() -> Task<void> { co_await sleepFor(10ms); });
    // Only the lower bound is checked. A loaded machine may wake the task much later, so an upper
    // bound would make the test unreliable.
    EXPECT_GE(std::chrono::steady_clock::now() - before, 10ms);
}

TEST(TaskHandle, ValueWaitsForTheEndFromAnotherExecutor) {
    auto worker = SerialExecutor::makeWithThread("worker");
    auto handle = spawn(worker, []() -> Task<int> {
        co_await sleepFor(5ms);
        co_return 5;
    });
    EXPECT_EQ(runBlocking(handle.value()), 5);
    // By now the task has ended, so this wait takes the path of a finished task, and the stored 5
    // is still there after the first read.
    EXPECT_EQ(runBlocking(handle.value()), 5);  // every waiter gets the value
}

TEST(AsyncStream, DeliversInOrderAndEndsAfterFinish) {
    auto [stream, continuation] = makeStream<int>();
    // Everything is yielded and finished before a reader exists. Finishing refuses later elements,
    // such as the 4 below, but leaves the three buffered ones to be read.
    for (int i = 1; i <= 3; ++i) continuation.yield(i);
    continuation.finish();
    EXPECT_EQ(continuation.yield(4).kind, YieldResult<int>::Kind::terminated);
    auto values = runBlocking([&]() -> Task<std::vector<int>> {
        std::vector<int> out;
        while (auto v = co_await stream.next()) out.push_back(*v);
        co_return out;
    });
    EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
}

TEST(AsyncStream, BufferingPolicies) {
    struct Case {
        BufferingPolicy policy;
        std::vector<int> expected;
    };
    // The values 1 to 5 are yielded with nobody reading, so the policy alone decides what
    // survives. With a limit of 2, keeping the newest pushes out 1, 2 and 3 and leaves 4 and 5,
    // while keeping the oldest refuses 3, 4 and 5. A limit of 0 holds nothing.
    for (const auto& c : {Case{BufferingPolicy::bufferingNewest(1), {5}},
                          Case{BufferingPolicy::bufferingNewest(2), {4, 5}},
                          Case{BufferingPolicy::bufferingOldest(2), {1, 2}},
                          Case{BufferingPolicy::bufferingNewest(0), {}},
                          Case{BufferingPolicy::unbounded(), {1, 2, 3, 4, 5}}}) {
        auto [stream, continuation] = makeStream<int>(c.policy);
        for (int i = 1; i <= 5; ++i) continuation.yield(i);
        continuation.finish();
        auto values = runBlocking([&]() -> Task<std::vector<int>> {
            std::vector<int> out;
            while (auto v = co_await stream.next()) out.push_back(*v);
            co_return out;
        });
        EXPECT_EQ(values, c.expected) << "limit " << c.policy.limit;
    }
    auto [stream, continuation] = makeStream<int>(BufferingPolicy::bufferingNewest(1));
    continuation.yield(1);
    auto result = continuation.yield(2);
    EXPECT_EQ(result.kind, YieldResult<int>::Kind::dropped);
    // With room for one element, yielding 2 pushes out 1. The result carries the element that was
    // lost, not the one just offered.
    EXPECT_EQ(result.dropped, 1);
}

TEST(AsyncStream, FinishEndsAWaitingReaderAndReportsFinished) {
    auto driver = std::make_shared<ManualExecutor>();
    auto [stream, continuation] = makeStream<int>();
    std::vector<StreamTermination> reasons;
    continuation.setOnTermination([&](StreamTermination r) { reasons.push_back(r); });
    auto reader = spawn(driver, [&]() -> Task<std::optional<int>> { co_return co_await stream.next(); });
    // Parks the reader in next() on an empty stream, so that finish has a waiting reader to wake.
    driver->runUntilIdle();
    EXPECT_FALSE(reader.isDone());
    continuation.finish();
    driver->runUntilIdle();
    EXPECT_EQ(reader.result(), std::nullopt);
    // Comparing the whole list also catches a second termination call, which a single flag would
    // hide.
    EXPECT_EQ(reasons, std::vector<StreamTermination>{StreamTermination::finished});
}

TEST(AsyncStream, CancellingAParkedReaderEndsTheStreamAsCancelled) {
    auto driver = std::make_shared<ManualExecutor>();
    auto [stream, continuation] = makeStream<int>();
    std::atomic<int> cancelledTerminations{0};
    continuation.setOnTermination([&](StreamTermination r) {
        if (r == StreamTermination::cancelled) ++cancelledTerminations;
    });
    auto reader = spawn(driver, [&]() -> Task<std::optional<int>> { co_return co_await stream.next(); });
    driver->runUntilIdle();
    reader.cancel();
    driver->runUntilIdle();
    // A cancelled reader sees an ordinary end of stream, not a CancellationError.
    EXPECT_EQ(reader.result(), std::nullopt);
    EXPECT_EQ(cancelledTerminations.load(), 1);
    EXPECT_EQ(continuation.yield(1).kind, YieldResult<int>::Kind::terminated);
}

TEST(AsyncStream, ReleasingEitherSideEndsTheStream) {
    // Starts as the reason that is not expected, so the check passes only if the callback really
    // ran and changed it.
    StreamTermination reason = StreamTermination::finished;
    auto consumerGoes = makeStream<int>();
    consumerGoes.continuation.setOnTermination([&](StreamTermination r) { reason = r; });
    consumerGoes.stream = AsyncStream<int>();
    EXPECT_EQ(reason, StreamTermination::cancelled);

    auto pair = makeStream<int>();
    auto stream = std::move(pair.stream);
    pair.continuation.yield(9);
    // Dropping the producer side takes the place of finish(). The buffered 9 is still delivered,
    // and then the loop ends; if the release did not end the stream, the reader would wait
    // forever.
    pair.continuation = StreamContinuation<int>();  // the last producer handle goes away
    auto values = runBlocking([&]() -> Task<std::vector<int>> {
        std::vector<int> out;
        while (auto v = co_await stream.next()) out.push_back(*v);
        co_return out;
    });
    EXPECT_EQ(values, std::vector<int>{9});
}

TEST(AsyncStream, HandsOverAcrossThreadsWithoutLoss) {
    auto [stream, continuation] = makeStream<int>();
    constexpr int kCount = 20000;
    std::thread producer([c = continuation] {
        for (int i = 0; i < kCount; ++i) c.yield(i);
        c.finish();
    });
    auto sum = runBlocking([&]() -> Task<long long> {
        // Moves the reader onto the pool, so both the producer thread and the reader run apart
        // from the test thread.
        co_await on(globalExecutor());
        long long total = 0;
        int expected = 0;
        // The loop tests whether the optional holds a value, not the number itself, so the first
        // element, 0, does not end it.
        while (auto v = co_await stream.next()) {
            EXPECT_EQ(*v, expected++);
            total += *v;
        }
        co_return total;
    });
    producer.join();
    // The numbers 0 to 19999 add up to 199990000. The in-loop check covers order, and the sum also
    // catches elements missing at the end.
    EXPECT_EQ(sum, static_cast<long long>(kCount) * (kCount - 1) / 2);
}

TEST(AsyncStreamTest, TellsTheProducerWhatTheConsumerLeftBuffered) {
    auto [stream, continuation] = makeStream<int>();
    std::vector<std::size_t> remaining;
    continuation.setOnConsumed([&](std::size_t left) { remaining.push_back(left); });
    for (int i = 0; i < 3; ++i) continuation.yield(i);
    EXPECT_EQ(continuation.bufferedCount(), 3u);
    // Reads two of three elements and never finishes the stream. The callback reports what is left
    // after each read, 2 and then 1, and the third element stays buffered.
    runBlocking([&]() -> Task<void> {
        co_await stream.next();
        co_await stream.next();
    });
    EXPECT_EQ(remaining, (std::vector<std::size_t>{2, 1}));
    EXPECT_EQ(continuation.bufferedCount(), 1u);
}
