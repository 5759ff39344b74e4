/*
 * Tests the list model in two parts: its loop over a configured store, and its search over rows
 * set by hand. Starting the model loads the rows, subscribes to changes, begins one refresh and
 * then reloads on each change signal until it is cancelled or the model is released. The loop
 * advances only when a test drives the main executor, while signals arrive through other threads,
 * so most waits go through runUntil. The search part never starts the loop.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ConcurrencyKit/TaskHandle.h"
#include "RemoteConfigUI/RemoteConfigExplorerModel.h"
#include "RemoteConfigUITestSupport.h"

using namespace lumora::remoteconfigui;
using namespace lumora::remoteconfigui::testsupport;
using lumora::concurrencykit::spawn;
using lumora::concurrencykit::TaskHandle;

namespace {

// The model over the live dependencies of a configured store, with the main
// executor driven by the test.
struct ExplorerModelTest : ::testing::Test {
    // Declared first, so it exists before the store and the model and outlives both.
    ManualMainExecutor main;
    ConfiguredStore store;
    std::shared_ptr<RemoteConfigExplorerModel> model =
        RemoteConfigExplorerModel::make(RemoteConfigExplorerModel::Dependencies::live());
    int notifications = 0;

    ExplorerModelTest() {
        model->addObserver([this] { ++notifications; });
    }

    // Runs the loop until it has nothing left to do but wait for signals. The handle stays with
    // the test, which cancels it or releases the model to end the loop.
    TaskHandle<void> start() {
        TaskHandle<void> task = spawn(main.executor, model->start());
        main.executor->runUntilIdle();
        return task;
    }
    void settle() { main.executor->runUntilIdle(); }
    // Change signals reach the model through forwarding tasks on other threads,
    // so the main executor is driven until `done` holds (false if it never does).
    template <class F>
    bool runUntil(F done) {
        // Bounded at 20000 turns with a wait of one millisecond each, so a condition that never
        // comes true fails the test instead of hanging it.
        for (int i = 0; i < 20000 && !done(); ++i) main.executor->runOneWaiting(std::chrono::milliseconds(1));
        settle();
        // Asked again after settling, so a condition that held only for a moment does not count.
        return done();
    }
    bool rowsAre(const std::vector<std::string>& keys) {
        return runUntil([&] { return keysOf(model->rows()) == keys; });
    }
};

TEST_F(ExplorerModelTest, WithNothingStoredThereAreNoRows) {
    TaskHandle<void> running = start();
    EXPECT_TRUE(model->rows().empty());
    EXPECT_TRUE(model->filteredRows().empty());
    EXPECT_FALSE(model->hasOverrides());
    running.cancel();
    settle();
}

TEST_F(ExplorerModelTest, StartLoadsRefreshesOnceAndReloadsOnEveryChange) {
    store.remote->set("from-remote", raw(true));
    store.remote->stage("after-refresh", raw(true));  // applied by the refresh the model starts
    store.overrides().setOverride(raw(false), "local-only");

    TaskHandle<void> running = spawn(main.executor, model->start());
    // Runs a single job, which takes the loop to its first wait. That separates the immediate load
    // from the refresh, which has not been counted yet.
    ASSERT_TRUE(main.executor->runOne());
    EXPECT_EQ(keysOf(model->rows()), (std::vector<std::string>{"from-remote", "local-only"})) << "loaded at once";
    EXPECT_EQ(store.remote->refreshCount(), 0) << "the refresh begins only once the model waits for signals";
    settle();
    EXPECT_EQ(store.remote->refreshCount(), 1);
    // The refresh's change signal was not missed.
    ASSERT_TRUE(rowsAre({"after-refresh", "from-remote", "local-only"}));
    EXPECT_TRUE(model->hasOverrides());

    const int before = notifications;
    // Row 1 is from-remote, as the keys sort to after-refresh, from-remote, local-only. The write
    // goes straight to the store, so the row stays as it was until the signal has been handled.
    model->deps().setOverride("from-remote", raw(false, "v"));
    EXPECT_FALSE(model->rows()[1].overrideValue) << "rows follow only through the change signal";
    ASSERT_TRUE(runUntil([&] { return model->rows()[1].isOverridden; }));
    // One change gives exactly one reload; a second subscription or a doubled signal would show up
    // here.
    EXPECT_EQ(notifications, before + 1);
    EXPECT_EQ(model->rows()[1].resolved, raw(false, "v"));

    store.remote->publish("another", raw(true));
    EXPECT_TRUE(rowsAre({"after-refresh", "another", "from-remote", "local-only"}));

    running.cancel();
    // Being done is not enough: the subscription at the store has to be gone too, or each start
    // would leave another one behind.
    EXPECT_TRUE(runUntil([&] { return running.isDone() && store.remote->subscriberCount() == 0; }));
    EXPECT_EQ(model->rows().size(), 4u) << "stopping keeps the last rows";
}

// An override on a remote key only uncovers the remote value when it goes, but a key known through
// its override alone loses its whole row.
TEST_F(ExplorerModelTest, RemovingAllOverridesDropsKeysKnownOnlyLocally) {
    store.remote->set("remote-key", raw(true));
    store.overrides().setOverride(raw(false), "remote-key");
    store.overrides().setOverride(raw(true), "local-only");
    TaskHandle<void> running = start();
    ASSERT_EQ(keysOf(model->rows()), (std::vector<std::string>{"local-only", "remote-key"}));

    model->deps().removeAllOverrides();
    ASSERT_TRUE(rowsAre({"remote-key"}));
    EXPECT_FALSE(model->rows()[0].isOverridden);
    EXPECT_FALSE(model->hasOverrides());
    running.cancel();
    settle();
}

TEST_F(ExplorerModelTest, ChangesWhileStoppedAreNotSeenUntilTheNextStart) {
    TaskHandle<void> first = start();
    first.cancel();
    // The loop has to have ended before the override is set, otherwise it might still pick up the
    // change.
    ASSERT_TRUE(runUntil([&] { return first.isDone(); }));

    store.overrides().setOverride(raw(true), "set-while-stopped");
    settle();  // the loop has ended, so nothing is left to reload the rows
    EXPECT_TRUE(model->rows().empty());

    TaskHandle<void> second = start();
    // The new start reads the whole store again, so what changed in between appears without a
    // signal for it.
    EXPECT_EQ(keysOf(model->rows()), (std::vector<std::string>{"set-while-stopped"}));
    EXPECT_EQ(store.remote->refreshCount(), 2) << "every start refreshes again";
    second.cancel();
    settle();
}

TEST_F(ExplorerModelTest, ASignalOnItsWayWhenStoppedIsDropped) {
    TaskHandle<void> running = start();
    ASSERT_TRUE(runUntil([&] { return notifications == 2; }));  // the first load and the refresh's reload
    const int before = notifications;

    store.remote->publish("late", raw(true));
    // The signal has reached the model's loop, which waits on the main executor to take it.
    ASSERT_TRUE(lumora::remoteconfig::testsupport::eventually([&] { return main.executor->pendingJobs() > 0; }));
    running.cancel();
    settle();
    EXPECT_TRUE(running.isDone());
    // The cancelled loop must not reload on the signal it was already handed: the count stays at 2
    // and "late" gets no row.
    EXPECT_EQ(notifications, before);
    EXPECT_TRUE(model->rows().empty());
}

TEST_F(ExplorerModelTest, TheRefreshRunsToItsEndWhenTheScreenGoesAtOnce) {
    TaskHandle<void> running = spawn(main.executor, model->start());
    // The loop is now waiting, with the refresh begun but not yet run to its end.
    ASSERT_TRUE(main.executor->runOne());  // loads, subscribes, starts the refresh, waits
    running.cancel();
    // Cancelling and releasing the model together leave nobody waiting for the refresh, yet it is
    // still counted once: it does not depend on the loop or on the model.
    model.reset();
    settle();
    EXPECT_TRUE(running.isDone());
    EXPECT_EQ(store.remote->refreshCount(), 1);
}

// The task is not cancelled here. The loop must not keep the model alive; it finds the model gone
// when the next signal wakes it, then ends and drops its subscription. Hence the override set
// after the reset.
TEST_F(ExplorerModelTest, AReleasedModelEndsItsLoopAtTheNextSignal) {
    TaskHandle<void> running = start();
    model.reset();
    store.overrides().setOverride(raw(true), "k");
    EXPECT_TRUE(runUntil([&] { return running.isDone() && store.remote->subscriberCount() == 0; }));
}

// Search and overrides work on the rows alone; no store is involved.
struct ExplorerSearchTest : ::testing::Test {
    // Empty dependencies are enough as long as start() is not called.
    std::shared_ptr<RemoteConfigExplorerModel> model = RemoteConfigExplorerModel::make({});
    int notifications = 0;

    ExplorerSearchTest() {
        // The accented key is written as two literals because a C directly after \x89 would be
        // read as another hex digit.
        ConfigRow::ValueMap remote = {
            {"app-start-mode", raw(true, "needle", "\"needle\"")},
            {"Settings-Share", raw(true)},
            {"settings-review", raw(false)},
            {"store review", raw(true)},
            {"\xC3\x89" "CLAIR-menu", raw(true)},  // ÉCLAIR-menu, precomposed
        };
        ConfigRow::ValueMap overrides = {{"settings-review", raw(true)}};
        model->setRows(ConfigRow::makeRows(remote, overrides));
        // Added after the rows are set, so the count starts at 0 for each test.
        model->addObserver([this] { ++notifications; });
    }
};

TEST_F(ExplorerSearchTest, MatchesKeysByCaseInsensitiveContainment) {
    struct Case {
        std::string search;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"", {"Settings-Share", "app-start-mode", "settings-review", "store review", "\xC3\x89" "CLAIR-menu"}},
        {"SETTINGS", {"Settings-Share", "settings-review"}},
        {"share", {"Settings-Share"}},
        {"s-s", {"Settings-Share"}},
        {"nowhere", {}},
        // Only the key is searched, not the variant or payload.
        {"needle", {}},
        // Not trimmed: a space keeps only keys that contain one.
        {" ", {"store review"}},
        {" review", {"store review"}},
        // Letter case of accented letters, and their decomposed spelling.
        {"\xC3\xA9" "clair", {"\xC3\x89" "CLAIR-menu"}},
        {"e\xCC\x81" "clair", {"\xC3\x89" "CLAIR-menu"}},
        {"eclair", {}},
        // Text that is not UTF-8 matches nothing and does not fail.
        {"\xFF", {}},
    };
    // One model serves all cases, each search text replacing the last. The five rows must remain,
    // as the search narrows filteredRows only. "eclair" finds nothing because case is ignored but
    // accents are not.
    for (const Case& c : cases) {
        SCOPED_TRACE("search '" + c.search + "'");
        model->setSearchText(c.search);
        EXPECT_EQ(keysOf(model->filteredRows()), c.expected);
        EXPECT_EQ(model->rows().size(), 5u);
    }
}

TEST_F(ExplorerSearchTest, AnOverriddenRowHiddenBySearchStillCounts) {
    model->setSearchText("share");
    ASSERT_EQ(keysOf(model->filteredRows()), (std::vector<std::string>{"Settings-Share"}));
    EXPECT_TRUE(model->hasOverrides());

    // The search text is still "share" here. hasOverrides looks at all rows, so it turns false
    // because the new set has no override, not because of the filter.
    model->setRows(ConfigRow::makeRows({{"plain", raw(true)}}, {}));
    EXPECT_FALSE(model->hasOverrides());
}

TEST_F(ExplorerSearchTest, ObserversHearOfRealSearchChangesAndOfEveryRowsWrite) {
    model->setSearchText("set");
    // Setting the same text again is no change and must not notify, so the count stays at 1.
    model->setSearchText("set");
    EXPECT_EQ(notifications, 1);
    model->setSearchText("");
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(model->filteredRows().size(), 5u);

    // Writes back the same rows and still notifies, so an observer cannot take a call as proof
    // that something differs.
    model->setRows(model->rows());
    EXPECT_EQ(notifications, 3) << "rows are not comparable, so every write tells";
}

}  // namespace
