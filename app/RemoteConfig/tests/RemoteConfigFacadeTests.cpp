/*
 * Tests RemoteConfig as the one process-wide entry point to the store. configure() installs a
 * store over a remote source and the user defaults, and reads, updates, refreshes and overrides
 * then go through it; before that, using them stops the process. The first configuration stays
 * until resetForTesting(), so the fixture resets on both sides of each test, and a reset followed
 * by configure() with the same defaults plays the part of a restart.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ConcurrencyKit/TaskHandle.h"
#include "RemoteConfig/FeatureConfig.h"
#include "RemoteConfig/FeatureConfigKeys.h"
#include "RemoteConfig/FeatureFlag.h"
#include "RemoteConfig/ObservableRemoteConfig.h"
#include "RemoteConfig/RemoteConfig.h"
#include "RemoteConfigTestSupport.h"
#include "UserDefaults/UserDefaults.h"

using namespace lumora::remoteconfig;
using namespace lumora::concurrencykit;
using testsupport::eventually;
using testsupport::raw;

namespace {

struct FacadeFixture : ::testing::Test {
    std::shared_ptr<lumora::platform::UserDefaults> defaults = lumora::platform::makeInMemoryUserDefaults();
    std::shared_ptr<testsupport::TestRemoteSource> remote = std::make_shared<testsupport::TestRemoteSource>();

    // A configuration left by an earlier test would win over the one this test installs.
    FacadeFixture() { RemoteConfig::resetForTesting(); }
    ~FacadeFixture() override { RemoteConfig::resetForTesting(); }
};

using FacadeDeathTest = FacadeFixture;

}  // namespace

TEST_F(FacadeDeathTest, EveryOperationButConfigureStopsTheProcessWhileUnconfigured) {
    // This style runs the test program anew for each death check instead of continuing in a plain
    // fork, which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Making the members resolves nothing, so it is allowed.
    FeatureConfig<std::optional<std::int64_t>> turns(RemoteConfig::storeReviewAfterCharacterTurns);
    FeatureFlag share(RemoteConfig::settingsShare);
    auto holder = ObservableRemoteConfig<EmptyValue>::make(RemoteConfig::settingsReview);

    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"value", [] { (void)RemoteConfig::value(RemoteConfig::settingsShare); }},
        {"updates", [] { (void)RemoteConfig::updates(RemoteConfig::settingsShare); }},
        {"changes", [] { (void)RemoteConfig::changes(); }},
        {"refresh", [] { (void)RemoteConfig::refresh(); }},
        {"resetOverrides", [] { RemoteConfig::resetOverrides(); }},
        {"remote", [] { (void)RemoteConfig::remote(); }},
        {"overrides", [] { (void)RemoteConfig::overrides(); }},
        {"FeatureConfig.value", [&] { (void)turns.value(); }},
        {"FeatureFlag.isEnabled", [&] { (void)share.isEnabled(); }},
        {"ObservableRemoteConfig.value", [&] { (void)holder->isEnabled(); }},
    };
    // Each operation dies in a child process, so this process lives on, still unconfigured, for
    // the next one. The pattern is matched against what the child writes to its error output.
    for (const auto& [label, operation] : operations) {
        SCOPED_TRACE(label);
        EXPECT_DEATH(operation(), "RemoteConfig: used before RemoteConfig::configure");
    }
}

TEST_F(FacadeFixture, TheFirstConfigurationStaysInstalled) {
    RemoteConfig::configure(remote, defaults);
    remote->set("settings-share", raw(false, "first"));

    auto other = std::make_shared<testsupport::TestRemoteSource>();
    other->set("settings-share", raw(true, "second"));
    // Ignored: had it replaced the first, the reads below would give the variant "second" and an
    // enabled flag.
    RemoteConfig::configure(other, defaults);

    EXPECT_EQ(RemoteConfig::remote(), remote);
    EXPECT_EQ(RemoteConfig::value(RemoteConfig::settingsShare).variant, "first");
    EXPECT_FALSE(FeatureFlag(RemoteConfig::settingsShare).isEnabled());
}

TEST_F(FacadeFixture, OverridesPersistUnderTheirUserDefaultsKeyAcrossConfigurations) {
    RemoteConfig::configure(remote, defaults);
    RemoteConfig::overrides()->setOverride(raw(true, std::nullopt, "11"), "store-review-after-character-turns");
    // Checks the literal key, since overrides stored by an earlier run are found only under the
    // same name.
    ASSERT_TRUE(defaults->object("remoteConfig.overrides"));

    RemoteConfig::resetForTesting();  // as after a restart
    // The remote source has no value for this key, so the 11 read below can come only from the
    // stored overrides.
    RemoteConfig::configure(remote, defaults);
    FeatureConfig<std::optional<std::int64_t>> turns(RemoteConfig::storeReviewAfterCharacterTurns);
    EXPECT_EQ(turns.value(), 11);
    EXPECT_EQ(RemoteConfig::value(turns.key).source, ConfigValueSource::manual);
    EXPECT_EQ(RemoteConfig::overrides()->manualOverrides().size(), 1u);
}

TEST_F(FacadeFixture, ResetOverridesClearsAndStoresTheEmptySetAndSignals) {
    RemoteConfig::configure(remote, defaults);
    remote->set("settings-review", raw(true, "remote"));
    RemoteConfig::overrides()->setOverride(raw(false), "settings-review");
    RemoteConfig::overrides()->setOverride(raw(false), "local-only");
    EXPECT_FALSE(RemoteConfig::value(RemoteConfig::settingsReview).enabled);

    // Subscribed after both setOverride calls, so the signal read below can come only from the
    // reset.
    auto signals = RemoteConfig::changes();
    RemoteConfig::resetOverrides();
    EXPECT_TRUE(testsupport::nextElement(signals).has_value());

    // With the override gone the remote value shows through again, enabled and with its own
    // variant.
    EXPECT_EQ(RemoteConfig::value(RemoteConfig::settingsReview),
              (FeatureConfigValue<EmptyValue>{{}, true, "remote", ConfigValueSource::remote}));
    EXPECT_TRUE(RemoteConfig::overrides()->snapshot().empty());
    // The key stays in the defaults, holding the two bytes of an empty JSON object.
    EXPECT_EQ(defaults->object("remoteConfig.overrides"),
              lumora::platform::DefaultsValue(lumora::platform::DefaultsData{'{', '}'}));
}

TEST_F(FacadeFixture, RefreshAndUpdatesGoThroughTheInstalledStore) {
    RemoteConfig::configure(remote, defaults);
    // Created before the refresh, so that the signal of the refresh is not missed.
    auto updates = RemoteConfig::updates(RemoteConfig::characterActivityAnimations);
    remote->stage("character-activity-animations", raw(false));
    runBlocking(RemoteConfig::refresh());
    EXPECT_EQ(remote->refreshCount(), 1);
    // The first signal yields the current value, by now the staged one. The remote source checked
    // below rules out a default.
    auto element = testsupport::nextElement(updates);
    ASSERT_TRUE(element);
    EXPECT_FALSE(element->enabled);
    EXPECT_EQ(element->source, ConfigValueSource::remote);
}
