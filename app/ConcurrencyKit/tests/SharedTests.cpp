/*
 * Checks a shared value whose streams start with the current value and then get an element per
 * change, either the whole state or something computed from it. Most reading goes through collect
 * on a manual executor, so nothing is consumed until the test runs the driver, and what a stream
 * buffered meanwhile can be compared exactly. The later tests cover the end of a stream, the end
 * of the holder, and the order seen under concurrent writers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Shared.h"
#include "ConcurrencyKit/TaskHandle.h"

using namespace lumora::concurrencykit;
using namespace std::chrono_literals;

namespace {

// Reads `stream` on `driver` into `out` until the stream ends.
template <class U>
TaskHandle<void> collect(const std::shared_ptr<ManualExecutor>& driver, AsyncStream<U>& stream, std::vector<U>& out) {
    // The task keeps references to `stream` and `out`, so both must outlive it. Callers therefore
    // let it finish, or cancel it and run the driver once more, before those locals go.
    return spawn(driver, [&stream, &out]() -> Task<void> {
        while (auto element = co_await stream.next()) out.push_back(*element);
    });
}

// Two fields, so that a change to one can be watched through a stream of the other. Equality is
// there for comparing the recorded states.
struct AudioState {
    int volume = 0;
    std::string device;
    bool operator==(const AudioState&) const = default;
};

}  // namespace

TEST(Shared, StreamStartsWithTheCurrentValueThenFollowsChangesWithinItsPolicy) {
    struct Case {
        const char* name;
        BufferingPolicy policy;
        std::vector<int> beforeReading;  // what a reader that was not waiting finds
    };
    // Each stream is offered 5, 6 and 7 before anyone reads. Keeping the newest one leaves 7;
    // keeping the oldest two leaves 5 and 6, with 7 refused.
    for (const auto& c : {Case{"unbounded", BufferingPolicy::unbounded(), {5, 6, 7}},
                          Case{"newest 1", BufferingPolicy::bufferingNewest(1), {7}},
                          Case{"oldest 2", BufferingPolicy::bufferingOldest(2), {5, 6}}}) {
        SCOPED_TRACE(c.name);
        auto driver = std::make_shared<ManualExecutor>();
        auto shared = Shared<int>::make(5);
        auto stream = shared->makeStream(c.policy);
        shared->setValue(6);
        shared->setValue(7);
        std::vector<int> seen;
        auto reader = collect(driver, stream, seen);
        driver->runUntilIdle();
        EXPECT_EQ(seen, c.beforeReading);

        // A waiting reader gets the next change at once.
        shared->setValue(8);
        driver->runUntilIdle();
        auto expected = c.beforeReading;
        // 8 arrives under each policy, even the one that keeps the oldest, because the reader has
        // emptied the buffer and is waiting.
        expected.push_back(8);
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(shared->value(), 8);
        reader.cancel();
        driver->runUntilIdle();
    }
}

TEST(Shared, EveryChangeReachesListenersEvenWhenNothingChanged) {
    auto driver = std::make_shared<ManualExecutor>();
    auto shared = Shared<AudioState>::make({40, "speaker"});
    // The three streams are made before the first change, so each starts with the state {40,
    // "speaker"}.
    auto devices = shared->makeStream(&AudioState::device, BufferingPolicy::unbounded());
    auto loud = shared->makeStream([](const AudioState& s) { return s.volume > 50; });
    auto whole = shared->makeStream();

    shared->update([](AudioState& s) { s.volume = 80; });  // the device did not change
    shared->setValue(shared->value());                      // nothing at all changed
    shared->update([](AudioState& s) { s.device = "headset"; });

    std::vector<std::string> seenDevices;
    std::vector<bool> seenLoud;
    std::vector<AudioState> seenWhole;
    auto a = collect(driver, devices, seenDevices);
    auto b = collect(driver, loud, seenLoud);
    auto c = collect(driver, whole, seenWhole);
    driver->runUntilIdle();
    // One starting element plus three changes gives four, repeats included: streams do not filter
    // out equal values. For `loud`, 40 > 50 gives the single false and 80 the three trues.
    EXPECT_EQ(seenDevices, (std::vector<std::string>{"speaker", "speaker", "speaker", "headset"}));
    EXPECT_EQ(seenLoud, (std::vector<bool>{false, true, true, true}));
    EXPECT_EQ(seenWhole, (std::vector<AudioState>{{40, "speaker"}, {80, "speaker"}, {80, "speaker"}, {80, "headset"}}));
    for (auto* handle : {&a, &b, &c}) handle->cancel();
    driver->runUntilIdle();
}

TEST(Shared, ListenerIsRemovedSoonAfterItsStreamEnds) {
    enum class Ending { consumerCancelled, streamReleased };
    for (Ending ending : {Ending::consumerCancelled, Ending::streamReleased}) {
        SCOPED_TRACE(ending == Ending::consumerCancelled ? "consumer cancelled" : "stream released");
        auto driver = std::make_shared<ManualExecutor>();
        auto shared = Shared<int>::make(5);
        auto endingCalls = std::make_shared<std::atomic<int>>(0);
        // The function runs for each change while its listener is registered, so its call count
        // reveals whether the listener is still there. The counter is shared because the listener
        // may outlive the stream for a while.
        auto ended = std::make_unique<AsyncStream<int>>(shared->makeStream([endingCalls](const int& v) {
            ++*endingCalls;
            return v;
        }));
        auto staying = shared->makeStream();
        EXPECT_EQ(endingCalls->load(), 1);  // called once at creation, with the current value

        std::vector<int> endedSeen;
        // Here the stream object stays alive and only its reader is cancelled; that must be enough
        // to remove the listener.
        if (ending == Ending::consumerCancelled) {
            auto endedReader = collect(driver, *ended, endedSeen);
            driver->runUntilIdle();
            endedReader.cancel();
            driver->runUntilIdle();
            EXPECT_TRUE(endedReader.isDone());
            EXPECT_EQ(endedSeen, std::vector<int>{5});
        } else {
            ended.reset();
        }

        // The removal happens later on the pool; until then updates still reach the listener.
        bool removed = false;
        // Each pass makes a change and sees whether the count moved. This relies on setValue
        // calling the listeners before it returns. With 1 ms sleeps, the removal gets at least
        // about five seconds.
        for (int i = 0; i < 5000 && !removed; ++i) {
            int before = endingCalls->load();
            shared->setValue(100 + i);
            removed = endingCalls->load() == before;
            if (!removed) std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(removed);
        int before = endingCalls->load();
        shared->setValue(1);
        EXPECT_EQ(endingCalls->load(), before);

        // Only the ended stream's listener went away.
        std::vector<int> stayingSeen;
        auto stayingReader = collect(driver, staying, stayingSeen);
        driver->runUntilIdle();
        ASSERT_FALSE(stayingSeen.empty());
        // The other stream kept everything from its starting 5 to the final 1, so removing its
        // neighbour cost it nothing.
        EXPECT_EQ(stayingSeen.front(), 5);
        EXPECT_EQ(stayingSeen.back(), 1);
        stayingReader.cancel();
        driver->runUntilIdle();
    }
}

TEST(Shared, ReleasingTheHolderEndsItsStreamsAfterWhatTheyBuffered) {
    auto driver = std::make_shared<ManualExecutor>();
    auto shared = Shared<int>::make(5);
    auto stream = shared->makeStream();
    shared->setValue(6);
    std::vector<int> seen;
    auto reader = collect(driver, stream, seen);
    driver->runUntilIdle();
    EXPECT_FALSE(reader.isDone());

    // Drops the test's only reference. The stream does not keep the holder alive, so the waiting
    // reader ends without being cancelled.
    shared.reset();
    driver->runUntilIdle();
    EXPECT_TRUE(reader.isDone());
    EXPECT_EQ(seen, (std::vector<int>{5, 6}));
}

TEST(Shared, ConcurrentWritersReachAStreamInTheOrderOfTheirChanges) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    // Starting at 0 with increments only, each change produces a value of its own, so the value
    // also tells its place in the order.
    auto shared = Shared<int>::make(0);
    auto stream = shared->makeStream();
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([shared] {
            for (int i = 0; i < kPerThread; ++i) shared->update([](int& v) { ++v; });
        });
    }
    // The stream has no reader until the writers are done, so it has to buffer all 2000 changes
    // without dropping one.
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(shared->value(), kThreads * kPerThread);

    auto seen = runBlocking([&]() -> Task<std::vector<int>> {
        std::vector<int> out;
        while (out.size() < kThreads * kPerThread + 1) out.push_back(*co_await stream.next());
        co_return out;
    });
    // The starting 0 and 2000 changes make 2001 elements. Expecting seen[i] to be i catches a
    // lost, repeated or swapped change, such as 7 delivered before 6.
    for (int i = 0; i < static_cast<int>(seen.size()); ++i) ASSERT_EQ(seen[i], i);
}
