/*
 * Drives a Store built from a test remote source and an override provider, and checks which
 * signals become elements of an updates() sequence and when its subscriptions end. A sequence
 * looks its key up again on a signal from either source; it yields the first time, and after that
 * only if the raw value changed. To show that a change yields nothing, a test starts a reader,
 * makes the quiet change while the reader waits, then makes a change that must yield and checks
 * that this last value is what the reader got.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "RemoteConfig/OverrideValueProvider.h"
#include "RemoteConfig/Store.h"
#include "RemoteConfigTestSupport.h"
#include "UserDefaults/UserDefaults.h"

using namespace lumora::remoteconfig;
using namespace lumora::concurrencykit;
using testsupport::eventually;
using testsupport::nextElement;
using testsupport::raw;

namespace {

using Value = FeatureConfigValue<std::int64_t>;

struct ChangeStreamFixture : ::testing::Test {
    std::shared_ptr<testsupport::TestRemoteSource> remote = std::make_shared<testsupport::TestRemoteSource>();
    std::shared_ptr<OverrideValueProvider> overrides =
        std::make_shared<OverrideValueProvider>(lumora::platform::makeInMemoryUserDefaults(), "remoteConfig.overrides");
    // Wraps `overrides` and counts lookups. The store reads through this wrapper while the tests
    // write to the wrapped provider, so both work on the same entries.
    std::shared_ptr<testsupport::CountingOverrides> counting = std::make_shared<testsupport::CountingOverrides>(overrides);
    // Declared after the members it is built from, since members are initialised in declaration
    // order.
    Store store{remote, counting};

    const FeatureConfigKey<std::int64_t> key{"watched", 0};
    const FeatureConfigKey<std::int64_t> pinned{"pinned", 0, ConfigOptions::freeze};

    // number(4) is enabled, has no variant and carries the payload text "4", which an integer key
    // decodes to 4.
    static RawConfigValue number(int n) { return raw(true, std::nullopt, std::to_string(n)); }
    static Value remoteValue(std::int64_t n) { return {n, true, std::nullopt, ConfigValueSource::remote}; }
    static Value manualValue(std::int64_t n) { return {n, true, std::nullopt, ConfigValueSource::manual}; }

    // The next element, read from now on: the reader takes each signal as it arrives.
    TaskHandle<std::optional<Value>> startReading(FeatureConfigUpdates<std::int64_t>& updates) {
        // One next() waits through quiet signals, so the handle completes only with an element or
        // the end of the sequence.
        return spawn(globalExecutor(), updates.next());
    }
    // Makes a change that must not yield and waits until the waiting reader has
    // taken its signal (each signal taken looks the key's entry up once).
    template <class F>
    void quietly(F change) {
        // Read before the change, because the reader may look the key up on another thread before
        // change() returns. Without the wait that follows, the next change could land before this
        // signal was handled, and the reader would see only the combined result.
        int before = counting->lookups();
        change();
        EXPECT_TRUE(eventually([&] { return counting->lookups() > before; }));
    }

    // Polls, because a subscription may end a little later than its sequence; both counts must be
    // zero in the same check.
    bool unsubscribed() const {
        return eventually([&] { return remote->subscriberCount() == 0 && overrides->multicast().subscriberCount() == 0; });
    }
};

}  // namespace

TEST_F(ChangeStreamFixture, TheFirstSignalYieldsTheCurrentValueWhateverKeyItConcerns) {
    remote->set(key.name, number(4));  // no signal: nothing to yield yet
    auto updates = store.updates(key);
    EXPECT_EQ(remote->subscriberCount(), 1u);  // subscribed at creation
    EXPECT_EQ(overrides->multicast().subscriberCount(), 1u);

    overrides->setOverride(number(1), "another-key");
    EXPECT_EQ(nextElement(updates), remoteValue(4));

    // Later changes of other keys stay quiet: the next element is this key's own change.
    auto reading = startReading(updates);
    quietly([&] { overrides->setOverride(number(2), "another-key"); });
    // Unlike set(), publish() also signals, so the reader wakes and finds its own key unchanged.
    quietly([&] { remote->publish("yet-another", number(3)); });
    overrides->setOverride(number(9), key.name);
    EXPECT_EQ(testsupport::awaitElement(reading), manualValue(9));
}

TEST_F(ChangeStreamFixture, OverridesYieldOnlyWhenTheRawValueBehindTheKeyChanges) {
    remote->set(key.name, number(4));
    auto updates = store.updates(key);
    // Uses up the first-signal yield, so the elements after it come from real changes of the key.
    remote->signal();
    EXPECT_EQ(nextElement(updates), remoteValue(4));

    overrides->setOverride(number(5), key.name);
    EXPECT_EQ(nextElement(updates), manualValue(5));
    overrides->removeOverride(key.name);
    EXPECT_EQ(nextElement(updates), remoteValue(4));

    // An override equal to the remote raw value changes the source but not the raw value: quiet.
    auto reading = startReading(updates);
    quietly([&] { overrides->setOverride(number(4), key.name); });
    // Had the equal override yielded, the waiting reader would have finished with the manual 4 and
    // not with 6.
    overrides->setOverride(number(6), key.name);
    EXPECT_EQ(testsupport::awaitElement(reading), manualValue(6));
}

TEST_F(ChangeStreamFixture, ARemoteReloadYieldsOnlyWhenItChangesTheKey) {
    remote->set(key.name, number(1));
    auto updates = store.updates(key);
    remote->signal();
    EXPECT_EQ(nextElement(updates), remoteValue(1));

    // A staged value takes effect with the next refresh(), not at once.
    remote->stage(key.name, number(2));
    runBlocking(store.refresh());
    EXPECT_EQ(nextElement(updates), remoteValue(2));

    auto reading = startReading(updates);
    // A refresh signals even with nothing staged; quietly() relies on that, since it waits for the
    // lookup the signal causes.
    quietly([&] { runBlocking(store.refresh()); });  // nothing changed
    // This raw value has no payload, so the element carries the key's default 0 while its source
    // is still remote.
    remote->stage(key.name, raw(false));
    runBlocking(store.refresh());
    EXPECT_EQ(testsupport::awaitElement(reading), (Value{0, false, std::nullopt, ConfigValueSource::remote}));
}

TEST_F(ChangeStreamFixture, AFreezeKeyStaysOnItsPinnedValueUntilItsEntryIsRemoved) {
    auto updates = store.updates(pinned);
    remote->publish(pinned.name, number(1));
    EXPECT_EQ(nextElement(updates), remoteValue(1));  // resolving pinned it

    auto reading = startReading(updates);
    // The first read stored 1 as a frozen entry among the overrides, and that entry hides the
    // remote 2.
    quietly([&] { remote->publish(pinned.name, number(2)); });  // the frozen entry stays
    // Removing the entry signals; the waiting reader resolves again, finds the remote 2 and pins
    // that.
    overrides->removeOverride(pinned.name);
    EXPECT_EQ(testsupport::awaitElement(reading), remoteValue(2));  // and is pinned again

    reading = startReading(updates);
    quietly([&] { remote->publish(pinned.name, number(3)); });
    // A manual override replaces the frozen 2, so the result is 7 although the remote value is by
    // now 3.
    overrides->setOverride(number(7), pinned.name);
    EXPECT_EQ(testsupport::awaitElement(reading), manualValue(7));
}

TEST_F(ChangeStreamFixture, SequencesForTheSameKeyAreIndependent) {
    auto kept = store.updates(key);
    {
        // Both sequences get the same signal, and reading it from one does not take it from the
        // other.
        auto dropped = store.updates(key);
        overrides->setOverride(number(1), key.name);
        EXPECT_EQ(nextElement(dropped), manualValue(1));
        EXPECT_EQ(nextElement(kept), manualValue(1));

        // A consumer that is cancelled while it waits ends its sequence.
        auto waiting = spawn(globalExecutor(), dropped.next());
        waiting.cancel();
        ASSERT_TRUE(eventually([&] { return waiting.isDone(); }));
        EXPECT_EQ(waiting.result(), std::nullopt);
    }
    // One subscription remains, that of `kept`, which must go on working after its neighbour has
    // ended.
    EXPECT_TRUE(eventually([&] { return overrides->multicast().subscriberCount() == 1; }));
    overrides->setOverride(number(2), key.name);
    EXPECT_EQ(nextElement(kept), manualValue(2));
}

TEST_F(ChangeStreamFixture, EndingASequenceEndsItsSubscriptionsToBothSources) {
    {
        auto updates = store.updates(key);
        auto signals = store.changes();
        // updates() and changes() each subscribe to both sources, hence two subscribers on each
        // side.
        EXPECT_EQ(remote->subscriberCount(), 2u);
        EXPECT_EQ(overrides->multicast().subscriberCount(), 2u);
    }
    EXPECT_TRUE(unsubscribed());
}

TEST_F(ChangeStreamFixture, TheSignalStreamMergesBothSourcesInArrivalOrder) {
    auto signals = store.changes();
    std::atomic<int> received{0};
    auto reader = spawn(globalExecutor(), [&signals, &received]() -> Task<void> {
        while (co_await signals.next()) received.fetch_add(1);
    });

    overrides->setOverride(number(1), "a");  // buffered before anything reads them
    overrides->removeOverride("a");
    // Removing a name that was never set still signals, so the five calls up to remote->signal()
    // give five signals.
    overrides->removeOverride("never-set");
    overrides->removeAllOverrides();
    remote->signal();
    EXPECT_TRUE(eventually([&] { return received.load() == 5; }));

    overrides->freeze(number(1), "b");  // no signal
    // The count goes from 5 to 6 through this publish alone; the freeze before it adds nothing.
    remote->publish("c", number(2));
    EXPECT_TRUE(eventually([&] { return received.load() == 6; }));

    // Cancelling makes the pending next() return empty, which ends the loop. `signals` is still in
    // scope, so the check for no subscribers shows that cancellation alone is enough. The reader
    // uses locals by reference and has to finish before they go away.
    reader.cancel();
    EXPECT_TRUE(eventually([&] { return reader.isDone(); }));
    EXPECT_TRUE(unsubscribed());
}
