#include "LMErrorTrackingAdapter/ErrorTrackingBootstrap.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "Foundation/Base64.h"
#include "LMErrorTrackingAdapter/ErrorTrackingConfigurationError.h"
#include "LMErrorTrackingAdapter/ErrorTrackingProcessBootstrap.h"
#include "LMErrorTrackingAdapter/tests/ErrorTrackingTestSupport.h"

namespace lumora::lmerrortrackingadapter {
namespace {

using analytics::AnalyticsEnvironment;
using platform::ErrorReportingClient;
using Tags = std::vector<std::pair<std::string, std::string>>;
using Kind = ErrorTrackingConfigurationError::Kind;

class ErrorTrackingBootstrapTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_CACHE_HOME", "/var/cache-test", 1); }
    void TearDown() override { unsetenv("XDG_CACHE_HOME"); }
};

TEST_F(ErrorTrackingBootstrapTest, LocalEnvironmentTracesAndProfilesEverything) {
    struct Case {
        AnalyticsEnvironment environment;
        ErrorTrackingSampling sampling;
        float traces;
        float profiles;
    };
    const Case cases[] = {
        {AnalyticsEnvironment::local, {0.1, 0.2, 0.0, 1.0}, 1.0f, 1.0f},
        {AnalyticsEnvironment::development, {0.1, 0.1, 0.0, 1.0}, 0.1f, 0.1f},
        {AnalyticsEnvironment::production, {0.3, 0.7, 0.0, 1.0}, 0.3f, 0.7f},
    };
    for (const auto& c : cases) {
        auto configuration = testing::sampleConfiguration();
        configuration.environment = c.environment;
        configuration.sampling = c.sampling;
        ErrorTrackingBootstrap::start(configuration);
        auto client = ErrorReportingClient::current();
        ASSERT_TRUE(client->options().tracesSampleRate);
        EXPECT_EQ(*client->options().tracesSampleRate, static_cast<double>(c.traces));
        EXPECT_EQ(client->profilingOptions().sessionSampleRate, c.profiles);
        EXPECT_EQ(client->profilingOptions().lifecycle, platform::ErrorReportingProfileLifecycle::trace);
        EXPECT_EQ(client->options().environment, analytics::rawText(c.environment));
    }
}

TEST_F(ErrorTrackingBootstrapTest, StartsTheClientWithTheConfiguredOptions) {
    auto configuration = testing::sampleConfiguration();
    ErrorTrackingBootstrap::start(configuration);
    auto client = ErrorReportingClient::current();
    const auto& options = client->options();
    EXPECT_TRUE(client->isEnabled());
    EXPECT_EQ(options.dsn, configuration.dsn);
    EXPECT_EQ(options.releaseName, "com.fernhollow.lumora@2.4.0+2400");
    EXPECT_FALSE(options.cacheDirectoryPath);
    EXPECT_EQ(options.diagnosticLevel, platform::ErrorReportingLevel::warning);
    EXPECT_EQ(options.sampleRate, 1.0);
    EXPECT_TRUE(options.enableAutoPerformanceTracing);
    EXPECT_TRUE(options.enableCaptureFailedRequests);
    EXPECT_TRUE(options.enableNetworkBreadcrumbs);
    EXPECT_FALSE(options.enableLogs);
    EXPECT_TRUE(options.enableUncaughtExceptionReporting);
    // diagnostics {true, false, true, false, true}: hang, non-blocking hangs, MetricKit, file I/O, swizzling
    EXPECT_TRUE(options.enableAppHangTracking);
    EXPECT_TRUE(options.enableMetricKit);
    EXPECT_FALSE(options.enableFileIOTracing);
    EXPECT_TRUE(options.enableDataSwizzling);
    EXPECT_EQ(client->scope().tags, (Tags{{"app.version", "2.4.0"},
                                          {"app.build", "2400"},
                                          {"platform", "Linux"},
                                          {"os.name", "Debian GNU/Linux"},
                                          {"locale", "de"},
                                          {"distribution_channel", "direct"}}));
}

TEST_F(ErrorTrackingBootstrapTest, ProcessNameAddsCacheFolderAndTagWhileUnsetFieldsAddNothing) {
    auto configuration = testing::sampleConfiguration();
    configuration.releaseName.reset();
    configuration.distributionChannel.reset();
    configuration.environment = AnalyticsEnvironment::production;
    ErrorTrackingBootstrap::start(configuration, "SceneRunner");
    auto client = ErrorReportingClient::current();
    EXPECT_EQ(client->options().releaseName, platform::ErrorReportingOptions{}.releaseName);
    EXPECT_EQ(client->options().cacheDirectoryPath, "/var/cache-test/lumora/error-reporting/SceneRunner/production");
    EXPECT_EQ(client->scope().tags, (Tags{{"process", "SceneRunner"},
                                          {"app.version", "2.4.0"},
                                          {"app.build", "2400"},
                                          {"platform", "Linux"},
                                          {"os.name", "Debian GNU/Linux"},
                                          {"locale", "de"}}));
}

TEST_F(ErrorTrackingBootstrapTest, ChildEnvironmentHoldsOnlyTheBase64OfTheJSON) {
    auto configuration = testing::sampleConfiguration();
    auto environment = ErrorTrackingProcessBootstrap::childProcessEnvironment(configuration);
    ASSERT_EQ(environment.size(), 1u);
    const std::string& value = environment.at("LUMORA_ERROR_TRACKING_CONFIGURATION");
    EXPECT_EQ(value.size() % 4, 0u);
    EXPECT_EQ(value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(value, platform::encodeBase64(encodeConfigurationJSON(configuration)));

    configuration.sampling.profilesSampleRate = std::numeric_limits<double>::infinity();
    EXPECT_THROW(ErrorTrackingProcessBootstrap::childProcessEnvironment(configuration), ErrorTrackingConfigurationError);
}

TEST_F(ErrorTrackingBootstrapTest, ChildStartsFromTheHandOver) {
    auto configuration = testing::sampleConfiguration();
    auto environment = ErrorTrackingProcessBootstrap::childProcessEnvironment(configuration);
    environment["PATH"] = "/usr/bin";
    ErrorTrackingProcessBootstrap::start("SceneRunner", environment);
    auto client = ErrorReportingClient::current();
    EXPECT_EQ(client->options().dsn, configuration.dsn);
    EXPECT_EQ(client->scope().tag("process"), "SceneRunner");
    EXPECT_EQ(client->options().cacheDirectoryPath, "/var/cache-test/lumora/error-reporting/SceneRunner/development");
}

TEST_F(ErrorTrackingBootstrapTest, ChildWithoutTheVariableStartsNothing) {
    auto before = ErrorReportingClient::current();
    EXPECT_NO_THROW(ErrorTrackingProcessBootstrap::start("SceneRunner", {}));
    EXPECT_NO_THROW(ErrorTrackingProcessBootstrap::start("SceneRunner", {{"HOME", "/home/u"}}));
    EXPECT_EQ(ErrorReportingClient::current(), before);
}

TEST_F(ErrorTrackingBootstrapTest, ChildRejectsCorruptHandOverAndStaysWithoutClient) {
    auto before = ErrorReportingClient::current();
    std::string good = ErrorTrackingProcessBootstrap::childProcessEnvironment(testing::sampleConfiguration())
                           .at("LUMORA_ERROR_TRACKING_CONFIGURATION");
    // Base64 itself is tested in Foundation; these are its failures as a child sees them.
    for (const std::string& text : std::vector<std::string>{good + "\n", good.substr(1), "Zm9v-A==", "Zm=v", "====", "Zg==Zg==",
                                                            "Zg", "Zg=", "Z===", "Zm9v====", "Zg=a", "Zm9_", " Zm9v"}) {
        try {
            ErrorTrackingProcessBootstrap::start("SceneRunner", {{"LUMORA_ERROR_TRACKING_CONFIGURATION", text}});
            ADD_FAILURE() << "started from " << text;
        } catch (const ErrorTrackingConfigurationError& error) {
            EXPECT_EQ(error.kind(), Kind::coderReadCorrupt) << text;
        }
    }

    auto json = nlohmann::json::parse(encodeConfigurationJSON(testing::sampleConfiguration()));
    json["sampling"].erase("replaysOnErrorSampleRate");
    std::string broken = platform::encodeBase64(json.dump());
    try {
        ErrorTrackingProcessBootstrap::start("SceneRunner", {{"LUMORA_ERROR_TRACKING_CONFIGURATION", broken}});
        ADD_FAILURE() << "started without replaysOnErrorSampleRate";
    } catch (const ErrorTrackingConfigurationError& error) {
        EXPECT_EQ(error.kind(), Kind::keyNotFound);
    }
    EXPECT_EQ(ErrorReportingClient::current(), before);
}

}  // namespace
}  // namespace lumora::lmerrortrackingadapter
