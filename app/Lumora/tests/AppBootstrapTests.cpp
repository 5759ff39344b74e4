/*
 * Checks how the build's configuration, the system's locale and remote values turn into the
 * settings for product analytics and error tracking, and how the release name and the main menu
 * titles are made. The analytics configuration is built first and then passed to the error
 * tracking one. The fixture resets the process-wide remote configuration around each of its tests;
 * the release and menu tests need no such setup.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "Core/Config/InfoPlist.h"
#include "Lumora/AppBootstrap.h"
#include "Lumora/MainMenuLocalizer.h"
#include "RemoteConfig/RemoteConfig.h"
#include "RemoteConfig/tests/RemoteConfigTestSupport.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::app {
namespace {

// The channel and the build kind vary; the rest is fixed so that the expected strings, such as
// "1.4.0" and "812", can be written out in the tests.
core::AppConfig config(core::MacOSDistributionChannel channel, bool dev) {
    core::AppConfig made;
    made.buildVersion = "1.4.0";
    made.buildNumber = "812";
    made.isDevBuild = dev;
    made.errorTrackingDSN = "https://key@errors.example/7";
    made.productAnalyticsToken = "token";
    made.productAnalyticsHost = "https://analytics.example";
    made.macOSDistributionChannel = channel;
    return made;
}

// The two language values differ on purpose: analytics must report "en-GB" and error tracking
// "en", so a mix-up between them shows.
core::SystemInfo system() {
    core::SystemInfo made;
    made.locale.languageCode = "en";
    made.locale.appLanguage = "en-GB";
    return made;
}

class AppBootstrapTest : public ::testing::Test {
protected:
    AppBootstrapTest() {
        concurrencykit::setMainExecutor(main);
        // The remote configuration is shared by the whole process, so what an earlier test left is
        // dropped before this test's source and in-memory defaults go in. Both main and remote
        // exist by now, since members are initialised before the constructor body.
        remoteconfig::RemoteConfig::resetForTesting();
        remoteconfig::RemoteConfig::configure(remote, platform::makeInMemoryUserDefaults());
    }
    ~AppBootstrapTest() override {
        // Work still queued on the main executor runs while the remote configuration is in place,
        // and the reset comes after it.
        main->runUntilIdle();
        remoteconfig::RemoteConfig::resetForTesting();
    }

    std::shared_ptr<concurrencykit::ManualExecutor> main = std::make_shared<concurrencykit::ManualExecutor>("main");
    std::shared_ptr<remoteconfig::testsupport::TestRemoteSource> remote =
        std::make_shared<remoteconfig::testsupport::TestRemoteSource>();
};

TEST_F(AppBootstrapTest, TheChannelAndTheBuildKindReachBothServicesAlike) {
    struct Case {
        core::MacOSDistributionChannel channel;
        bool dev;
        std::string reported;
        analytics::AnalyticsEnvironment environment;
    };
    // The environment follows the build kind and not the channel: direct gives development with
    // the dev flag and production without it. The App Store channel is reported in lower case, as
    // "appstore".
    const std::vector<Case> cases = {
        {core::MacOSDistributionChannel::direct, true, "direct", analytics::AnalyticsEnvironment::development},
        {core::MacOSDistributionChannel::appStore, false, "appstore", analytics::AnalyticsEnvironment::production},
        {core::MacOSDistributionChannel::direct, false, "direct", analytics::AnalyticsEnvironment::production},
    };
    for (const Case& c : cases) {
        // Two cases report "direct", so the suffix tells them apart when a check fails.
        SCOPED_TRACE(c.reported + (c.dev ? " dev" : ""));
        const auto built = config(c.channel, c.dev);
        const auto analytics = AppBootstrap::productAnalyticsConfiguration(built, system());
        EXPECT_EQ(analytics.distributionChannel, c.reported);
        EXPECT_EQ(analytics.projectToken, "token");
        EXPECT_EQ(analytics.appVersion, "1.4.0");
        EXPECT_EQ(analytics.appBuild, "812");
        EXPECT_EQ(analytics.platform, "macos");
        EXPECT_EQ(analytics.appLanguage, "en-GB");
        // system() fills in just the locale, and values it does not set stay absent instead of
        // becoming empty strings.
        EXPECT_EQ(analytics.idfv, std::nullopt);
        EXPECT_EQ(analytics.deviceModel, std::nullopt);
        const auto errors = AppBootstrap::errorTrackingConfiguration(built, analytics, "lumora@1.4.0+812");
        EXPECT_EQ(errors.distributionChannel, c.reported);
        EXPECT_EQ(errors.environment, c.environment);
        EXPECT_EQ(errors.dsn, built.errorTrackingDSN);
        EXPECT_EQ(errors.releaseName, "lumora@1.4.0+812");
        EXPECT_EQ(errors.languageCode, "en");
    }
}

TEST_F(AppBootstrapTest, WithoutRemoteValuesTheDefaultsAreUsedAndARemoteValueWins) {
    const auto built = config(core::MacOSDistributionChannel::direct, false);
    const auto analytics = AppBootstrap::productAnalyticsConfiguration(built, system());
    // The source holds no value yet, so sampling and diagnostics must both equal their defaults.
    auto errors = AppBootstrap::errorTrackingConfiguration(built, analytics, "r");
    EXPECT_EQ(errors.sampling, lmerrortrackingadapter::ErrorTrackingSampling::defaultValue());
    EXPECT_EQ(errors.diagnostics, lmerrortrackingadapter::ErrorTrackingDiagnostics::defaultValue());

    const std::string payload = R"({"tracesSampleRate":0.5,"profilesSampleRate":0.25,"replaysSessionSampleRate":0,"replaysOnErrorSampleRate":1})";
    remote->set("error-tracking-config",
                remoteconfig::RawConfigValue{true, std::nullopt, remoteconfig::PayloadBytes(payload.begin(), payload.end())});
    // Built again from the same inputs: the difference comes from the remote value alone, which
    // shows that it is looked up on each call and not kept from the first.
    errors = AppBootstrap::errorTrackingConfiguration(built, analytics, "r");
    // 0.5 and 0.25 have exact binary forms, so comparing for equality holds without a tolerance.
    EXPECT_EQ(errors.sampling.tracesSampleRate, 0.5);
    EXPECT_EQ(errors.sampling.profilesSampleRate, 0.25);
}

TEST(AppBootstrapRelease, TheReleaseIsTheBundleIdentifierOrLumoraWithVersionAndBuild) {
    const auto built = config(core::MacOSDistributionChannel::direct, false);
    EXPECT_EQ(AppBootstrap::releaseName(std::string("lumora"), built), "lumora@1.4.0+812");
    EXPECT_EQ(AppBootstrap::releaseName(std::nullopt, built), "Lumora@1.4.0+812");
    // An empty identifier is treated like an absent one, otherwise the release would begin with
    // "@".
    EXPECT_EQ(AppBootstrap::releaseName(std::string(), built), "Lumora@1.4.0+812");
    // The build's own configuration names the desktop file's id and the app's name.
    EXPECT_EQ(core::InfoPlist::main().string("CFBundleIdentifier"), "lumora");
    EXPECT_EQ(core::InfoPlist::main().string("CFBundleName"), "Lumora");
}

TEST(MainMenuLocalizerTitles, EachTableSelectorHasItsTitleAndTwoTakeTheAppName) {
    struct Case {
        std::string selector;
        std::optional<std::string> title;
    };
    // A selector outside the table, the empty one included, gives no title at all, which a caller
    // can tell from an empty title.
    const std::vector<Case> cases = {
        {"terminate:", "Quit Lumora"},       {"hide:", "Hide Lumora"},   {"hideOtherApplications:", "Hide Others"},
        {"unhideAllApplications:", "Show All"}, {"undo:", "Undo"},       {"redo:", "Redo"},
        {"cut:", "Cut"},                      {"copy:", "Copy"},         {"paste:", "Paste"},
        {"delete:", "Delete"},                {"selectAll:", "Select All"}, {"performMiniaturize:", "Minimize"},
        {"arrangeInFront:", "Bring All to Front"}, {"showSettingsWindow:", std::nullopt}, {"", std::nullopt},
    };
    // The app name is passed every time, though it shows up just in the titles for quitting and
    // hiding.
    for (const Case& c : cases) EXPECT_EQ(MainMenuLocalizer::title(c.selector, "Lumora"), c.title) << c.selector;
}

}  // namespace
}  // namespace lumora::app
