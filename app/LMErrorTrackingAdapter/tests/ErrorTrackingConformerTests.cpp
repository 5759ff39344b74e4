#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/LoggerSystem.h"
#include "LMErrorTrackingAdapter/ErrorTrackingAnalyticsProvider.h"
#include "LMErrorTrackingAdapter/ErrorTrackingLogProvider.h"
#include "LMErrorTrackingAdapter/ErrorTrackingReporter.h"
#include "LMErrorTrackingAdapter/tests/ErrorTrackingTestSupport.h"

namespace lumora::lmerrortrackingadapter {
namespace {

using fernhollowlogger::LogLevel;
using platform::ErrorReportingBreadcrumb;
using platform::ErrorReportingClient;
using platform::ErrorReportingLevel;
using testing::LocalCollector;
using testing::received;
using testing::spinUntil;

class ErrorTrackingConformerTest : public ::testing::Test {
protected:
    LocalCollector server;
    std::shared_ptr<ErrorReportingClient> client = testing::startLocalClient(server);
};

TEST_F(ErrorTrackingConformerTest, LogMessagesBecomeBreadcrumbs) {
    struct Case {
        LogLevel level;
        ErrorReportingLevel crumbLevel;
        const char* type;
    };
    const Case cases[] = {
        {LogLevel::critical, ErrorReportingLevel::fatal, "error"},
        {LogLevel::error, ErrorReportingLevel::error, "error"},
        {LogLevel::warning, ErrorReportingLevel::warning, "error"},
        {LogLevel::info, ErrorReportingLevel::info, "default"},
        {LogLevel::debug, ErrorReportingLevel::debug, "debug"},
        {LogLevel::trace, ErrorReportingLevel::debug, "debug"},
    };
    ErrorTrackingLogProvider provider;
    for (const auto& c : cases) {
        provider.log(c.level, "Audio", "device lost");
        auto crumbs = client->scope().breadcrumbs;
        ASSERT_FALSE(crumbs.empty());
        const ErrorReportingBreadcrumb& crumb = crumbs.back();
        EXPECT_EQ(crumb.level, c.crumbLevel) << static_cast<int>(c.level);
        EXPECT_EQ(crumb.type, c.type) << static_cast<int>(c.level);
        EXPECT_EQ(crumb.category, "Audio");
        EXPECT_EQ(crumb.message, "device lost");
    }
    std::size_t count = client->scope().breadcrumbs.size();
    provider.log(LogLevel::off, "Audio", "never");
    EXPECT_EQ(client->scope().breadcrumbs.size(), count);
}

TEST_F(ErrorTrackingConformerTest, LoggingThroughTheHubReachesTheClient) {
    fernhollowlogger::LoggerSystem::bootstrap({std::make_shared<ErrorTrackingLogProvider>()});
    fernhollowlogger::Logger("Login").warning([] { return std::string("token refresh failed"); });
    fernhollowlogger::LoggerSystem::flush();
    auto crumbs = client->scope().breadcrumbs;
    ASSERT_EQ(crumbs.size(), 1u);
    EXPECT_EQ(crumbs[0].category, "Login");
    EXPECT_EQ(crumbs[0].message, "token refresh failed");
    EXPECT_EQ(crumbs[0].level, ErrorReportingLevel::warning);
}

TEST_F(ErrorTrackingConformerTest, ReporterCapturesErrorsMessagesAndWarnings) {
    ErrorTrackingReporter reporter;
    reporter.report(std::invalid_argument("bad model bundle"));
    reporter.report(std::string("same text"));
    reporter.reportWarning("same text");
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 3; }));
    // Reports may arrive in either order; each level occurs once.
    std::map<std::string, nlohmann::json> byLevel;
    for (auto& event : received(server, "event")) byLevel[event["level"]] = event;
    ASSERT_EQ(byLevel.size(), 3u);
    EXPECT_EQ(byLevel["error"]["exception"]["type"], "std::invalid_argument");
    EXPECT_EQ(byLevel["error"]["exception"]["value"], "bad model bundle");
    EXPECT_EQ(byLevel["info"]["message"], "same text");
    EXPECT_EQ(byLevel["warning"]["message"], "same text");
}

TEST_F(ErrorTrackingConformerTest, AnalyticsProviderOnlyKeepsTheUser) {
    ErrorTrackingAnalyticsProvider provider;
    EXPECT_FALSE(provider.sessionId());
    provider.identify("user-42");
    ASSERT_TRUE(client->scope().user);
    EXPECT_EQ(client->scope().user->userId, "user-42");

    auto before = client->scope();
    provider.track(analytics::AnalyticsEvent("sign_out", analytics::AnalyticsProperties{{"source", "settings"}}));
    provider.set("plan", "pro");
    provider.trackScreen(analytics::AnalyticsScreen{"settings"}, std::nullopt);
    provider.flush();
    EXPECT_EQ(client->scope(), before);

    provider.reset();
    EXPECT_FALSE(client->scope().user);
    EXPECT_TRUE(testing::settle(client));
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace lumora::lmerrortrackingadapter
