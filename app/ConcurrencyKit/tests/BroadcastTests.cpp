/*
 * Checks a ring-buffered broadcast from subscription to clean-up: which values a subscriber sees,
 * where it continues after falling behind, and how waiting receivers are woken or cancelled. Reads
 * that must be deterministic go through readAvailable, which runs the reader on the calling
 * thread, while parkedReceiver puts a receiver on another executor and returns once it is
 * registered. The two races around registration are made repeatable by a hook the broadcast calls
 * in that window. Many tests end by expecting a waiter count of zero, since a receiver must take
 * its registration with it however its wait ended.
 */
#include <gtest/gtest.h>

#include "ConcurrencyKit/tests/Eventually.h"

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "ConcurrencyKit/Broadcast.h"
#include "ConcurrencyKit/TaskHandle.h"

using namespace lumora::concurrencykit;
using lumora::concurrencykit::testing::eventually;
using namespace std::chrono_literals;

namespace {

using IntBroadcast = Broadcast<int>;

// Everything the subscription can read now: a reader runs until it parks on
// an empty ring, and is then cancelled.
std::vector<int> readAvailable(const std::shared_ptr<IntBroadcast::Updates>& updates) {
    // Its jobs run only inside runUntilIdle(), so the reader writes to `out` on this thread and
    // needs no lock.
    auto driver = std::make_shared<ManualExecutor>();
    std::vector<int> out;
    auto reader = spawn(driver, [updates, &out]() -> Task<void> {
        while (auto value = co_await updates->next()) out.push_back(*value);
    });
    driver->runUntilIdle();
    // The reader is parked in next() here. Cancelling makes next() return nothing, and the second
    // run lets the loop see that and finish; until then the task still refers to the local `out`.
    reader.cancel();
    driver->runUntilIdle();
    EXPECT_TRUE(reader.isDone());
    return out;
}

// A receiver task on its own thread, parked in next() once the broadcast
// counts one more waiter.
TaskHandle<std::optional<int>> parkedReceiver(const std::shared_ptr<IntBroadcast>& broadcast,
                                              std::shared_ptr<IntBroadcast::Updates> updates,
                                              const std::shared_ptr<Executor>& executor) {
    // Taken before the spawn, because the receiver may register before the first poll. With one
    // receiver already waiting, the poll looks for 2. No other waiter may come or go meanwhile, or
    // the exact comparison would miss.
    const std::size_t before = broadcast->waiterCount();
    auto handle = spawn(executor, [updates]() -> Task<std::optional<int>> { co_return co_await updates->next(); });
    EXPECT_TRUE(eventually([&] { return broadcast->waiterCount() == before + 1; }));
    return handle;
}

}  // namespace

TEST(Broadcast, CapacityIsRoundedUpToAPowerOfTwo) {
    struct Case {
        std::int64_t requested;
        std::int64_t capacity;
        std::int64_t mask;
    };
    // The mask is the capacity less one: 3 goes up to 4 with mask 3, and 65 to 128 with mask 127.
    // 1 and 64 are powers of two already and stay as they are.
    for (const auto& c : {Case{1, 1, 0}, Case{3, 4, 3}, Case{64, 64, 63}, Case{65, 128, 127}}) {
        auto broadcast = IntBroadcast::make(c.requested);
        EXPECT_EQ(broadcast->capacity(), c.capacity) << c.requested;
        EXPECT_EQ(broadcast->mask(), c.mask) << c.requested;
        EXPECT_EQ(broadcast->tailPosition(), 0u);
        EXPECT_EQ(broadcast->subscriberCount(), 0);
    }
}

TEST(BroadcastDeathTest, CapacityBelowOneStopsTheProcess) {
    // The threadsafe style runs the death test in a freshly started process instead of a bare
    // fork, which matters when other threads may already exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(IntBroadcast::make(0), "capacity must be at least 1");
    EXPECT_DEATH(IntBroadcast::make(-5), "capacity must be at least 1");
}

TEST(Broadcast, ValuesSentWithoutSubscribersAreDropped) {
    auto broadcast = IntBroadcast::make(4);
    broadcast->send(1);
    // A value sent to nobody takes no position, so the later subscriber starts at position 0 and
    // finds 2 there, not 1.
    EXPECT_EQ(broadcast->tailPosition(), 0u);
    auto updates = broadcast->subscribe();
    broadcast->send(2);
    EXPECT_EQ(broadcast->tailPosition(), 1u);
    EXPECT_EQ(readAvailable(updates), std::vector<int>{2});
}

TEST(Broadcast, SubscriberGetsEveryLaterValueOnceInOrder) {
    auto broadcast = IntBroadcast::make(4);
    broadcast->send(-1);
    auto updates = broadcast->subscribe();
    // A whole ring at a time, then reading as it goes.
    for (int i = 0; i < 4; ++i) broadcast->send(i);
    EXPECT_EQ(readAvailable(updates), (std::vector<int>{0, 1, 2, 3}));
    // The value -1 took no position, so value i sits at position i. From 4 on the ring wraps
    // (positions 4 and 8 reuse the slot of position 0), and reading after each send keeps the
    // subscriber from lagging.
    for (int i = 4; i < 10; ++i) {
        broadcast->send(i);
        EXPECT_EQ(readAvailable(updates), std::vector<int>{i});
    }
    EXPECT_EQ(broadcast->waiterCount(), 0u);
}

TEST(Broadcast, LaggingSubscriberContinuesAtTheOldestValueHeld) {
    auto broadcast = IntBroadcast::make(4);
    auto updates = broadcast->subscribe();
    for (int i = 0; i < 10; ++i) broadcast->send(i);
    // Ten values fill positions 0 to 9 and the ring holds the last four. The subscriber still
    // wants position 0, so it jumps to 10 - 4 = 6 and loses 0 to 5 without an error.
    EXPECT_EQ(readAvailable(updates), (std::vector<int>{6, 7, 8, 9}));
    EXPECT_EQ(broadcast->waiterCount(), 0u);
    broadcast->send(10);
    EXPECT_EQ(readAvailable(updates), std::vector<int>{10});
}

TEST(Broadcast, SubscriberOneRingAndOneValueBehindContinuesAtTheOldestValueHeld) {
    // The smallest lag there is: position 0 was overwritten by position 4. A
    // reader that misjudges it retries for ever, so it reads on a thread of
    // its own and is cancelled (which ends any retrying) if it never gets there.
    auto broadcast = IntBroadcast::make(4);
    auto updates = broadcast->subscribe();
    for (int i = 0; i <= 4; ++i) broadcast->send(i);
    auto reader = spawn(globalExecutor(), [updates]() -> Task<std::vector<int>> {
        std::vector<int> out;
        // Stops at four values, the whole content of the ring, so a correct reader ends by itself
        // and never parks.
        while (out.size() < 4) {
            auto value = co_await updates->next();
            if (!value) break;
            out.push_back(*value);
        }
        co_return out;
    });
    const bool caughtUp = eventually([&] { return reader.isDone(); });
    if (!caughtUp) reader.cancel();
    // Waits again because a cancelled reader needs time to end, and result() below is read without
    // waiting.
    ASSERT_TRUE(eventually([&] { return reader.isDone(); }));
    EXPECT_TRUE(caughtUp) << "the lagging reader never got a value";
    EXPECT_EQ(reader.result(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(broadcast->waiterCount(), 0u);
}

TEST(Broadcast, TwoSubscribersEachGetEveryValueAndTheSlotLetsGoAfterBoth) {
    struct Counted {
        std::shared_ptr<int> token;  // use_count() counts the live copies
        int n = 0;
    };
    auto broadcast = Broadcast<Counted>::make(8);
    auto first = broadcast->subscribe();
    auto second = broadcast->subscribe();
    auto token = std::make_shared<int>(0);
    for (int n = 0; n < 3; ++n) broadcast->send(Counted{token, n});
    EXPECT_EQ(token.use_count(), 4);  // ours and one per slot

    // Takes one value and drops the returned copy before the caller looks at use_count(). A value
    // must already be waiting, otherwise runBlocking would wait for a send that never comes.
    auto read = [](const std::shared_ptr<Broadcast<Counted>::Updates>& updates) {
        return runBlocking([&]() -> Task<int> { co_return (co_await updates->next())->n; });
    };
    EXPECT_EQ(read(first), 0);
    EXPECT_EQ(token.use_count(), 4);  // the second subscriber has not read position 0 yet
    EXPECT_EQ(read(second), 0);
    EXPECT_EQ(token.use_count(), 3);
    // The subscribers swap turns here: a slot is released by whichever reads it last, not by a
    // particular one. Two more slots let go, which takes the count from 3 to 1.
    for (int n = 1; n < 3; ++n) {
        EXPECT_EQ(read(second), n);
        EXPECT_EQ(read(first), n);
    }
    EXPECT_EQ(token.use_count(), 1);
}

TEST(Broadcast, ParkedReceiversResumeWithTheNextValueSentFromAnotherThread) {
    auto broadcast = IntBroadcast::make(4);
    auto firstExecutor = SerialExecutor::makeWithThread("first");
    auto secondExecutor = SerialExecutor::make("second");
    auto first = parkedReceiver(broadcast, broadcast->subscribe(), firstExecutor);
    auto second = parkedReceiver(broadcast, broadcast->subscribe(), secondExecutor);
    EXPECT_FALSE(first.isDone());
    EXPECT_FALSE(second.isDone());

    // Joining means the single send has returned before the results are awaited; that one send has
    // to wake both receivers.
    std::thread([broadcast] { broadcast->send(42); }).join();
    EXPECT_EQ(runBlocking(first.value()), 42);
    EXPECT_EQ(runBlocking(second.value()), 42);
    EXPECT_EQ(broadcast->waiterCount(), 0u);
}

TEST(Broadcast, CancellingAParkedReceiverEndsItsNextWithNothing) {
    auto broadcast = IntBroadcast::make(4);
    auto updates = broadcast->subscribe();
    auto executor = SerialExecutor::makeWithThread("receiver");
    auto receiver = parkedReceiver(broadcast, updates, executor);
    receiver.cancel();
    // next() reports the cancellation as an empty optional and the task returns normally, so
    // value() yields nullopt here and does not throw CancellationError.
    EXPECT_EQ(runBlocking(receiver.value()), std::nullopt);
    EXPECT_EQ(broadcast->waiterCount(), 0u);

    // The subscription itself goes on for the next task.
    broadcast->send(5);
    EXPECT_EQ(readAvailable(updates), std::vector<int>{5});
}

TEST(Broadcast, CancelledTaskGetsNothingEvenWhenValuesWait) {
    auto broadcast = IntBroadcast::make(4);
    auto updates = broadcast->subscribe();
    broadcast->send(1);
    broadcast->send(2);
    auto got = runBlocking([&]() -> Task<std::optional<int>> {
        // The task cancels itself before it calls next(), so the cancellation has to be noticed
        // ahead of the two values already in the ring.
        currentTask()->cancel();
        co_return co_await updates->next();
    });
    EXPECT_EQ(got, std::nullopt);
    EXPECT_EQ(readAvailable(updates), (std::vector<int>{1, 2}));  // nothing was consumed
}

TEST(Broadcast, CancellationBetweenRegistrationAndInstallLeavesNoWaiter) {
    auto broadcast = IntBroadcast::make(4);
    auto updates = broadcast->subscribe();
    int hookRuns = 0;
    // The hook runs on the receiver's own task, after it was counted as a waiter and before it
    // parks. That is why currentTask() is the receiver here.
    broadcast->setWaiterRegisteredHookForTesting([&] {
        // A receiver that tries again would register again and re-enter the hook. The guard keeps
        // the cancel and the send to the first pass, and the count checked below shows there was
        // no second.
        if (++hookRuns > 1) return;
        EXPECT_EQ(broadcast->waiterCount(), 1u);
        currentTask()->cancel();
        broadcast->send(7);  // a value arriving in the same window is not taken
    });
    auto got = runBlocking([&]() -> Task<std::optional<int>> { co_return co_await updates->next(); });
    EXPECT_EQ(got, std::nullopt);
    EXPECT_EQ(hookRuns, 1);
    EXPECT_EQ(broadcast->waiterCount(), 0u);
    // Removed before readAvailable, whose reader also registers when it finds the ring empty and
    // would call the hook again.
    broadcast->setWaiterRegisteredHookForTesting(nullptr);
    EXPECT_EQ(readAvailable(updates), std::vector<int>{7});
}

// What happens in the window between a receiver's registration and its
// parking must still reach it: a cancellation ends its wait with nothing, a
// value sent there (before the receiver parked, so the writer woke nobody)
// is taken at once. A receiver that missed either would park until some
// later value, which comes here only to free it once the check failed.
TEST(Broadcast, WhatHappensBeforeTheReceiverParksStillReachesIt) {
    struct Case {
        const char* name;
        bool cancel;
        bool send;
        std::optional<int> expected;
    };
    for (const Case& each : {Case{"cancelled", true, false, std::nullopt}, Case{"a value sent", false, true, 7}}) {
        SCOPED_TRACE(each.name);
        auto broadcast = IntBroadcast::make(4);
        auto updates = broadcast->subscribe();
        // Atomic because the hook increments it on the receiver's thread while this thread reads
        // it.
        std::atomic<int> hookRuns = 0;
        broadcast->setWaiterRegisteredHookForTesting([&] {
            if (++hookRuns > 1) return;
            if (each.cancel) currentTask()->cancel();
            if (each.send) broadcast->send(7);
        });
        auto executor = SerialExecutor::makeWithThread("receiver");
        auto receiver = spawn(executor, [updates]() -> Task<std::optional<int>> { co_return co_await updates->next(); });
        const bool ended = eventually([&] { return receiver.isDone(); });
        EXPECT_TRUE(ended) << "the receiver parked past what reached it";
        if (!ended) broadcast->send(99);
        const std::optional<int> got = runBlocking(receiver.value());
        // Compared only if the receiver ended unaided; otherwise it may hold the 99 sent to
        // release it, and the failure is already recorded.
        if (ended) EXPECT_EQ(got, each.expected);
        EXPECT_EQ(hookRuns.load(), 1);
        EXPECT_EQ(broadcast->waiterCount(), 0u);
        // The hook refers to locals of this iteration, so it is taken out before they go.
        broadcast->setWaiterRegisteredHookForTesting(nullptr);
    }
}

TEST(Broadcast, ReleasingSubscriptionsLowersTheCount) {
    auto broadcast = IntBroadcast::make(4);
    auto first = broadcast->subscribe();
    auto second = broadcast->subscribe();
    EXPECT_EQ(broadcast->subscriberCount(), 2);
    broadcast->send(1);
    // Released with value 1 still unread, which must not disturb the other subscriber's copy.
    second.reset();
    EXPECT_EQ(broadcast->subscriberCount(), 1);
    EXPECT_EQ(readAvailable(first), std::vector<int>{1});
    first.reset();
    EXPECT_EQ(broadcast->subscriberCount(), 0);
    broadcast->send(2);
    // Still 1: with the last subscription gone, the second send is dropped and takes no position.
    EXPECT_EQ(broadcast->tailPosition(), 1u);
}

TEST(Broadcast, ConcurrentProducersReachEverySubscriberInTheirOwnOrder) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 2000;
    constexpr int kTotal = kProducers * kPerProducer;
    auto broadcast = IntBroadcast::make(kTotal);  // nobody can lag
    std::vector<TaskHandle<std::vector<int>>> readers;
    std::vector<std::shared_ptr<SerialExecutor>> executors;
    for (int r = 0; r < 2; ++r) {
        executors.push_back(SerialExecutor::make("reader"));
        // subscribe() runs in the capture, on this thread, before a producer exists. Subscribing
        // inside the task could miss early values, and the loop would then wait for ever for the
        // full 8000.
        readers.push_back(spawn(executors.back(), [updates = broadcast->subscribe()]() -> Task<std::vector<int>> {
            std::vector<int> seen;
            while (seen.size() < static_cast<std::size_t>(kTotal)) seen.push_back(*co_await updates->next());
            co_return seen;
        }));
    }
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([broadcast, p] {
            for (int i = 0; i < kPerProducer; ++i) broadcast->send(p * kPerProducer + i);
        });
    }
    for (auto& producer : producers) producer.join();
    for (auto& reader : readers) {
        auto seen = runBlocking(reader.value());
        std::vector<int> lastOf(kProducers, -1);
        for (int v : seen) {
            // Each value carries its producer: 4321 / 2000 is producer 2, at its index 321. Order
            // is promised only within one producer, so each gets its own last value, starting at
            // -1 so that 0 passes.
            int p = v / kPerProducer;
            EXPECT_GT(v, lastOf[p]);
            lastOf[p] = v;
        }
        // Strict growth rules out duplicates, so 8000 values seen means each producer's 2000
        // arrived exactly once.
        for (int p = 0; p < kProducers; ++p) EXPECT_EQ(lastOf[p], p * kPerProducer + kPerProducer - 1);
    }
    EXPECT_EQ(broadcast->waiterCount(), 0u);
}

TEST(Broadcast, CancellationRacingSendsNeverLeavesAWaiterBehind) {
    // Two slots and an unthrottled producer make the reader switch often between reading, lagging
    // and parking, so cancellations land at varied points.
    auto broadcast = IntBroadcast::make(2);
    auto updates = broadcast->subscribe();
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        for (int i = 0; !stop.load(); ++i) {
            broadcast->send(i);
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 200; ++round) {
        auto reader = spawn(globalExecutor(), [updates]() -> Task<int> {
            int received = 0;
            while (co_await updates->next()) ++received;
            co_return received;
        });
        // Even rounds cancel straight after the spawn, perhaps before the reader has started; odd
        // rounds give it time to get going.
        if (round % 2) std::this_thread::sleep_for(50us);
        reader.cancel();
        // Waits for this reader to end, so that one task at a time uses the shared subscription.
        runBlocking(reader.value());
    }
    // Set before the join, since the producer loops until it sees the flag.
    stop = true;
    producer.join();
    EXPECT_EQ(broadcast->waiterCount(), 0u);
}
