/*
 * Checks how the value members FeatureConfig and FeatureFlag, and the observable holder behind
 * them, follow the process-wide RemoteConfig. A direct read such as turns.value() resolves on the
 * spot and leaves the holder alone, while the first read through the proxy subscribes to both
 * sources and starts a task that writes later values on the main executor. Here that executor is a
 * manual one, so the proxy keeps its old value until the test runs it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/Executor.h"
#include "RemoteConfig/FeatureConfig.h"
#include "RemoteConfig/FeatureConfigKeys.h"
#include "RemoteConfig/FeatureFlag.h"
#include "RemoteConfig/ObservableRemoteConfig.h"
#include "RemoteConfig/OverrideValueProvider.h"
#include "RemoteConfig/RemoteConfig.h"
#include "RemoteConfigTestSupport.h"
#include "UserDefaults/UserDefaults.h"

using namespace lumora::remoteconfig;
using namespace lumora::concurrencykit;
using testsupport::eventually;
using testsupport::raw;

namespace {

using OptionalInt = std::optional<std::int64_t>;

struct MemberFixture : ::testing::Test {
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>("main");
    std::shared_ptr<testsupport::TestRemoteSource> remote = std::make_shared<testsupport::TestRemoteSource>();

    // The manual executor is installed before anything can queue work on main. The reset comes
    // before configure(), because a configuration already installed would otherwise stay in place.
    MemberFixture() {
        setMainExecutor(main);
        RemoteConfig::resetForTesting();
        RemoteConfig::configure(remote, lumora::platform::makeInMemoryUserDefaults());
    }
    // Queued jobs run before the reset, since one that reads RemoteConfig while it is unconfigured
    // would stop the process.
    ~MemberFixture() override {
        main->runUntilIdle();
        RemoteConfig::resetForTesting();
    }

    // The cast is to a reference, so overrides of another type would throw std::bad_cast and not
    // give a null pointer.
    std::size_t overrideSubscribers() const {
        return dynamic_cast<const OverrideValueProvider&>(*RemoteConfig::overrides()).multicast().subscriberCount();
    }

    // Runs the main executor until `condition` holds; false if it never does.
    template <class F>
    bool runMainUntil(F condition) {
        // Other threads may queue jobs at any moment, so each round waits briefly for one. If
        // every round waits its full millisecond, the limit is about 20 seconds.
        for (int i = 0; i < 20000; ++i) {
            if (condition()) return true;
            main->runOneWaiting(std::chrono::milliseconds(1));
        }
        // Covers a condition that became true in the last round.
        return condition();
    }

    static RawConfigValue number(int n) { return raw(true, std::nullopt, std::to_string(n)); }
};

}  // namespace

TEST_F(MemberFixture, AHolderThatIsNeverReadResolvesAndSubscribesToNothing) {
    FeatureConfig<OptionalInt> turns(RemoteConfig::storeReviewAfterCharacterTurns);
    FeatureFlag share(RemoteConfig::settingsShare);
    // Nothing is set remotely or overridden, so 5 is the default of the key.
    EXPECT_EQ(turns.value(), 5);  // direct reads leave the holder alone
    EXPECT_TRUE(share.isEnabled());
    EXPECT_EQ(remote->subscriberCount(), 0u);
    EXPECT_EQ(overrideSubscribers(), 0u);
    // An idle main executor shows that no update task was started either.
    EXPECT_EQ(main->pendingJobs(), 0u);
}

TEST_F(MemberFixture, TheFirstReadResolvesNowAndSubscribesAtOnce) {
    remote->set("store-review-after-character-turns", number(8));
    FeatureConfig<OptionalInt> turns(RemoteConfig::storeReviewAfterCharacterTurns);
    EXPECT_EQ(turns.proxy->value(), RemoteConfig::value(RemoteConfig::storeReviewAfterCharacterTurns));
    EXPECT_EQ(turns.proxy->resolvedValue(), 8);
    EXPECT_EQ(remote->subscriberCount(), 1u);  // before its task has run at all
    EXPECT_EQ(overrideSubscribers(), 1u);

    // A change right after the first read reaches the holder.
    RemoteConfig::overrides()->setOverride(number(2), "store-review-after-character-turns");
    // The manual 2 wins over the remote 8, but the proxy shows it only once the main executor has
    // run the write.
    EXPECT_TRUE(runMainUntil([&] { return turns.proxy->resolvedValue() == 2; }));
    EXPECT_EQ(turns.proxy->source(), ConfigValueSource::manual);
}

TEST_F(MemberFixture, ObserversHearOfEachNewValueButNotOfOtherKeysAfterTheFirstSignal) {
    FeatureConfig<OptionalInt> turns(RemoteConfig::storeReviewAfterCharacterTurns);
    int writes = 0;
    turns.proxy->addObserver([&] { ++writes; });
    // This read starts the updates but is not a write: the observer is already registered, and the
    // count must be exactly 1 after the first signal.
    EXPECT_EQ(turns.proxy->value().source, ConfigValueSource::defaultValue);

    // The first signal writes the current value, whatever key it concerns.
    RemoteConfig::overrides()->setOverride(number(1), "other");
    EXPECT_TRUE(runMainUntil([&] { return writes == 1; }));

    RemoteConfig::overrides()->setOverride(number(2), "other");
    RemoteConfig::overrides()->setOverride(raw(true, "v", "3"), "store-review-after-character-turns");
    // A direct read sees the override at once, before any redraw.
    EXPECT_EQ(turns.value(), 3);
    EXPECT_TRUE(runMainUntil([&] { return turns.proxy->variant() == "v"; }));
    // One write for the first signal and one for the value 3; the second change of "other" added
    // none.
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(turns.proxy->value(), (FeatureConfigValue<OptionalInt>{3, true, "v", ConfigValueSource::manual}));
}

TEST_F(MemberFixture, ReleasingTheHolderCancelsItsUpdates) {
    auto holder = ObservableRemoteConfig<EmptyValue>::make(RemoteConfig::settingsReview);
    int writes = 0;
    holder->addObserver([&] { ++writes; });
    EXPECT_TRUE(holder->isEnabled());  // reads through value(), so it starts the updates
    EXPECT_EQ(remote->subscriberCount(), 1u);

    holder.reset();
    // The manual executor runs nothing by itself, so the cancelled task gets its chance to finish
    // here.
    main->runUntilIdle();
    EXPECT_TRUE(eventually([&] { return remote->subscriberCount() == 0 && overrideSubscribers() == 0; }));
    // A change after the release must not reach the observer, whose counter is still alive to
    // record it.
    remote->publish("settings-review", raw(false));
    main->runUntilIdle();
    EXPECT_EQ(writes, 0);
}

TEST_F(MemberFixture, AFlagFollowsItsSwitch) {
    FeatureFlag animations(RemoteConfig::characterActivityAnimations);
    // Reading through the proxy first matters: without it there would be no subscription when the
    // change is published.
    EXPECT_TRUE(animations.proxy->isEnabled());
    remote->publish("character-activity-animations", raw(false));
    // The direct read is already false here, while the proxy turns false only when the main
    // executor runs.
    EXPECT_FALSE(animations.isEnabled());
    EXPECT_TRUE(runMainUntil([&] { return !animations.proxy->isEnabled(); }));
    EXPECT_EQ(animations.proxy->source(), ConfigValueSource::remote);
}
