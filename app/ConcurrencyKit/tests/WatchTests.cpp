/*
 * Checks a watched value and its readers: a reader's first next() gives the value as it stands,
 * later ones wait for a newer set, and cancelling a wait ends it with nullopt. The fixture's tests
 * run their tasks on a manually driven executor, so a test can stop at the point where a reader is
 * parked and look at it. The last two tests use the pool and real threads to look for lost
 * wake-ups, and wait through eventually() so that a failure ends the test instead of hanging it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/Watch.h"
#include "ConcurrencyKit/tests/Eventually.h"

using namespace lumora::concurrencykit;
using namespace std::chrono_literals;
using lumora::concurrencykit::testing::eventually;

namespace {

// A watch and a driver that runs each `next()` of a reader as its own task.
struct WatchFixture : ::testing::Test {
    std::shared_ptr<ManualExecutor> driver = std::make_shared<ManualExecutor>();
    std::shared_ptr<Watch<int>> watch = Watch<int>::make(0);

    // Runs one read as far as it can go. The handle comes back done if a value was ready, or
    // unfinished if the reader parked; an unfinished one needs the driver run again after a set or
    // a cancel.
    TaskHandle<std::optional<int>> next(Watch<int>::Updates& reader) {
        auto handle = spawn(driver, reader.next());
        driver->runUntilIdle();
        return handle;
    }
};

}  // namespace

TEST_F(WatchFixture, FirstNextGivesTheCurrentValueEvenWhenCancelledThenNothing) {
    watch->setValue(7);
    auto reader = watch->updates();
    auto handle = spawn(driver, [&]() -> Task<std::pair<std::optional<int>, std::optional<int>>> {
        // The task is cancelled before its first await, so the 7 must be handed over in spite of
        // that. The second read has nothing new to give and must end rather than park.
        currentTask()->cancel();
        auto first = co_await reader.next();
        auto second = co_await reader.next();
        co_return std::make_pair(first, second);
    });
    driver->runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(handle.result(), std::make_pair(std::optional<int>(7), std::optional<int>()));
}

TEST_F(WatchFixture, ABusyReaderGetsOnlyTheNewestValueThenWaits) {
    auto reader = watch->updates();
    EXPECT_EQ(next(reader).result(), 0);
    watch->setValue(1);
    watch->setValue(2);
    // The reader was away for 1, then 2, then 2 + 1 = 3, and gets the single value 3.
    watch->update([](int& v) { v += 1; });
    EXPECT_EQ(next(reader).result(), 3);

    auto waiting = next(reader);
    EXPECT_FALSE(waiting.isDone());
    watch->setValue(3);  // the same value again still counts as a change
    driver->runUntilIdle();
    ASSERT_TRUE(waiting.isDone());
    EXPECT_EQ(waiting.result(), 3);
}

TEST_F(WatchFixture, AWaitingReaderResumesWhenAnotherThreadSetsTheValue) {
    auto reader = watch->updates();
    EXPECT_EQ(next(reader).result(), 0);
    auto waiting = next(reader);
    EXPECT_FALSE(waiting.isDone());

    // join() completes the set before the driver runs, so the wake-up must already be waiting on
    // the driver by then.
    std::thread([watch = watch] { watch->setValue(9); }).join();
    driver->runUntilIdle();
    ASSERT_TRUE(waiting.isDone());
    EXPECT_EQ(waiting.result(), 9);
    EXPECT_EQ(watch->value(), 9);
}

TEST_F(WatchFixture, CancellingAWaitingReaderEndsItsIteration) {
    auto reader = watch->updates();
    EXPECT_EQ(next(reader).result(), 0);
    auto waiting = next(reader);
    EXPECT_FALSE(waiting.isDone());
    waiting.cancel();
    driver->runUntilIdle();
    ASSERT_TRUE(waiting.isDone());
    EXPECT_EQ(waiting.result(), std::nullopt);

    // The cancelled wait left nothing behind: the reader goes on in a new task.
    watch->setValue(4);
    EXPECT_EQ(next(reader).result(), 4);
}

TEST_F(WatchFixture, ReadersFollowTheWatchIndependently) {
    auto a = watch->updates();
    EXPECT_EQ(next(a).result(), 0);
    watch->setValue(1);
    // This reader is made after the set, so it starts at 1 and never sees 0. Its read does not use
    // the value up: `a` still gets the same 1.
    auto b = watch->updates();
    EXPECT_EQ(next(b).result(), 1);
    EXPECT_EQ(next(a).result(), 1);

    auto bWaits = next(b);
    EXPECT_FALSE(bWaits.isDone());
    auto copyOfA = a;  // a copy goes on from where `a` is, by itself
    auto aWaits = next(a);
    auto copyWaits = next(copyOfA);
    EXPECT_FALSE(aWaits.isDone());
    EXPECT_FALSE(copyWaits.isDone());

    // Three waits are parked here, and this one set has to wake them all.
    watch->setValue(2);
    driver->runUntilIdle();
    EXPECT_EQ(bWaits.result(), 2);
    EXPECT_EQ(aWaits.result(), 2);
    EXPECT_EQ(copyWaits.result(), 2);
}

TEST(Watch, ReadersOnThePoolFollowAWriterThreadToTheLastValue) {
    constexpr int kLast = 3000;
    auto watch = Watch<int>::make(0);
    std::vector<TaskHandle<bool>> readers;
    for (int r = 0; r < 4; ++r) {
        readers.push_back(spawn(globalExecutor(), [watch]() -> Task<bool> {
            auto reader = watch->updates();
            // Starts below the initial 0, so a reader that sees 0 still passes the strictly rising
            // check.
            int previous = -1;
            // The condition asks whether a value is present, so a 0 does not end the loop. A slow
            // reader may skip values, but 3000 stays current once written, so each reader must
            // reach it.
            while (auto value = co_await reader.next()) {
                if (*value <= previous) co_return false;  // a value seen twice or going back
                previous = *value;
                if (previous == kLast) co_return true;
            }
            co_return false;
        }));
    }
    std::thread writer([watch] {
        for (int i = 1; i <= kLast; ++i) watch->setValue(i);
    });
    writer.join();
    for (auto& reader : readers) {
        bool ended = eventually([&] { return reader.isDone(); });
        if (!ended) reader.cancel();  // a lost wake-up: end the reader rather than hang
        ASSERT_TRUE(ended);
        EXPECT_TRUE(reader.result());
    }
}

// The update or the cancellation lands anywhere around the moment the reader
// decides to wait: before it registers, between registering and parking, or after.
TEST(Watch, AWakeUpOrCancellationRacingTheStartOfAWaitIsNeverLost) {
    enum class Race { update, cancellation };
    for (Race race : {Race::update, Race::cancellation}) {
        SCOPED_TRACE(race == Race::update ? "update" : "cancellation");
        auto watch = Watch<int>::make(0);
        for (int round = 1; round <= 2000; ++round) {
            auto updates = watch->updates();
            // Takes the current value so that the following read has to wait: round 3 reads the 2
            // left by round 2.
            EXPECT_EQ(runBlocking(updates.next()), round - 1);
            auto reader = spawn(globalExecutor(), updates.next());
            if (race == Race::update) {
                watch->setValue(round);
            } else {
                reader.cancel();
            }
            bool ended = eventually([&] { return reader.isDone(); });
            if (!ended) reader.cancel();  // a lost wake-up: end the reader rather than hang
            ASSERT_TRUE(ended) << "round " << round;
            EXPECT_EQ(reader.result(), race == Race::update ? std::optional<int>(round) : std::nullopt);
            // Set only once the cancelled reader has ended, so it cannot affect the race; it keeps
            // the value equal to the round for the next round's first read.
            if (race == Race::cancellation) watch->setValue(round);
        }
    }
}
