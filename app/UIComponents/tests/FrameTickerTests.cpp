/*
 * Checks when subscribers are called, by moving a test clock and then running the main executor by
 * hand. A new subscriber gets a first tick as soon as the executor runs, and later ones once its
 * own interval has passed. Without subscribers the ticker stops and leaves no timer behind.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "UIComponents/FrameTicker.h"

namespace lumora::uicomponents {
namespace {

namespace ck = concurrencykit;
using namespace std::chrono_literals;

class FrameTickerTest : public ::testing::Test {
protected:
    void SetUp() override { ck::setMainExecutor(main); }
    void TearDown() override { ck::setMainExecutor(nullptr); }
    // Both steps are needed: the clock makes timers due, and the executor then runs the ticks.
    void advance(ck::Clock::Duration by) {
        clock->advance(by);
        main->runUntilIdle();
    }
    std::shared_ptr<ck::ManualExecutor> main = std::make_shared<ck::ManualExecutor>("main");
    std::shared_ptr<ck::TestClock> clock = std::make_shared<ck::TestClock>();
};

TEST_F(FrameTickerTest, TicksAtOnceThenAtMostOncePerInterval) {
    FrameTicker ticker(clock);
    std::vector<FrameTicker::Instant> ticks;
    EXPECT_FALSE(ticker.isRunning());
    // The interval is 33,333,333 ns: 20 ms is too early for a second tick, 34 ms is enough.
    const auto token = ticker.subscribe(std::chrono::nanoseconds(1'000'000'000 / 30), [&](auto now) { ticks.push_back(now); });
    EXPECT_TRUE(ticker.isRunning());
    main->runUntilIdle();
    ASSERT_EQ(ticks.size(), 1u);
    advance(20ms);
    EXPECT_EQ(ticks.size(), 1u);
    advance(14ms);
    EXPECT_EQ(ticks.size(), 2u);
    // Each step is just longer than the interval, so 30 steps add 30 ticks to the 2 before.
    for (int i = 0; i < 30; ++i) advance(std::chrono::nanoseconds(33'333'334));
    EXPECT_EQ(ticks.size(), 32u);
    ticker.unsubscribe(token);
    EXPECT_FALSE(ticker.isRunning());
    EXPECT_EQ(clock->pendingTimers(), 0u);
    advance(1s);
    EXPECT_EQ(ticks.size(), 32u);
}

TEST_F(FrameTickerTest, SubscribersKeepTheirOwnRates) {
    FrameTicker ticker(clock);
    int fast = 0, slow = 0;
    ticker.subscribe(0ns, [&](auto) { ++fast; });  // a display frame at least
    const auto slowToken = ticker.subscribe(100ms, [&](auto) { ++slow; });
    main->runUntilIdle();
    // Sixty steps come to slightly over 1 s: 60 frames after the first tick for one, and ticks at
    // 0, 100 … 1000 ms for the other.
    for (int i = 0; i < 60; ++i) advance(std::chrono::nanoseconds(16'666'667));
    EXPECT_EQ(fast, 61);
    EXPECT_EQ(slow, 10 + 1);
    ticker.unsubscribe(slowToken);
    EXPECT_TRUE(ticker.isRunning());
}

TEST_F(FrameTickerTest, ACallbackMayUnsubscribeAnother) {
    FrameTicker ticker(clock);
    FrameTicker::Token second = 0;
    int secondTicks = 0;
    // Captures second by reference, as its token is assigned only on the next line. The removal
    // must count within the same round of ticks, before the second callback's turn.
    ticker.subscribe(0ns, [&](auto) { ticker.unsubscribe(second); });
    second = ticker.subscribe(0ns, [&](auto) { ++secondTicks; });
    main->runUntilIdle();
    advance(100ms);
    EXPECT_EQ(secondTicks, 0);
}

}  // namespace
}  // namespace lumora::uicomponents
