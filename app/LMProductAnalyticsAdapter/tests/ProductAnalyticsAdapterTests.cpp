#include "LMProductAnalyticsAdapter/ProductAnalyticsAdapter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>

#include "Analytics/PermissionResult.h"
#include "LMProductAnalyticsAdapter/ProductAnalyticsBootstrap.h"
#include "LMProductAnalyticsAdapter/tests/AdapterTestSupport.h"

namespace lumora::lmproductanalyticsadapter {
namespace {

using analytics::AnalyticsEvent;
using analytics::AnalyticsProperties;
using analytics::AnalyticsScreen;
using nlohmann::json;
using platform::ProductAnalyticsClient;
using platform::testing::spinUntil;
using testing::AnalyticsServer;
using testing::fullConfiguration;

std::set<std::string> keysOf(const json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.insert(key);
    return keys;
}

const std::set<std::string> standingKeys{"$locale",    "app_language", "$app_version", "$app_build",
                                         "platform",   "distribution_channel", "$session_id"};

class ProductAnalyticsAdapterTest : public ::testing::Test {
protected:
    void configure(const ProductAnalyticsConfiguration& configuration) {
        ProductAnalyticsBootstrap::configure(configuration, client);
        testing::runMainJobs();  // the launch ends
    }

    AnalyticsServer server;
    std::shared_ptr<ProductAnalyticsClient> client = std::make_shared<ProductAnalyticsClient>();
};

TEST_F(ProductAnalyticsAdapterTest, EveryEventCarriesTheStandingPropertiesAlsoAfterAReset) {
    // Left behind by an earlier release.
    client->registerProperties({{"app_version", "1.0"}, {"environment", "production"}});
    const auto configuration = fullConfiguration(server.host());
    configure(configuration);
    ProductAnalyticsAdapter adapter(configuration, client);

    adapter.track(AnalyticsEvent("before_reset"));
    adapter.reset();
    adapter.track(AnalyticsEvent("after_reset"));
    server.flushUntil(*client, "after_reset");

    const json expected = {{"$locale", "de"},      {"app_language", "en"}, {"$app_version", "2.4.0"},
                           {"$app_build", "2400"}, {"platform", "Linux"},  {"distribution_channel", "direct"}};
    for (const char* name : {"Application Opened", "before_reset", "after_reset"}) {
        SCOPED_TRACE(name);
        json event = server.event(name);
        ASSERT_FALSE(event.is_null());
        json properties = event["properties"];
        for (const auto& [key, value] : expected.items()) EXPECT_EQ(properties[key], value) << key;
        EXPECT_FALSE(properties.contains("app_version"));
        EXPECT_FALSE(properties.contains("environment"));
    }
    EXPECT_NE(server.event("after_reset")["distinct_id"], server.event("before_reset")["distinct_id"]);
}

TEST_F(ProductAnalyticsAdapterTest, TheConfiguredLanguageCodeReplacesAnEventsOwnLocale) {
    const auto configuration = fullConfiguration(server.host());
    configure(configuration);
    ProductAnalyticsAdapter adapter(configuration, client);

    adapter.track(AnalyticsEvent("language_test", AnalyticsProperties{{"$locale", "fr"}, {"other", "kept"}}));
    adapter.set("$locale", "es");
    adapter.trackScreen(AnalyticsScreen{"settings"}, AnalyticsProperties{{"$locale", "it"}});
    adapter.track(AnalyticsEvent("after_set"));
    server.flushUntil(*client, "after_set");

    EXPECT_EQ(server.event("language_test")["properties"]["$locale"], "de");
    EXPECT_EQ(server.event("language_test")["properties"]["other"], "kept");
    EXPECT_EQ(server.event("$screen")["properties"]["$locale"], "de");
    EXPECT_EQ(server.event("after_set")["properties"]["$locale"], "de");
}

TEST_F(ProductAnalyticsAdapterTest, AbsentConfigurationValuesAreLeftOutOfEverySet) {
    struct Case {
        const char* what;
        bool present;
    };
    for (const Case& c : {Case{"all present", true}, Case{"optionals absent", false}}) {
        SCOPED_TRACE(c.what);
        AnalyticsServer localServer;
        auto localClient = std::make_shared<ProductAnalyticsClient>();
        auto configuration = fullConfiguration(localServer.host());
        if (!c.present) {
            configuration.idfv.reset();
            configuration.deviceModel.reset();
            configuration.distributionChannel.reset();
        }
        ProductAnalyticsBootstrap::configure(configuration, localClient);
        ProductAnalyticsAdapter adapter(configuration, localClient);

        adapter.identify("user-42");
        adapter.track(AnalyticsEvent("probe"));
        localServer.flushUntil(*localClient, "probe");
        auto reloaded = std::make_shared<std::atomic<bool>>(false);
        localClient->reloadFeatureFlags([reloaded] { reloaded->store(true); });
        ASSERT_TRUE(spinUntil([&] { return reloaded->load(); }));

        json identify = localServer.event("$identify");
        ASSERT_FALSE(identify.is_null());
        EXPECT_EQ(identify["distinct_id"], "user-42");
        json user = identify["properties"]["$set"];
        json probe = localServer.event("probe")["properties"];
        json person = localServer.requestsTo("/flags/").at(0).json()["person_properties"];
        if (c.present) {
            EXPECT_EQ(user, (json{{"$locale", "de"}, {"app_language", "en"}, {"idfv", *configuration.idfv}}));
            EXPECT_EQ(person, (json{{"$locale", "de"}, {"$os", "Debian GNU/Linux"}, {"$device_model", "ThinkPad"}}));
            EXPECT_EQ(probe["distribution_channel"], "direct");
        } else {
            EXPECT_EQ(user, (json{{"$locale", "de"}, {"app_language", "en"}}));
            EXPECT_EQ(person, (json{{"$locale", "de"}, {"$os", "Debian GNU/Linux"}}));
            EXPECT_FALSE(probe.contains("distribution_channel"));
        }
        for (const json* properties : {&user, &person, &probe})
            for (const auto& [key, value] : properties->items()) EXPECT_FALSE(value.is_null()) << key;
    }
}

TEST_F(ProductAnalyticsAdapterTest, ScreensAndEventsWithoutPropertiesCarryOnlyTheStandingOnes) {
    const auto configuration = fullConfiguration(server.host());
    configure(configuration);
    ProductAnalyticsAdapter adapter(configuration, client);

    adapter.trackScreen(AnalyticsScreen{"home"}, std::nullopt);
    adapter.track(AnalyticsEvent("bare"));
    adapter.track(AnalyticsEvent("empty", AnalyticsProperties{}));
    server.flushUntil(*client, "empty");

    std::set<std::string> screenKeys = standingKeys;
    screenKeys.insert("$screen_name");
    json screen = server.event("$screen");
    EXPECT_EQ(keysOf(screen["properties"]), screenKeys);
    EXPECT_EQ(screen["properties"]["$screen_name"], "home");
    EXPECT_EQ(keysOf(server.event("bare")["properties"]), standingKeys);
    EXPECT_EQ(keysOf(server.event("empty")["properties"]), standingKeys);
}

TEST_F(ProductAnalyticsAdapterTest, ValuesArriveInTheirPlainFormAndUnsendableNumbersAreLeftOut) {
    const auto configuration = fullConfiguration(server.host());
    configure(configuration);
    ProductAnalyticsAdapter adapter(configuration, client);
    const double nan = std::numeric_limits<double>::quiet_NaN();

    adapter.set("theme", "dark");
    adapter.set("ratio", nan);
    adapter.track(AnalyticsEvent(
        "values", AnalyticsProperties{{"permission", analytics::PermissionResult::denied},
                                      {"ids", std::set<std::int64_t>{3, 1}},
                                      {"nested", analytics::AnalyticsMap{{"n", 1.5}, {"bad", nan}}},
                                      {"list", analytics::AnalyticsList{"a", std::numeric_limits<double>::infinity(), true}},
                                      {"missing", nan}}));
    adapter.trackScreen(AnalyticsScreen{"detail"}, AnalyticsProperties{{"count", 2}, {"nan", nan}});
    server.flushUntil(*client, "$screen");

    json values = server.event("values")["properties"];
    EXPECT_EQ(values["permission"], "denied");
    EXPECT_EQ(values["ids"], json::array({1, 3}));
    EXPECT_EQ(values["nested"], (json{{"n", 1.5}}));
    EXPECT_EQ(values["list"], json::array({"a", true}));
    EXPECT_FALSE(values.contains("missing"));
    EXPECT_EQ(values["theme"], "dark") << "a set property accompanies later events";
    EXPECT_FALSE(values.contains("ratio"));
    json screen = server.event("$screen")["properties"];
    EXPECT_EQ(screen["count"], 2);
    EXPECT_FALSE(screen.contains("nan"));
}

TEST_F(ProductAnalyticsAdapterTest, SessionIdentifierIsTheClientsAndAbsentBeforeSetUp) {
    const auto configuration = fullConfiguration(server.host());
    ProductAnalyticsAdapter adapter(configuration, client);
    EXPECT_FALSE(adapter.sessionId());
    configure(configuration);
    ASSERT_TRUE(adapter.sessionId());
    EXPECT_EQ(adapter.sessionId(), client->sessionId());
}

TEST_F(ProductAnalyticsAdapterTest, AnEmptyProjectTokenLeavesTheClientUntouched) {
    auto configuration = fullConfiguration(server.host());
    configuration.projectToken.clear();
    configure(configuration);
    EXPECT_FALSE(client->isSetUp());
    // A development build has no token: one info line, no error.
    EXPECT_EQ(server.log->count(fernhollowlogger::LogLevel::error), 0u);
    EXPECT_EQ(server.log->count(fernhollowlogger::LogLevel::info, "ProductAnalytics"), 1u);

    // Nothing was registered on the way: a later set-up starts clean.
    platform::ProductAnalyticsOptions options;
    options.projectToken = "other";
    options.host = server.host();
    options.preloadFeatureFlags = false;
    client->setup(options);
    client->capture("probe");
    json probe = server.flushUntil(*client, "probe");
    EXPECT_EQ(keysOf(probe["properties"]), std::set<std::string>{"$session_id"});
}

}  // namespace
}  // namespace lumora::lmproductanalyticsadapter
