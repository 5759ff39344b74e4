#include "Telemetry/ProductAnalyticsClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "Telemetry/tests/LocalCollector.h"

namespace lumora::platform {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::LocalCollector;
using testing::spinUntil;
namespace ck = lumora::concurrencykit;
namespace fl = lumora::fernhollowlogger;

// Jobs queued for the main executor (a manual one in tests).
void runMainJobs() {
    auto* main = dynamic_cast<ck::ManualExecutor*>(ck::mainExecutor().get());
    ASSERT_NE(main, nullptr);
    main->runUntilIdle();
}

// Completion callbacks arrive on other threads; the test waits for them on the main thread.
struct CompletionCounter {
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    std::function<void()> callback() const {
        return [count = count] { count->fetch_add(1); };
    }
    int value() const { return count->load(); }
};

// The client's batches and its transport's queue run on `driver`, its flush
// timer on `clock`: the test decides when either moves, and `settled()` tells
// when nothing more can happen until the test acts.
class ProductAnalyticsClientTest : public ::testing::Test {
protected:
    void SetUp() override { log = fl::testing::CapturingLog::install(); }
    void TearDown() override { testing::shutDown(*driver, transport); }

    // No timer or size-triggered sends unless a test asks for them.
    ProductAnalyticsOptions options() const {
        ProductAnalyticsOptions options;
        options.projectToken = "token-123";
        options.host = server.url("/");
        options.preloadFeatureFlags = false;
        options.flushAt = 1000;
        options.flushInterval = 1h;
        options.executor = driver;
        options.clock = clock;
        return options;
    }

    std::shared_ptr<ProductAnalyticsClient> makeClient(ProductAnalyticsOptions options) {
        auto client = std::make_shared<ProductAnalyticsClient>(transport);
        client->setup(std::move(options));
        return client;
    }

    // Everything sent has been answered and nothing is left to send.
    bool settled() { return testing::settle(*driver, *transport); }

    std::vector<testing::ReceivedRequest> requestsTo(const std::string& path) const {
        std::vector<testing::ReceivedRequest> found;
        for (const auto& request : server.requests())
            if (request.path == path) found.push_back(request);
        return found;
    }

    // Every event delivered so far, in order.
    std::vector<json> deliveredEvents() const {
        std::vector<json> events;
        for (const auto& request : requestsTo("/batch/")) {
            json body = request.json();
            for (const auto& event : body["batch"]) events.push_back(event);
        }
        return events;
    }

    std::vector<std::string> deliveredNames() const {
        std::vector<std::string> names;
        for (const auto& event : deliveredEvents()) names.push_back(event["event"]);
        return names;
    }

    void loadFlags(ProductAnalyticsClient& client, const std::string& body) {
        server.respondWith(200, body);
        CompletionCounter done;
        client.reloadFeatureFlags(done.callback());
        ASSERT_TRUE(settled());
        ASSERT_EQ(done.value(), 1);
    }

    std::shared_ptr<fl::testing::CapturingLog> log;
    LocalCollector server;
    std::shared_ptr<ck::ManualExecutor> driver = std::make_shared<ck::ManualExecutor>("analytics-test");
    std::shared_ptr<ck::TestClock> clock = std::make_shared<ck::TestClock>();
    std::shared_ptr<TelemetryTransport> transport = TelemetryTransport::make({.label = "analytics", .executor = driver});
};

TEST_F(ProductAnalyticsClientTest, FlushSendsQueuedEventsAsOneBatch) {
    auto withHook = options();
    withHook.beforeSend.push_back([](ProductAnalyticsEvent event) {
        event.properties["hooked"] = event.event;
        return event;
    });
    auto client = makeClient(withHook);
    client->registerProperties({{"plan", "pro"}, {"source", "registered"}});
    client->capture("opened", ProductAnalyticsProperties{{"count", 3}, {"source", "event"}, {"tags", json::array({"a", 1})}});
    client->capture("closed");
    client->screen("Settings", ProductAnalyticsProperties{{"tab", "general"}});
    client->flush();

    ASSERT_TRUE(settled());
    auto batches = requestsTo("/batch/");
    ASSERT_EQ(batches.size(), 1u) << "the trailing slash of the host must not double";
    const auto& request = batches.front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.at("content-type"), "application/json");

    json body = request.json();
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(body["api_key"], "token-123");
    const std::regex iso(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)");
    EXPECT_TRUE(std::regex_match(body["sent_at"].get<std::string>(), iso));
    ASSERT_EQ(body["batch"].size(), 3u);

    std::set<std::string> uuids;
    for (const auto& event : body["batch"]) {
        EXPECT_EQ(event["distinct_id"], client->distinctId());
        EXPECT_EQ(event["properties"]["$session_id"], *client->sessionId());
        EXPECT_EQ(event["properties"]["plan"], "pro");
        EXPECT_EQ(event["properties"]["hooked"], event["event"]) << "before-send hooks see every event";
        EXPECT_TRUE(std::regex_match(event["timestamp"].get<std::string>(), iso));
        uuids.insert(event["uuid"].get<std::string>());
    }
    EXPECT_EQ(uuids.size(), 3u);

    const json& opened = body["batch"][0];
    EXPECT_EQ(opened["event"], "opened");
    EXPECT_EQ(opened["properties"]["count"], 3);
    EXPECT_EQ(opened["properties"]["tags"], json::array({"a", 1}));
    EXPECT_EQ(opened["properties"]["source"], "event") << "an event's own property wins over a registered one";
    EXPECT_EQ(body["batch"][1]["event"], "closed");
    EXPECT_EQ(body["batch"][1]["properties"]["source"], "registered");
    const json& screen = body["batch"][2];
    EXPECT_EQ(screen["event"], "$screen");
    EXPECT_EQ(screen["properties"]["$screen_name"], "Settings");
    EXPECT_EQ(screen["properties"]["tab"], "general");
}

TEST_F(ProductAnalyticsClientTest, QueueReachingFlushAtIsSentWithoutAFlushAndSplitIntoBatches) {
    auto small = options();
    small.flushAt = 3;
    small.maxBatchSize = 2;
    auto client = makeClient(small);
    client->capture("one");
    client->capture("two");
    ASSERT_TRUE(settled());
    EXPECT_TRUE(requestsTo("/batch/").empty()) << "below flushAt events wait";

    client->capture("three");
    ASSERT_TRUE(settled());
    auto batches = requestsTo("/batch/");
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].json()["batch"].size(), 2u);
    EXPECT_EQ(deliveredNames(), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(ProductAnalyticsClientTest, FullQueueDropsTheOldestEvents) {
    auto bounded = options();
    bounded.maxQueueSize = 5;
    auto client = makeClient(bounded);
    for (int i = 0; i < 12; ++i) client->capture("event-" + std::to_string(i));
    client->flush();

    ASSERT_TRUE(settled());
    EXPECT_EQ(deliveredNames(), (std::vector<std::string>{"event-7", "event-8", "event-9", "event-10", "event-11"}));
    EXPECT_EQ(log->count(fl::LogLevel::warning, "ProductAnalytics"), 1u)
        << "one warning per overflow, not one per dropped event";
}

TEST_F(ProductAnalyticsClientTest, FailedBatchIsKeptAndSentByTheNextFlush) {
    auto client = makeClient(options());
    server.respondWith(503);
    client->capture("kept");
    client->flush();
    ASSERT_TRUE(settled());
    ASSERT_EQ(requestsTo("/batch/").size(), 1u) << "a failed batch waits for the next flush";

    server.respondWith(200);
    client->capture("later");
    client->flush();
    ASSERT_TRUE(settled());
    ASSERT_EQ(requestsTo("/batch/").size(), 2u);
    json retried = requestsTo("/batch/")[1].json();
    ASSERT_EQ(retried["batch"].size(), 2u);
    EXPECT_EQ(retried["batch"][0]["event"], "kept");
    EXPECT_EQ(retried["batch"][1]["event"], "later");

    server.respondWith(400);
    client->capture("refused");
    client->flush();
    ASSERT_TRUE(settled());
    ASSERT_EQ(requestsTo("/batch/").size(), 3u);
    client->flush();
    clock->advance(1h);
    ASSERT_TRUE(settled());
    EXPECT_EQ(requestsTo("/batch/").size(), 3u) << "a refused batch is not sent again";
    EXPECT_GE(log->count(fl::LogLevel::error, "ProductAnalytics"), 1u);
}

TEST_F(ProductAnalyticsClientTest, IdentifyAndResetChangeWhoLaterEventsBelongTo) {
    auto client = makeClient(options());
    const std::string anonymous = client->distinctId();
    const auto firstSession = client->sessionId();
    ASSERT_TRUE(firstSession);
    client->registerProperties({{"plan", "pro"}});

    client->identify("user-1", {{"email", "a@example.com"}});
    client->capture("after_identify");
    client->reset();
    client->capture("after_reset");
    client->flush();
    ASSERT_TRUE(settled());
    ASSERT_EQ(deliveredEvents().size(), 3u);

    auto events = deliveredEvents();
    EXPECT_EQ(events[0]["event"], "$identify");
    EXPECT_EQ(events[0]["distinct_id"], "user-1");
    EXPECT_EQ(events[0]["properties"]["$anon_distinct_id"], anonymous);
    EXPECT_EQ(events[0]["properties"]["$set"], (json{{"email", "a@example.com"}}));
    EXPECT_EQ(events[1]["distinct_id"], "user-1");
    EXPECT_EQ(events[1]["properties"]["plan"], "pro");

    EXPECT_NE(events[2]["distinct_id"], "user-1");
    EXPECT_NE(events[2]["distinct_id"], anonymous);
    EXPECT_FALSE(events[2]["properties"].contains("plan")) << "reset forgets registered properties";
    EXPECT_NE(client->sessionId(), firstSession);
    EXPECT_EQ(json(client->distinctId()), events[2]["distinct_id"]);
}

TEST_F(ProductAnalyticsClientTest, FlagsWithPayloadsAreFetchedAndParsed) {
    auto client = makeClient(options());
    client->setPersonPropertiesForFlags({{"$os", "Linux"}});
    EXPECT_FALSE(client->featureFlagResults()) << "no list before the first load";
    EXPECT_FALSE(client->featureFlagResult("beta"));

    loadFlags(*client, R"({"featureFlags": {"beta": true, "old": false, "layout": "compact"},
                           "featureFlagPayloads": {"beta": {"b": 2, "a": [1, "x"]}, "layout": "wide", "old": null}})");

    auto requests = requestsTo("/flags/");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    json body = requests[0].json();
    EXPECT_EQ(body["api_key"], "token-123");
    EXPECT_EQ(body["distinct_id"], client->distinctId());
    EXPECT_EQ(body["person_properties"], (json{{"$os", "Linux"}}));

    auto results = client->featureFlagResults();
    ASSERT_TRUE(results);
    std::vector<FeatureFlagResult> expected{
        {"beta", true, std::nullopt, json{{"a", json::array({1, "x"})}, {"b", 2}}},
        {"layout", true, "compact", json("wide")},
        {"old", false, std::nullopt, std::nullopt},
    };
    EXPECT_EQ(*results, expected);
    EXPECT_EQ(client->featureFlagResult("layout"), expected[1]);
    EXPECT_FALSE(client->featureFlagResult("unknown"));
}

TEST_F(ProductAnalyticsClientTest, MalformedFlagAnswersAreRejectedAndTheLastFlagsKept) {
    auto client = makeClient(options());
    loadFlags(*client, R"({"featureFlags": {"beta": true}})");
    const auto loaded = client->featureFlagResults();
    ASSERT_TRUE(loaded);

    struct Case {
        const char* what;
        const char* body;
    };
    const Case cases[] = {
        {"not JSON", "{\"featureFlags\": {"},
        {"not an object", "[true]"},
        {"no featureFlags", "{\"flags\": {}}"},
        {"featureFlags not an object", "{\"featureFlags\": [\"beta\"]}"},
        {"a flag that is a number", "{\"featureFlags\": {\"beta\": false, \"count\": 3}}"},
        {"payloads not an object", "{\"featureFlags\": {\"beta\": false}, \"featureFlagPayloads\": \"x\"}"},
    };
    auto notifications = client->featureFlagsReceived();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t errorsBefore = log->count(fl::LogLevel::error, "ProductAnalytics");
        loadFlags(*client, c.body);
        EXPECT_EQ(client->featureFlagResults(), loaded);
        EXPECT_EQ(log->count(fl::LogLevel::error, "ProductAnalytics"), errorsBefore + 1);
    }

    // A server error is no answer at all: logged, flags kept.
    server.respondWith(500, "{\"featureFlags\": {}}");
    CompletionCounter done;
    client->reloadFeatureFlags(done.callback());
    ASSERT_TRUE(settled());
    EXPECT_EQ(done.value(), 1);
    EXPECT_EQ(client->featureFlagResults(), loaded);

    // None of these was announced as received (a load is announced before its reload completes).
    auto reader = std::make_shared<ck::ManualExecutor>("reader");
    auto next = ck::spawn(reader, notifications.next());
    reader->runUntilIdle();
    EXPECT_FALSE(next.isDone());
    loadFlags(*client, R"({"featureFlags": {}})");
    reader->runUntilIdle();
    ASSERT_TRUE(next.isDone());
    EXPECT_TRUE(next.result().has_value());
    EXPECT_EQ(client->featureFlagResults(), std::vector<FeatureFlagResult>{});
}

TEST_F(ProductAnalyticsClientTest, EachSubscriberIsToldOfEveryLoadAndStreamsEndWithTheClient) {
    auto client = makeClient(options());
    auto first = client->featureFlagsReceived();
    auto second = client->featureFlagsReceived();
    {
        auto dropped = client->featureFlagsReceived();  // a subscriber that went away costs nothing
    }
    loadFlags(*client, R"({"featureFlags": {"a": true}})");
    loadFlags(*client, R"({"featureFlags": {"a": true}})");

    auto readTwo = [](ck::AsyncStream<FeatureFlagsReceived>& stream) -> ck::Task<int> {
        int n = 0;
        for (int i = 0; i < 2; ++i) n += (co_await stream.next()).has_value();
        co_return n;
    };
    EXPECT_EQ(ck::runBlocking(readTwo(first)), 2);
    EXPECT_EQ(ck::runBlocking(readTwo(second)), 2);

    auto waiting = ck::spawn(ck::globalExecutor(), first.next());
    client.reset();
    ASSERT_TRUE(spinUntil([&] { return waiting.isDone(); }));
    EXPECT_FALSE(waiting.result()) << "the stream ends when the client goes away";
}

TEST_F(ProductAnalyticsClientTest, WithoutHostOrBeforeSetupNothingIsSentOrLogged) {
    auto silent = options();
    silent.host.clear();
    silent.preloadFeatureFlags = true;
    silent.captureApplicationLifecycleEvents = true;
    auto client = makeClient(silent);
    auto notSetUp = std::make_shared<ProductAnalyticsClient>();

    runMainJobs();
    for (auto* c : {client.get(), notSetUp.get()}) {
        c->capture("ignored");
        c->screen("Home");
        c->identify("user-1");
        c->flush();
        CompletionCounter done;
        c->reloadFeatureFlags(done.callback());
        EXPECT_TRUE(spinUntil([&] { return done.value() == 1; })) << "a reload still completes";
        EXPECT_FALSE(c->featureFlagResults());
    }
    // The silent client never handed its transport anything; the other has none.
    ASSERT_TRUE(settled());
    EXPECT_EQ(transport->statistics().completed, 0u);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(log->lines().empty());
    EXPECT_TRUE(client->isSetUp());
    EXPECT_FALSE(notSetUp->isSetUp());
    EXPECT_FALSE(notSetUp->sessionId());
}

TEST_F(ProductAnalyticsClientTest, SetupRunsOnceAndRefusesAnEmptyToken) {
    auto noToken = options();
    noToken.projectToken.clear();
    auto client = makeClient(noToken);
    EXPECT_FALSE(client->isSetUp());
    EXPECT_EQ(log->count(fl::LogLevel::error, "ProductAnalytics"), 1u);

    auto lifecycle = options();
    lifecycle.captureApplicationLifecycleEvents = true;
    lifecycle.preloadFeatureFlags = true;
    client->setup(lifecycle);
    auto other = options();
    other.projectToken = "other";
    client->setup(other);
    runMainJobs();
    client->flush();
    ASSERT_TRUE(settled());
    EXPECT_EQ(deliveredNames(), std::vector<std::string>{"Application Opened"});
    EXPECT_EQ(requestsTo("/batch/")[0].json()["api_key"], "token-123") << "a second set-up is ignored";
    EXPECT_EQ(requestsTo("/flags/").size(), 1u) << "flags preloaded";
}

TEST_F(ProductAnalyticsClientTest, TheTimerSendsWhatWaitsAndRetriesAFailedBatch) {
    auto timed = options();
    timed.flushInterval = 30s;
    auto client = makeClient(timed);
    client->capture("waiting");
    clock->advance(29s);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(requestsTo("/batch/").empty()) << "the interval has not passed";
    clock->advance(1s);
    ASSERT_TRUE(settled());
    EXPECT_EQ(deliveredNames(), std::vector<std::string>{"waiting"});

    // A failed batch waits for the next tick.
    server.respondWith(503);
    client->capture("failing");
    clock->advance(30s);
    ASSERT_TRUE(settled());
    ASSERT_EQ(requestsTo("/batch/").size(), 2u);
    server.respondWith(200);
    clock->advance(29s);
    ASSERT_TRUE(settled());
    ASSERT_EQ(requestsTo("/batch/").size(), 2u);
    clock->advance(1s);
    ASSERT_TRUE(settled());
    EXPECT_EQ(deliveredNames(), (std::vector<std::string>{"waiting", "failing", "failing"}));
}

}  // namespace
}  // namespace lumora::platform
