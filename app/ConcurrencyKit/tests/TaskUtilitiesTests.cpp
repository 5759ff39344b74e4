/*
 * Checks how startObserving feeds a sequence's elements to a handler, and how superviseTask waits
 * for such a task, passes on its cancellation and reports its failure. The usual shape is a
 * sequence, an observer over it, a supervisor over the observer, and a shared Record that collects
 * what the handlers saw. Handlers may run on pool threads, so the tests wait for the supervisor or
 * poll with eventually before they compare results. Small scripted sequences supply failures and
 * late elements at exact points.
 */
#include <gtest/gtest.h>

#include "ConcurrencyKit/tests/Eventually.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Broadcast.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/TaskUtilities.h"

using namespace lumora::concurrencykit;
using lumora::concurrencykit::testing::eventually;
using namespace std::chrono_literals;

namespace {

// What handlers saw, written from pool threads.
struct Record {
    std::mutex mutex;
    std::vector<int> elements;
    std::vector<std::string> errors;
    std::vector<bool> errorsOnPool;

    void element(int v) {
        std::lock_guard lock(mutex);
        elements.push_back(v);
    }
    // The returned handler shares ownership of the Record, so it stays valid however long a
    // supervisor holds on to it. Pass the same Record the method is called on, because the closure
    // writes only through self.
    std::function<void(std::exception_ptr)> errorHandler(const std::shared_ptr<Record>& self) {
        return [self](std::exception_ptr error) {
            bool onPool = currentExecutor() == globalExecutor().get();
            std::lock_guard lock(self->mutex);
            self->errorsOnPool.push_back(onPool);
            // Rethrowing is the way to get at the message inside an exception_ptr. An error not
            // derived from std::exception would leave this handler uncaught.
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                self->errors.emplace_back(e.what());
            }
        };
    }
    // Returns a copy made under the lock and leaves the list as it is, so polling code can call it
    // repeatedly.
    std::vector<int> takeElements() {
        std::lock_guard lock(mutex);
        return elements;
    }
    std::vector<std::string> takeErrors() {
        std::lock_guard lock(mutex);
        return errors;
    }
};

AsyncStream<int> finiteStream(std::vector<int> elements) {
    auto [stream, continuation] = makeStream<int>();
    for (int v : elements) continuation.yield(v);
    continuation.finish();
    // The explicit move is needed: a structured binding is not moved implicitly on return, so a
    // plain return would ask for a copy.
    return std::move(stream);
}

// Gives its elements one by one, then ends, or fails when `failure` is set.
struct ScriptedSequence {
    using Element = int;
    std::vector<int> elements;
    std::string failure;
    std::size_t position = 0;

    // A plain function, not a coroutine, so the position advances at the call itself. The static
    // coroutines it returns work on their own copies and hold no reference to this object while
    // they are suspended.
    Task<std::optional<int>> next() {
        if (position < elements.size()) return give(elements[position++]);
        return end(failure);
    }
    static Task<std::optional<int>> give(int v) {
        co_await yieldNow();
        co_return v;
    }
    // The throw happens inside the coroutine, so the failure reaches whoever awaits next() instead
    // of leaving the call. An empty text means a normal end.
    static Task<std::optional<int>> end(std::string failure) {
        if (!failure.empty()) throw std::runtime_error(failure);
        co_return std::nullopt;
    }
};

// Hands out one element whenever the test opens the gate, whether or not the reader was cancelled.
struct Gate {
    std::mutex mutex;
    // Filled by the reader on its executor and read by the test thread, both under the mutex. It
    // is not cleared after a resume, so hasWaiter() tells only whether a reader has ever arrived.
    std::optional<Continuation<int>> waiting;
    bool hasWaiter() {
        std::lock_guard lock(mutex);
        return waiting.has_value();
    }
};

struct GatedSequence {
    using Element = int;
    std::shared_ptr<Gate> gate;

    Task<std::optional<int>> next() { return wait(gate); }
    // The gate is passed by value, so the coroutine frame keeps it alive while the continuation is
    // waiting. The callback can capture the parameter by reference for the same reason.
    static Task<std::optional<int>> wait(std::shared_ptr<Gate> gate) {
        co_return co_await withContinuation<int>([&](Continuation<int> c) {
            std::lock_guard lock(gate->mutex);
            gate->waiting = std::move(c);
        });
    }
};

}  // namespace

TEST(TaskUtilities, ObserverHandlesEveryElementInOrderThenEndsAndNothingIsReported) {
    auto record = std::make_shared<Record>();
    auto observer = startObserving(finiteStream({1, 2, 3}), [record](int v) -> Task<void> {
        record->element(v);
        co_await yieldNow();
    });
    auto supervisor = superviseTask(observer, record->errorHandler(record));
    // Waiting for the supervisor is enough to know that the observer has ended, which the next
    // check relies on.
    EXPECT_NO_THROW(runBlocking(supervisor.value()));
    ASSERT_TRUE(observer.isDone());
    EXPECT_NO_THROW(observer.result());
    EXPECT_EQ(record->takeElements(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(record->takeErrors().empty());
}

TEST(TaskUtilities, ObservesABroadcastSubscriptionUntilCancelled) {
    auto broadcast = Broadcast<int>::make(8);
    auto record = std::make_shared<Record>();
    // subscribe() runs here on the test thread, before the sends below, so the elements do not
    // depend on how soon the observer starts.
    auto observer = startObserving(broadcast->subscribe(), [record](int v) -> Task<void> {
        record->element(v);
        co_return;
    });
    auto supervisor = superviseTask(observer, record->errorHandler(record));
    for (int v : {4, 5, 6}) broadcast->send(v);
    // The three elements must be handled before the cancel, which could otherwise end the
    // observation with some of them unread.
    ASSERT_TRUE(eventually([&] { return record->takeElements().size() == 3; }));
    supervisor.cancel();
    EXPECT_NO_THROW(runBlocking(supervisor.value()));
    EXPECT_EQ(record->takeElements(), (std::vector<int>{4, 5, 6}));
    EXPECT_TRUE(record->takeErrors().empty());
    // The ended observer released its subscription.
    ASSERT_TRUE(eventually([&] { return broadcast->subscriberCount() == 0; }));
}

TEST(TaskUtilities, AFailureEndsTheObservationAndIsReportedOnce) {
    struct Case {
        const char* name;
        ScriptedSequence sequence;
        std::vector<int> handled;
        std::string error;
    };
    // In the first case the handler records 2 and then throws, so 1 and 2 are listed and 3 is
    // never handed over. In the second the sequence yields 1 and then fails by itself.
    for (auto& c : std::vector<Case>{{"handler fails on the second element", {{1, 2, 3}, ""}, {1, 2}, "second"},
                                     {"sequence fails", {{1}, "sequence broke"}, {1}, "sequence broke"}}) {
        SCOPED_TRACE(c.name);
        auto record = std::make_shared<Record>();
        auto observer = startObserving(std::move(c.sequence), [record](int v) -> Task<void> {
            record->element(v);
            if (v == 2) throw std::runtime_error("second");
            co_return;
        });
        auto supervisor = superviseTask(observer, record->errorHandler(record));
        EXPECT_NO_THROW(runBlocking(supervisor.value()));
        EXPECT_EQ(record->takeElements(), c.handled);
        EXPECT_EQ(record->takeErrors(), std::vector<std::string>{c.error});
        EXPECT_EQ(record->errorsOnPool, std::vector<bool>{true});  // an unbound handler runs on the pool
        // Reporting does not use the error up: the supervisor ends normally, while the observer's
        // own handle still rethrows it.
        EXPECT_THROW(observer.result(), std::runtime_error);
    }
}

TEST(TaskUtilities, FailureHandlerRunsOnTheExecutorItIsBoundTo) {
    auto main = std::make_shared<ManualExecutor>("main");
    std::atomic<int> calls{0};
    std::atomic<bool> ranOnMain{false};
    auto failing = spawn(globalExecutor(), []() -> Task<void> {
        throw std::runtime_error("engine stopped");
        co_return;
    });
    auto supervisor = superviseTask(
        failing,
        [&, main](std::exception_ptr) {
            ++calls;
            ranOnMain = main->isCurrent();
        },
        main);
    // The report is queued on the bound executor and waits there. The call count must still be 0
    // until this thread pumps the executor.
    ASSERT_TRUE(eventually([&] { return main->pendingJobs() > 0; }));
    EXPECT_EQ(calls.load(), 0);
    main->runUntilIdle();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(ranOnMain.load());
    // The supervisor may finish on another thread shortly after the handler has returned, so its
    // end is polled.
    ASSERT_TRUE(eventually([&] { return supervisor.isDone(); }));
    EXPECT_NO_THROW(supervisor.result());
}

TEST(TaskUtilities, CancellingTheSupervisorCancelsTheObserverWithoutAReport) {
    auto record = std::make_shared<Record>();
    auto [stream, continuation] = makeStream<int>();
    auto observer = startObserving(std::move(stream), [record](int v) -> Task<void> {
        record->element(v);
        co_return;
    });
    auto supervisor = superviseTask(observer, record->errorHandler(record));
    continuation.yield(1);
    // Shows that the observer is running and has used up the only element, so the cancel reaches
    // it with nothing left to handle.
    ASSERT_TRUE(eventually([&] { return record->takeElements().size() == 1; }));

    supervisor.cancel();
    ASSERT_TRUE(eventually([&] { return supervisor.isDone(); }));
    EXPECT_NO_THROW(supervisor.result());
    EXPECT_TRUE(observer.isCancelled());
    EXPECT_TRUE(observer.isDone());  // the supervisor ends only after the observer has
    EXPECT_TRUE(record->takeErrors().empty());
    // The stream was moved into the observer, so once that has ended the producer is told that
    // nobody reads any more.
    EXPECT_EQ(continuation.yield(2).kind, YieldResult<int>::Kind::terminated);
}

TEST(TaskUtilities, ObserverCarriesItsNameAndPriorityOrTheCallersOnes) {
    auto seenName = std::make_shared<std::string>();
    auto seenPriority = std::make_shared<std::optional<TaskPriority>>();
    auto named = startObserving(finiteStream({1}), "audio.wake", TaskPriority::utility,
                                [seenName, seenPriority](int) -> Task<void> {
                                    *seenName = currentTaskName();
                                    *seenPriority = currentTask()->priority();
                                    co_return;
                                });
    // The wait comes first, so the handler has finished writing the shared values before the test
    // reads them.
    runBlocking(named.value());
    EXPECT_EQ(named.name(), "audio.wake");
    EXPECT_EQ(*seenName, "audio.wake");
    EXPECT_EQ(named.priority(), TaskPriority::utility);
    EXPECT_EQ(*seenPriority, TaskPriority::utility);

    // Without a name or priority the task is unnamed and takes the caller's priority and clock.
    auto clock = std::make_shared<TestClock>();
    // The calling task itself gets a high priority and a test clock. The observer started inside
    // it names neither, so matching values can only have come from the caller.
    auto inherited = runBlocking(
        [clock]() -> Task<std::pair<TaskHandle<void>, bool>> {
            auto sameClock = std::make_shared<std::atomic<bool>>(false);
            auto handle = startObserving(finiteStream({1}), [clock, sameClock](int) -> Task<void> {
                *sameClock = currentClock() == clock;
                co_return;
            });
            // Awaiting the observer here makes sure the flag has been set before it is loaded. The
            // handle is returned as well, so its name and priority can be checked outside.
            co_await handle.value();
            co_return std::make_pair(handle, sameClock->load());
        },
        {.priority = TaskPriority::high, .clock = clock});
    EXPECT_EQ(inherited.first.name(), "");
    EXPECT_EQ(inherited.first.priority(), TaskPriority::high);
    EXPECT_TRUE(inherited.second);
}

TEST(TaskUtilities, AnElementArrivingAfterCancellationIsNotHandled) {
    auto record = std::make_shared<Record>();
    auto gate = std::make_shared<Gate>();
    auto observer = startObserving(GatedSequence{gate}, [record](int v) -> Task<void> {
        record->element(v);
        co_return;
    });
    auto supervisor = superviseTask(observer, record->errorHandler(record));
    ASSERT_TRUE(eventually([&] { return gate->hasWaiter(); }));

    // The order matters: the reader is already waiting, the cancel comes next, and only then does
    // the element arrive. The observer therefore holds a delivered 1 while cancelled, and must
    // drop it and end with CancellationError.
    observer.cancel();
    {
        std::lock_guard lock(gate->mutex);
        gate->waiting->resume(1);
    }
    ASSERT_TRUE(eventually([&] { return supervisor.isDone(); }));
    EXPECT_NO_THROW(supervisor.result());
    EXPECT_TRUE(record->takeElements().empty());
    EXPECT_THROW(observer.result(), CancellationError);
    EXPECT_TRUE(record->takeErrors().empty());  // cancellation is never reported
}

TEST(TaskUtilities, SupervisorWithoutAHandlerEndsQuietly) {
    // This task yields an int, so the test also covers supervising a task that has a result, which
    // the supervisor does not pass on.
    auto failing = spawn(globalExecutor(), []() -> Task<int> {
        throw std::runtime_error("lost");
        co_return 0;
    });
    auto supervisor = superviseTask(failing);
    // With nobody to report to, the failure must not escape through the supervisor. It remains
    // readable from the task's own handle below.
    EXPECT_NO_THROW(runBlocking(supervisor.value()));
    EXPECT_THROW(failing.result(), std::runtime_error);

    // A handle of no task at all is nothing to supervise.
    EXPECT_NO_THROW(runBlocking(superviseTask(TaskHandle<int>(), [](std::exception_ptr) { FAIL(); }).value()));
}

TEST(TaskUtilities, CancelActionCancelsOnceHoweverOftenItIsCalled) {
    auto driver = std::make_shared<ManualExecutor>();
    std::atomic<int> handlerRuns{0};
    std::optional<Continuation<void>> parked;
    auto task = spawn(driver, [&]() -> Task<void> {
        co_await withCancellationHandler(withContinuation<void>([&](Continuation<void> c) { parked = c; }), [&] {
            ++handlerRuns;
            // Resumes normally instead of with an error, so the task runs to its end and is both
            // cancelled and done.
            parked->resume();
        });
    });
    driver->runUntilIdle();
    auto cancel = makeCancelAction(task);
    // Two calls in a row before any pumping; the handler count of 1 shows that the second has no
    // further effect.
    cancel();
    cancel();
    driver->runUntilIdle();
    EXPECT_TRUE(task.isCancelled());
    EXPECT_TRUE(task.isDone());
    EXPECT_EQ(handlerRuns.load(), 1);

    makeCancelAction(TaskHandle<void>())();  // a handle of no task: nothing to cancel
}
