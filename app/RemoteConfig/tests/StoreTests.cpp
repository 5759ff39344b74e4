/*
 * Checks how Store resolves a key: a local entry comes first, whether set by hand or frozen, then
 * the remote value, then the key's default. Tests change the remote source or the override layer
 * directly and read the result through the store, which holds the same two objects. Reading can
 * itself write: a key with the freeze option stores the first remote value it resolves to, so the
 * order of reads and changes matters in these tests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "ConcurrencyKit/TaskHandle.h"
#include "RemoteConfig/FeatureConfigKeys.h"
#include "RemoteConfig/OverrideValueProvider.h"
#include "RemoteConfig/Store.h"
#include "RemoteConfigTestSupport.h"
#include "UserDefaults/UserDefaults.h"

using namespace lumora::remoteconfig;
using testsupport::raw;
namespace Catalogue = lumora::remoteconfig::RemoteConfig;

namespace {

using OptionalInt = std::optional<std::int64_t>;

// GoogleTest builds a new fixture for each test, so no remote value or override carries over to
// the next one.
struct StoreFixture : ::testing::Test {
    std::shared_ptr<testsupport::TestRemoteSource> remote = std::make_shared<testsupport::TestRemoteSource>();
    std::shared_ptr<OverrideValueProvider> overrides =
        std::make_shared<OverrideValueProvider>(lumora::platform::makeInMemoryUserDefaults(), "remoteConfig.overrides");
    // Must be declared after remote and overrides, because members are initialised in order of
    // declaration and the store is built from both.
    Store store{remote, overrides};

    const FeatureConfigKey<OptionalInt>& turns = Catalogue::storeReviewAfterCharacterTurns;
    // The default of 3 differs from the payloads given to this key, so a result of 3 shows that
    // the default was used.
    const FeatureConfigKey<std::int64_t> count{"count", 3};
    const FeatureConfigKey<std::int64_t> pinned{"pinned", 0, ConfigOptions::freeze};
    const FeatureConfigKey<EmptyValue> flag{"flag", false};
};

// Builds the whole result, so one comparison covers value, switch, variant and source. Callers
// name Value for numbers because a plain 5 would deduce int and not match the key's type.
template <class Value>
FeatureConfigValue<Value> expected(Value value, bool enabled, std::optional<std::string> variant,
                                   ConfigValueSource source) {
    return {std::move(value), enabled, std::move(variant), source};
}

}  // namespace

TEST_F(StoreFixture, ResolvesFromTheRemoteValueOrFallsBackToTheDefault) {
    using S = ConfigValueSource;
    EXPECT_EQ(store.value(turns), expected<OptionalInt>(5, true, std::nullopt, S::defaultValue));
    EXPECT_EQ(store.value(count), expected<std::int64_t>(3, true, std::nullopt, S::defaultValue));

    // One remote value is given to both keys, to show where an optional key and a plain key part
    // ways.
    struct Case {
        const char* label;
        RawConfigValue remoteValue;
        FeatureConfigValue<OptionalInt> turns;
        FeatureConfigValue<std::int64_t> count;
    };
    // When a payload does not decode, the optional key holds nothing and the plain key takes its
    // default: "\"7\"" gives nullopt for turns and 3 for count. The source stays remote in every
    // row, even where the default value is used, because the remote entry still decides the switch
    // and the variant.
    const Case cases[] = {
        {"switched off: the payload is ignored", raw(false, "v", "7"),
         expected<OptionalInt>(5, false, "v", S::remote), expected<std::int64_t>(3, false, "v", S::remote)},
        {"on without payload", raw(true, "v"),
         expected<OptionalInt>(5, true, "v", S::remote), expected<std::int64_t>(3, true, "v", S::remote)},
        {"on with a payload that decodes", raw(true, std::nullopt, "7"),
         expected<OptionalInt>(7, true, std::nullopt, S::remote), expected<std::int64_t>(7, true, std::nullopt, S::remote)},
        {"JSON null", raw(true, std::nullopt, "null"),
         expected<OptionalInt>(std::nullopt, true, std::nullopt, S::remote),
         expected<std::int64_t>(3, true, std::nullopt, S::remote)},
        {"a JSON string", raw(true, std::nullopt, "\"7\""),
         expected<OptionalInt>(std::nullopt, true, std::nullopt, S::remote),
         expected<std::int64_t>(3, true, std::nullopt, S::remote)},
        {"not JSON at all", raw(true, "w", "{7"),
         expected<OptionalInt>(std::nullopt, true, "w", S::remote), expected<std::int64_t>(3, true, "w", S::remote)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each row replaces the one before under the same name, so nothing needs to be reset
        // between rows.
        remote->set(turns.name, c.remoteValue);
        remote->set(count.name, c.remoteValue);
        EXPECT_EQ(store.value(turns), c.turns);
        EXPECT_EQ(store.value(count), c.count);
    }
}

TEST_F(StoreFixture, AManualOverrideWinsOverTheRemoteValueEvenWhenSwitchedOff) {
    remote->set(count.name, raw(true, "remote", "9"));
    // Switched off, the override supplies neither its own 4 nor the remote 9. The result is the
    // default 3 with the override's variant and switch.
    overrides->setOverride(raw(false, "local", "4"), count.name);
    EXPECT_EQ(store.value(count), expected<std::int64_t>(3, false, "local", ConfigValueSource::manual));

    overrides->setOverride(raw(true, std::nullopt, "4"), count.name);
    EXPECT_EQ(store.value(count), expected<std::int64_t>(4, true, std::nullopt, ConfigValueSource::manual));

    // A key known only locally resolves from its override too.
    overrides->setOverride(raw(true, std::nullopt, "12"), turns.name);
    EXPECT_EQ(store.value(turns), expected<OptionalInt>(12, true, std::nullopt, ConfigValueSource::manual));
}

TEST_F(StoreFixture, FlagsResolveToTheSwitchOfTheOverrideTheRemoteValueOrTheDefault) {
    EXPECT_EQ(store.value(flag), expected(EmptyValue{}, false, std::nullopt, ConfigValueSource::defaultValue));
    // A flag has no value to decode, so the payload changes nothing and only the switch and
    // variant come through.
    remote->set(flag.name, raw(true, "b", "{\"ignored\":1}"));
    EXPECT_EQ(store.value(flag), expected(EmptyValue{}, true, "b", ConfigValueSource::remote));
    // An entry replaces the remote value as a whole. This override has no variant, and the remote
    // "b" does not show through.
    overrides->setOverride(raw(false), flag.name);
    EXPECT_EQ(store.value(flag), expected(EmptyValue{}, false, std::nullopt, ConfigValueSource::manual));
}

TEST_F(StoreFixture, AFreezeKeyPinsItsFirstRemoteValueUntilItsEntryIsRemoved) {
    remote->set(pinned.name, raw(true, std::nullopt, "1"));
    // This read does the pinning. It reports 1 as remote and stores it as a frozen entry, which
    // later reads then find ahead of the remote value.
    EXPECT_EQ(store.value(pinned), expected<std::int64_t>(1, true, std::nullopt, ConfigValueSource::remote));

    remote->set(pinned.name, raw(true, std::nullopt, "2"));
    EXPECT_EQ(store.value(pinned), expected<std::int64_t>(1, true, std::nullopt, ConfigValueSource::frozen));

    overrides->removeOverride(pinned.name);
    // With the entry gone, the read takes the current 2 and pins it again, so the 3 set next is
    // not seen.
    EXPECT_EQ(store.value(pinned), expected<std::int64_t>(2, true, std::nullopt, ConfigValueSource::remote));
    remote->set(pinned.name, raw(true, std::nullopt, "3"));
    EXPECT_EQ(store.value(pinned), expected<std::int64_t>(2, true, std::nullopt, ConfigValueSource::frozen));

    // A key without the option follows every change.
    remote->set(count.name, raw(true, std::nullopt, "1"));
    EXPECT_EQ(store.value(count).value, 1);
    remote->set(count.name, raw(true, std::nullopt, "2"));
    EXPECT_EQ(store.value(count), expected<std::int64_t>(2, true, std::nullopt, ConfigValueSource::remote));
    // Two reads of this key have left no entry behind, so pinning depends on the option and not on
    // reading alone.
    EXPECT_EQ(overrides->override(count.name), std::nullopt);

    // Nothing is pinned while the remote source has no value.
    EXPECT_EQ(store.value(FeatureConfigKey<std::int64_t>("absent", 8, ConfigOptions::freeze)).source,
              ConfigValueSource::defaultValue);
    // A pinned default would hide a remote value that arrives later.
    EXPECT_EQ(overrides->override("absent"), std::nullopt);
}

TEST_F(StoreFixture, RemovingAllOverridesReturnsEveryKeyToItsRemoteValueOrDefault) {
    remote->set(count.name, raw(true, std::nullopt, "9"));
    remote->set(pinned.name, raw(true, std::nullopt, "1"));
    (void)store.value(pinned);
    // The read just above left a frozen entry of 1. Getting 5 at the end shows that frozen entries
    // are removed along with manual ones.
    remote->set(pinned.name, raw(true, std::nullopt, "5"));
    overrides->setOverride(raw(false), count.name);
    overrides->setOverride(raw(false), turns.name);

    // Goes through the store's accessor, so it also shows that the store hands out the layer it
    // resolves from.
    store.overrides()->removeAllOverrides();
    EXPECT_EQ(store.value(count), expected<std::int64_t>(9, true, std::nullopt, ConfigValueSource::remote));
    EXPECT_EQ(store.value(pinned), expected<std::int64_t>(5, true, std::nullopt, ConfigValueSource::remote));
    EXPECT_EQ(store.value(turns), expected<OptionalInt>(5, true, std::nullopt, ConfigValueSource::defaultValue));
}

TEST_F(StoreFixture, CatalogueKeysResolveToTheirDefaultsWithoutRemoteValueOrOverride) {
    using S = ConfigValueSource;
    EXPECT_EQ(store.value(Catalogue::characterActivityAnimations), expected(EmptyValue{}, true, std::nullopt, S::defaultValue));
    EXPECT_EQ(store.value(Catalogue::settingsShare), expected(EmptyValue{}, true, std::nullopt, S::defaultValue));
    EXPECT_EQ(store.value(Catalogue::settingsReview), expected(EmptyValue{}, true, std::nullopt, S::defaultValue));
    EXPECT_EQ(store.value(Catalogue::storeReviewAfterCharacterTurns), expected<OptionalInt>(5, true, std::nullopt, S::defaultValue));
    // Sources look values up by these names. A changed spelling would find no entry and quietly
    // leave the key at its default, so the names are checked as literals.
    EXPECT_EQ(Catalogue::characterActivityAnimations.name, "character-activity-animations");
    EXPECT_EQ(Catalogue::settingsShare.name, "settings-share");
    EXPECT_EQ(Catalogue::settingsReview.name, "settings-review");
    EXPECT_EQ(Catalogue::storeReviewAfterCharacterTurns.name, "store-review-after-character-turns");
    for (ConfigOptions options : {Catalogue::characterActivityAnimations.options, Catalogue::settingsShare.options,
                                  Catalogue::settingsReview.options, Catalogue::storeReviewAfterCharacterTurns.options}) {
        // Empty options mean that these keys follow remote changes instead of pinning the first
        // value.
        EXPECT_TRUE(options.isEmpty());
    }
}

TEST_F(StoreFixture, RefreshAwaitsTheRemoteReload) {
    remote->stage(count.name, raw(true, std::nullopt, "6"));
    // The staged 6 must not be visible yet, otherwise the check after the refresh would prove
    // nothing.
    EXPECT_EQ(store.value(count).source, ConfigValueSource::defaultValue);
    // Blocks until the reload has finished, so the count and the value can be read without
    // polling.
    lumora::concurrencykit::runBlocking(store.refresh());
    EXPECT_EQ(remote->refreshCount(), 1);
    EXPECT_EQ(store.value(count), expected<std::int64_t>(6, true, std::nullopt, ConfigValueSource::remote));
}

TEST_F(StoreFixture, ConcurrentReadsAndOverridesNeverLetAFrozenValueReplaceAManualOne) {
    remote->set(pinned.name, raw(true, std::nullopt, "1"));
    std::atomic<bool> stop{false};
    // The reader keeps trying to pin the remote 1 whenever the entry is missing. The critical case
    // is a reader that found no entry, then freezes its value after the test's thread has stored
    // the manual 7.
    std::thread reader([&] {
        while (!stop.load()) (void)store.value(pinned);
    });
    for (int i = 0; i < 200; ++i) {
        overrides->setOverride(raw(true, std::nullopt, "7"), pinned.name);
        // The manual entry must win both ways: it replaces a frozen entry already there, and a
        // late freeze must not replace it. The check is non-fatal on purpose, since leaving the
        // test here would destroy a thread that has not been joined, which ends the process.
        EXPECT_EQ(store.value(pinned).source, ConfigValueSource::manual);
        overrides->removeOverride(pinned.name);
    }
    // Has to come before join, because the reader loops until it sees the flag.
    stop = true;
    reader.join();
}

TEST_F(StoreFixture, TheCameraIndexKeyDecodesOnlyItsTwoIntegers) {
    const auto& camera = Catalogue::defaultCameraIndex;
    EXPECT_EQ(store.value(camera).value, MobileCamera::pip);
    struct Case {
        const char* payload;
        MobileCamera expected;
    };
    // Just the integers 0 and 1 name a camera. Other payloads fall back to the default, pip,
    // including the string "0" and the fraction form 0.0, although the payload coder accepts 5.0
    // for a plain integer.
    for (const Case& c : {Case{"0", MobileCamera::follow}, Case{"1", MobileCamera::pip}, Case{"2", MobileCamera::pip},
                          Case{"-1", MobileCamera::pip}, Case{"\"0\"", MobileCamera::pip}, Case{"0.0", MobileCamera::pip}}) {
        SCOPED_TRACE(c.payload);
        remote->set(camera.name, raw(true, std::nullopt, c.payload));
        EXPECT_EQ(store.value(camera).value, c.expected);
    }
}
