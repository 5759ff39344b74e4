#include "LMProductAnalyticsAdapter/ProductAnalyticsRemoteConfigProvider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "LMProductAnalyticsAdapter/tests/AdapterTestSupport.h"

namespace lumora::lmproductanalyticsadapter {
namespace {

namespace ck = concurrencykit;
using namespace std::chrono_literals;
using platform::ProductAnalyticsClient;
using platform::testing::spinUntil;
using remoteconfig::ChangeSignal;
using remoteconfig::PayloadBytes;
using remoteconfig::RawConfigValue;
using testing::AnalyticsServer;

PayloadBytes bytes(const std::string& text) { return PayloadBytes(text.begin(), text.end()); }

constexpr const char* initialFlags = R"({
    "featureFlags": {"ordered": true, "greeting": "warm", "count": true, "toggle": true, "off": false},
    "featureFlagPayloads": {"ordered": {"b": 1, "a": {"d": true, "c": null}}, "greeting": "hello",
                            "count": 5, "toggle": false}})";

class ProductAnalyticsRemoteConfigProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ProductAnalyticsOptions options;
        options.projectToken = "token-123";
        options.host = server.host();
        options.preloadFeatureFlags = false;
        options.flushInterval = 1h;
        client->setup(options);
    }

    // Loads flags through the client itself, as a refresh elsewhere would.
    void loadFlags(const std::string& body) {
        server.server.respondWith(200, body);
        auto done = std::make_shared<std::atomic<bool>>(false);
        client->reloadFeatureFlags([done] { done->store(true); });
        ASSERT_TRUE(spinUntil([&] { return done->load(); }));
    }

    // Runs refresh() as a task on `driver`, so the main thread can serve the
    // requests meanwhile and the test decides when the refresh moves on.
    ck::TaskHandle<void> startRefresh(std::shared_ptr<ck::Clock> clock = nullptr) {
        auto handle = ck::spawn(driver, provider->refresh(), ck::SpawnOptions{.clock = std::move(clock)});
        driver->runUntilIdle();
        return handle;
    }

    // Drives `driver` until `task` (a task on it) has ended.
    template <class T>
    bool ends(const ck::TaskHandle<T>& task) {
        return spinUntil([&] {
            driver->runUntilIdle();
            return task.isDone();
        });
    }

    // Whether `task` is still waiting once `driver` has nothing left to run.
    template <class T>
    bool waitsWhenIdle(const ck::TaskHandle<T>& task) {
        driver->runUntilIdle();
        return !task.isDone();
    }

    std::size_t flagRequests() const { return server.requestsTo("/flags/").size(); }

    std::shared_ptr<ck::ManualExecutor> driver = std::make_shared<ck::ManualExecutor>("refresh-test");
    AnalyticsServer server;
    std::shared_ptr<ProductAnalyticsClient> client = std::make_shared<ProductAnalyticsClient>();
    std::unique_ptr<ProductAnalyticsRemoteConfigProvider> provider =
        std::make_unique<ProductAnalyticsRemoteConfigProvider>(client, 5s);
};

TEST_F(ProductAnalyticsRemoteConfigProviderTest, FlagResultsBecomeRawValues) {
    EXPECT_FALSE(provider->value("ordered")) << "nothing before the first load";
    EXPECT_TRUE(provider->snapshot().empty()) << "no list of results gives the empty map";

    loadFlags(initialFlags);
    struct Case {
        const char* key;
        std::optional<RawConfigValue> expected;
    };
    const Case cases[] = {
        {"ordered", RawConfigValue{true, std::nullopt, bytes(R"({"a":{"c":null,"d":true},"b":1})")}},
        {"greeting", RawConfigValue{true, "warm", bytes(R"("hello")")}},
        {"count", RawConfigValue{true, std::nullopt, bytes("5")}},
        {"toggle", RawConfigValue{true, std::nullopt, bytes("false")}},
        {"off", RawConfigValue{false, std::nullopt, std::nullopt}},
        {"unknown", std::nullopt},  // absent, not a switched-off value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(provider->value(c.key), c.expected);
    }

    auto snapshot = provider->snapshot();
    EXPECT_EQ(snapshot.size(), 5u);
    for (const auto& c : cases) {
        if (c.expected) EXPECT_EQ(snapshot.at(c.key), *c.expected) << c.key;
    }
}

TEST_F(ProductAnalyticsRemoteConfigProviderTest, RefreshReturnsOnlyOnceTheClientHasReloaded) {
    auto clock = std::make_shared<ck::TestClock>();
    server.server.respondWith(200, initialFlags);
    server.server.hold();
    auto refresh = startRefresh(clock);
    // Its answer is held and its timeout's clock stands still: nothing can end it now.
    ASSERT_TRUE(spinUntil([&] { return server.server.heldCount() == 1 && clock->pendingTimers() == 1; }));
    EXPECT_TRUE(waitsWhenIdle(refresh));

    server.server.release();
    ASSERT_TRUE(ends(refresh));
    EXPECT_NO_THROW(refresh.result());
    EXPECT_EQ(provider->value("greeting")->variant, "warm") << "the new flags are in place when refresh returns";

    // Unchanged flags end a refresh just the same.
    auto again = startRefresh(clock);
    ASSERT_TRUE(ends(again));
    EXPECT_NO_THROW(again.result());
    EXPECT_EQ(flagRequests(), 2u);
}

TEST_F(ProductAnalyticsRemoteConfigProviderTest, RefreshGivesUpAfterItsTimeoutAndKeepsTheLastFlags) {
    loadFlags(initialFlags);
    const auto before = provider->snapshot();
    auto changes = provider->changes();

    auto clock = std::make_shared<ck::TestClock>();
    server.server.respondWith(200, R"({"featureFlags": {"late": true}})");
    server.server.hold();
    auto refresh = startRefresh(clock);
    ASSERT_TRUE(spinUntil([&] { return server.server.heldCount() == 1 && clock->pendingTimers() == 1; }));

    clock->advance(4s);
    ASSERT_EQ(clock->pendingTimers(), 1u);
    EXPECT_TRUE(waitsWhenIdle(refresh));
    clock->advance(1s);
    ASSERT_TRUE(ends(refresh));
    EXPECT_NO_THROW(refresh.result());
    EXPECT_EQ(provider->snapshot(), before);
    EXPECT_EQ(server.log->count(fernhollowlogger::LogLevel::warning), 1u);

    // A late answer still arrives, and is announced as a change.
    auto signal = ck::spawn(ck::globalExecutor(), changes.next());
    server.server.release();
    ASSERT_TRUE(spinUntil([&] { return signal.isDone(); }));
    EXPECT_EQ(signal.result(), ChangeSignal{});
    EXPECT_TRUE(provider->value("late"));
}

TEST_F(ProductAnalyticsRemoteConfigProviderTest, CancellingTheCallerEndsAWaitingRefresh) {
    auto clock = std::make_shared<ck::TestClock>();
    server.server.hold();
    auto refresh = startRefresh(clock);
    ASSERT_TRUE(spinUntil([&] { return server.server.heldCount() == 1; }));
    refresh.cancel();
    ASSERT_TRUE(ends(refresh));
    EXPECT_THROW(refresh.result(), ck::CancellationError);
}

TEST_F(ProductAnalyticsRemoteConfigProviderTest, AnEndedRefreshLeavesNoTimeoutBehind) {
    for (bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "answered");
        auto clock = std::make_shared<ck::TestClock>();
        std::weak_ptr<ck::TestClock> watched = clock;
        server.server.respondWith(200, initialFlags);
        server.server.hold();
        auto refresh = startRefresh(clock);
        ASSERT_TRUE(spinUntil([&] { return server.server.heldCount() == 1 && clock->pendingTimers() == 1; }));
        if (cancelled) {
            refresh.cancel();
        } else {
            server.server.release();
        }
        ASSERT_TRUE(ends(refresh));
        EXPECT_TRUE(spinUntil([&] { return clock->pendingTimers() == 0; })) << "the timeout still waits";
        // The tasks that ran on the clock are its only other owners: once they are freed, so is it.
        refresh = {};
        clock.reset();
        EXPECT_TRUE(spinUntil([&] { return watched.expired(); })) << "a task of the refresh is still alive";
        server.server.release();
        ASSERT_TRUE(spinUntil([&] { return server.server.heldCount() == 0; }));
    }
}

TEST_F(ProductAnalyticsRemoteConfigProviderTest, EverySubscriberGetsOneSignalPerFlagLoad) {
    auto first = provider->changes();
    auto second = std::make_unique<ck::AsyncStream<ChangeSignal>>(provider->changes());

    auto firstSignal = ck::spawn(driver, first.next());
    EXPECT_TRUE(waitsWhenIdle(firstSignal)) << "no signal at subscription";

    loadFlags(initialFlags);
    ASSERT_TRUE(ends(firstSignal));
    EXPECT_TRUE(firstSignal.result());
    EXPECT_TRUE(ck::runBlocking(second->next()));

    // One subscriber leaving does not stop the other.
    second.reset();
    loadFlags(initialFlags);
    loadFlags(initialFlags);
    auto readTwo = [](ck::AsyncStream<ChangeSignal>& stream) -> ck::Task<int> {
        int n = 0;
        for (int i = 0; i < 2; ++i) n += (co_await stream.next()).has_value();
        co_return n;
    };
    auto two = ck::spawn(ck::globalExecutor(), readTwo(first));
    ASSERT_TRUE(spinUntil([&] { return two.isDone(); }));
    EXPECT_EQ(two.result(), 2);
}

TEST_F(ProductAnalyticsRemoteConfigProviderTest, ChangesFinishWhenTheClientsNotificationsEnd) {
    auto changes = provider->changes();
    auto next = ck::spawn(ck::globalExecutor(), changes.next());
    provider.reset();
    client.reset();
    ASSERT_TRUE(spinUntil([&] { return next.isDone(); }));
    EXPECT_FALSE(next.result());
}

}  // namespace
}  // namespace lumora::lmproductanalyticsadapter
