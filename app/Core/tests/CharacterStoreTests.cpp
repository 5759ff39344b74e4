/*
 * Exercises the character store, the loader that fills it and the controller that resets a
 * character's memory. A roster passed to the store is filtered to known assets, cached in the
 * defaults and used to pick a selection; a switch then stays provisional until the renderer
 * reports the new asset as loaded or failed. The store tests play the renderer by making those
 * reports themselves, and the loader tests play the backend by resuming a held continuation. A
 * second store over the same stored defaults stands for a new launch.
 */
#include "Core/Characters/CharacterStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Characters/CharacterService.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "MainThreadTest.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::core {
namespace {

using concurrencykit::Task;

// The title falls back to the id. It is read from c.id because the parameter has already been
// moved from by then.
AnimationCharacter character(std::string id, std::string assetId, std::string title = "") {
    AnimationCharacter c;
    c.id = std::move(id);
    c.assetId = std::move(assetId);
    c.title = title.empty() ? c.id : std::move(title);
    return c;
}

const AnimationCharacter A = character("A", "asset-a");
const AnimationCharacter B = character("B", "asset-b");
const AnimationCharacter C = character("C", "asset-c");
const AnimationCharacter foreign = character("X", "asset-unknown");

const Assets assets{{"asset-a", "asset-b", "asset-c"}};

std::vector<std::string> ids(const std::vector<AnimationCharacter>& characters) {
    std::vector<std::string> result;
    for (const auto& c : characters) result.push_back(c.id);
    return result;
}

class CharacterStoreTest : public ::testing::Test {
protected:
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();

    // Reads the fixture's current defaults, so a test can replace or fill them first and then
    // build a store that starts from that content.
    std::unique_ptr<CharacterStore> makeStore() { return std::make_unique<CharacterStore>(assets, defaults); }
    std::optional<std::string> storedId() const { return defaults->stringValue(CharacterStore::selectedIdKey); }
    // Null means that no cache is stored, which differs from the empty array stored for a roster
    // with no loadable character.
    nlohmann::json cache() const {
        const auto data = defaults->dataValue(CharacterStore::cacheKey);
        if (!data) return nullptr;
        return nlohmann::json::parse(data->begin(), data->end());
    }
    std::optional<std::string> selectedId(const CharacterStore& store) const {
        return store.selectedCharacter() ? std::optional(store.selectedCharacter()->id) : std::nullopt;
    }
};

TEST_F(CharacterStoreTest, FirstLaunchSelectsTheFirstLoadableCharacterAndARestartKeepsIt) {
    const testsupport::TemporaryFolder temporary("lumora-roster");
    const std::filesystem::path folder = temporary.path();
    defaults = platform::makeFileUserDefaults("lumora", folder);
    auto store = makeStore();
    EXPECT_TRUE(store->characters().empty());
    EXPECT_EQ(store->loadState(), RosterLoadState::idle);
    EXPECT_FALSE(store->selectedCharacter());

    // The unknown asset is filtered out before the default is chosen, so B, the first that
    // remains, is selected and stored although it came second. The roster keeps the given order
    // and is not sorted.
    store->update({foreign, B, A});
    EXPECT_EQ(ids(store->characters()), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(selectedId(*store), "B");
    EXPECT_EQ(storedId(), "B");
    EXPECT_EQ(store->loadState(), RosterLoadState::loaded);
    // Dropped from the cache too.
    EXPECT_EQ(cache(), nlohmann::json({B, A}));

    store->setSelectedCharacter(std::string("A"));
    // The next launch reads the file afresh.
    defaults = platform::makeFileUserDefaults("lumora", folder);
    // The roster comes from the cache and the choice from its own key, yet the load state is idle
    // because this store has not been given a roster since it was made.
    auto reopened = makeStore();
    EXPECT_EQ(ids(reopened->characters()), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(selectedId(*reopened), "A");
    EXPECT_EQ(reopened->loadState(), RosterLoadState::idle);
}

TEST_F(CharacterStoreTest, AStoredChoiceOutsideTheRosterIsKeptUntilItReturns) {
    defaults->set(CharacterStore::selectedIdKey, std::string("C"));
    auto store = makeStore();
    // C is stored but not offered, so the store shows A without writing it. Overwriting the stored
    // id here would lose the choice during a temporary gap in the roster.
    store->update({A, B});
    EXPECT_EQ(selectedId(*store), "A");
    EXPECT_EQ(storedId(), "C");

    // A roster none of whose characters is loadable.
    store->update({foreign});
    EXPECT_TRUE(store->characters().empty());
    EXPECT_FALSE(store->selectedCharacter());
    EXPECT_EQ(cache(), nlohmann::json::array());
    EXPECT_EQ(storedId(), "C");

    store->update({A, C});
    EXPECT_EQ(selectedId(*store), "C");
}

TEST_F(CharacterStoreTest, AnUndecodableCacheGivesAnEmptyRosterAndOneWarningAndStaysUntilTheNextUpdate) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    const std::string secretish = R"([{"id":"A","assetId":"asset-a","title":"private-title"}])";
    const platform::DefaultsData broken(secretish.begin(), secretish.end());
    // Two kinds of damage are tried: data that is valid JSON but does not decode as a roster, and
    // a string where data is expected.
    for (const platform::DefaultsValue& stored : {platform::DefaultsValue(broken), platform::DefaultsValue("text")}) {
        log->clear();
        defaults->set(CharacterStore::cacheKey, stored);
        auto store = makeStore();
        EXPECT_TRUE(store->characters().empty());
        EXPECT_EQ(defaults->object(CharacterStore::cacheKey), stored);
        const auto warnings = log->take("CharacterStore", fernhollowlogger::LogLevel::warning);
        // This check also accepts no warning at all, since it covers both kinds of damage; the
        // exact count for the broken array follows below. The title check keeps cached content out
        // of the log.
        EXPECT_LE(warnings.size(), 1u);
        for (const auto& line : warnings) EXPECT_EQ(line.find("private-title"), std::string::npos) << line;
    }
    // The undecodable array (no "animation") warned exactly once.
    defaults->set(CharacterStore::cacheKey, broken);
    auto store = makeStore();
    EXPECT_EQ(log->take("CharacterStore", fernhollowlogger::LogLevel::warning).size(), 1u);
    store->update({A});
    EXPECT_EQ(cache(), nlohmann::json({A}));
}

TEST_F(CharacterStoreTest, TheRenderHandshakeCommitsOnLoadAndRollsBackOnFailure) {
    // Each case is one renderer reaction to a pending switch from A to B, with the selection, the
    // stored id and the outcome it must lead to. An absent outcome means that the switch is still
    // pending.
    struct Case {
        std::string name;
        std::function<void(CharacterStore&)> renderer;
        std::string selected;
        std::string stored;
        std::optional<SelectionOutcome> outcome;
    };
    const std::vector<Case> cases = {
        {"loaded", [](CharacterStore& s) { s.confirmRenderedSelection("asset-b"); }, "B", "B",
         SelectionOutcome::confirmed("B")},
        {"failed", [](CharacterStore& s) { s.rejectPendingSelection("asset-b"); }, "A", "A",
         SelectionOutcome::rejected("B")},
        {"another asset's reports are ignored",
         [](CharacterStore& s) {
             s.confirmRenderedSelection("asset-c");
             s.rejectPendingSelection("asset-a");
         },
         "B", "A", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults = platform::makeInMemoryUserDefaults();
        auto store = makeStore();
        store->update({A, B, C});
        // The switch is announced, given its analytics record and only then selected. From here
        // the selection is B while the stored id stays A, so a restart before the renderer's
        // report would come back to A.
        store->beginPendingRender(B);
        store->setPendingSwitchAnalytics(PendingSwitchAnalytics{"A", analytics::AnalyticsInteractionSource::picker});
        store->selectWithoutPersisting(B);
        EXPECT_TRUE(store->isRenderingPendingCharacter());
        EXPECT_EQ(store->pendingRenderCharacter(), B);
        EXPECT_EQ(storedId(), "A");
        c.renderer(*store);
        EXPECT_EQ(selectedId(*store), c.selected);
        EXPECT_EQ(storedId(), c.stored);
        EXPECT_EQ(store->selectionOutcome(), c.outcome);
        if (c.outcome) {
            EXPECT_FALSE(store->isRenderingPendingCharacter());
            EXPECT_FALSE(store->characterLoadingPhase());
        }
        // A rejected switch drops its record. A confirmed one keeps it until
        // consumeSwitchAnalytics takes it.
        if (c.outcome && c.outcome->kind == SelectionOutcome::Kind::rejected) {
            EXPECT_FALSE(store->pendingSwitchAnalytics());
        }
    }
}

TEST_F(CharacterStoreTest, AChainOfSwitchesRollsBackToTheLastCommittedCharacter) {
    auto store = makeStore();
    store->update({A, B, C});
    // B is superseded before it is confirmed, so it never becomes the committed character.
    // Rejecting C therefore skips B and returns to A.
    store->selectWithoutPersisting(B);
    store->selectWithoutPersisting(C);
    store->rejectPendingSelection("asset-c");
    EXPECT_EQ(selectedId(*store), "A");
    EXPECT_EQ(store->selectionOutcome(), SelectionOutcome::rejected("C"));
    // A late report of the superseded switch changes nothing.
    store->confirmRenderedSelection("asset-b");
    EXPECT_EQ(selectedId(*store), "A");
    EXPECT_EQ(storedId(), "A");
    EXPECT_EQ(store->selectionOutcome(), SelectionOutcome::rejected("C"));
}

TEST_F(CharacterStoreTest, CharactersSharingAnAssetCommitAtOnce) {
    const AnimationCharacter twin = character("A2", "asset-a");
    auto store = makeStore();
    store->update({A, twin});
    // The twin uses the same asset as the selected A, so the switch is confirmed without a
    // renderer report. Waiting for one would leave it pending.
    store->selectWithoutPersisting(twin);
    EXPECT_EQ(store->selectionOutcome(), SelectionOutcome::confirmed("A2"));
    EXPECT_FALSE(store->isRenderingPendingCharacter());
    EXPECT_EQ(storedId(), "A2");
}

TEST_F(CharacterStoreTest, ARosterRefreshDuringASwitchKeepsOrRollsBackThePendingCharacter) {
    auto store = makeStore();
    store->update({A, B});
    store->selectWithoutPersisting(B);
    const AnimationCharacter freshB = character("B", "asset-b", "B renamed");
    store->update({A, freshB});
    EXPECT_EQ(store->selectedCharacter(), freshB);
    EXPECT_TRUE(store->isRenderingPendingCharacter());

    // Without B in the roster the pending switch cannot complete, so the store returns to A and
    // reports B as rejected.
    store->update({A});
    EXPECT_EQ(selectedId(*store), "A");
    EXPECT_EQ(store->selectionOutcome(), SelectionOutcome::rejected("B"));
    EXPECT_FALSE(store->isRenderingPendingCharacter());
}

TEST_F(CharacterStoreTest, SwitchAnalyticsAreTakenOnceForTheConfirmedCharacter) {
    auto store = makeStore();
    store->update({A, B});
    store->beginPendingRender(B);
    const PendingSwitchAnalytics record{"A", analytics::AnalyticsInteractionSource::hotkey};
    store->setPendingSwitchAnalytics(record);
    store->selectWithoutPersisting(B);
    store->confirmRenderedSelection("asset-b");
    // The record is claimed with the id that was switched to, not with the "A" it holds. A wrong
    // id gets nothing and leaves the record in place; the right one removes it, so the same switch
    // cannot be counted twice.
    EXPECT_EQ(store->consumeSwitchAnalytics("A"), std::nullopt);
    EXPECT_EQ(store->pendingSwitchAnalytics(), record);
    EXPECT_EQ(store->consumeSwitchAnalytics("B"), record);
    EXPECT_EQ(store->consumeSwitchAnalytics("B"), std::nullopt);
}

TEST_F(CharacterStoreTest, ResetDuringARenderForgetsTheChoiceButKeepsTheRoster) {
    auto store = makeStore();
    store->update({A, B});
    store->selectWithoutPersisting(B);
    // Both the choice and the cache leave the defaults, but the roster in memory stays, so
    // characters can still be offered without a new load.
    store->reset();
    EXPECT_FALSE(store->isRenderingPendingCharacter());
    EXPECT_FALSE(store->selectedCharacter());
    EXPECT_FALSE(defaults->contains(CharacterStore::selectedIdKey));
    EXPECT_FALSE(defaults->contains(CharacterStore::cacheKey));
    EXPECT_EQ(ids(store->characters()), (std::vector<std::string>{"A", "B"}));
}

TEST_F(CharacterStoreTest, RendererFailuresOfTheCommittedCharacterAndUnknownIdsAreReported) {
    auto store = makeStore();
    store->update({A, B});
    // A failure counts only if its asset is the selected character's, so the report for B is
    // ignored while A is selected.
    store->markSelectedCharacterFailed("asset-b");
    EXPECT_EQ(store->selectionOutcome(), std::nullopt);
    store->markSelectedCharacterFailed("asset-a");
    EXPECT_EQ(store->selectionOutcome(), SelectionOutcome::failed("A"));
    store->selectPendingCharacter("nobody");
    store->setSelectedCharacter(std::string("nobody"));
    EXPECT_EQ(selectedId(*store), "A");
    store->selectPendingCharacter("B");
    // Unlike selectWithoutPersisting, which can replace a pending switch, this call leaves the
    // pending one alone.
    store->selectPendingCharacter("A");  // refused while B renders
    EXPECT_EQ(selectedId(*store), "B");
}

TEST_F(CharacterStoreTest, ObserversHearOnlyRealChanges) {
    auto store = makeStore();
    int notified = 0;
    store->addObserver([&] { ++notified; });
    store->update({A, B});
    // One update may notify more than once, so the count after it serves as the baseline instead
    // of a fixed number. The three calls that follow set values the store already holds.
    const int afterUpdate = notified;
    EXPECT_GT(afterUpdate, 0);
    store->setCharacters({A, B});
    store->setSelectedCharacter(std::optional(A));
    store->setLoadState(RosterLoadState::loaded);
    EXPECT_EQ(notified, afterUpdate);
}

// The roster loader, driven on a manual main executor.
class CharacterServiceTest : public testing::MainThreadTest {
protected:
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();
    std::optional<std::string> selectedId(const CharacterStore& store) const {
        return store.selectedCharacter() ? std::optional(store.selectedCharacter()->id) : std::nullopt;
    }

    // The next fetch's result, handed over by the test.
    struct PendingFetch {
        // Empty until the fetch has started on the main executor, so a test must run the executor
        // before it answers.
        std::optional<concurrencykit::Continuation<std::vector<AnimationCharacter>>> continuation;
    };

    // Counts the fetch when it starts, then suspends until the test resumes the stored
    // continuation with a roster or an error. The counter is captured by reference and must
    // outlive the use of the returned action.
    CharacterService::FetchAction fetchVia(std::shared_ptr<PendingFetch> pending, int& fetches) {
        return [pending, &fetches]() -> Task<std::vector<AnimationCharacter>> {
            ++fetches;
            co_return co_await concurrencykit::withContinuation<std::vector<AnimationCharacter>>(
                [pending](auto continuation) { pending->continuation.emplace(std::move(continuation)); });
        };
    }

    std::shared_ptr<CharacterStore> store = std::make_shared<CharacterStore>(assets, defaults);
};

TEST_F(CharacterServiceTest, JoinedLoadsFetchOnceAndTheNextLoadFetchesAgain) {
    int fetches = 0;
    int loadingNotices = 0;
    auto pending = std::make_shared<PendingFetch>();
    auto service = CharacterService::make(store, fetchVia(pending, fetches));
    // Adds one for each notification heard while loading, so a second load or a repeated notice
    // would push the count past one.
    store->addObserver([&] { loadingNotices += store->loadState() == RosterLoadState::loading; });
    const auto first = service->initialize();
    // The second call arrives before the main executor has run the first, and joins it, so both
    // handles finish with the one answer below.
    const auto second = service->initialize();
    main->runUntilIdle();
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(loadingNotices, 1);
    ASSERT_TRUE(pending->continuation);
    pending->continuation->resume(std::vector<AnimationCharacter>{foreign, A});
    main->runUntilIdle();
    EXPECT_TRUE(first.isDone());
    EXPECT_TRUE(second.isDone());
    EXPECT_NO_THROW(first.result());
    EXPECT_EQ(store->loadState(), RosterLoadState::loaded);
    EXPECT_EQ(ids(store->characters()), std::vector<std::string>{"A"});

    // A finished load is not reused. The fetch is counted when it starts, so it needs no answer
    // for the check.
    service->initialize();
    main->runUntilIdle();
    EXPECT_EQ(fetches, 2);
}

TEST_F(CharacterServiceTest, LoadsWithoutARosterFailAndKeepWhatTheStoreHad) {
    store->update({A, B});
    store->setSelectedCharacter(std::string("B"));
    struct Case {
        std::string name;
        std::function<void(PendingFetch&)> answer;
        std::function<void(const concurrencykit::TaskHandle<void>&)> check;
    };
    const std::vector<Case> cases = {
        {"empty roster",
         [](PendingFetch& p) { p.continuation->resume(std::vector<AnimationCharacter>{}); },
         [](const auto& task) {
             // Caught by hand because EXPECT_THROW checks only the type, while the failure's case
             // matters too.
             try {
                 task.result();
                 ADD_FAILURE() << "no failure";
             } catch (const CharacterService::Failure& failure) {
                 EXPECT_EQ(failure.failureCase(), CharacterService::Failure::Case::emptyConfig);
             }
         }},
        {"fetch failure",
         [](PendingFetch& p) { p.continuation->resumeThrowing(std::runtime_error("HTTP 500")); },
         [](const auto& task) { EXPECT_THROW(task.result(), std::runtime_error); }},
    };
    // Both cases use the same store, so the second also starts from the failed state that the
    // first left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fetches = 0;
        auto pending = std::make_shared<PendingFetch>();
        auto service = CharacterService::make(store, fetchVia(pending, fetches));
        const auto task = service->initialize();
        main->runUntilIdle();
        c.answer(*pending);
        main->runUntilIdle();
        ASSERT_TRUE(task.isDone());
        c.check(task);
        EXPECT_EQ(store->loadState(), RosterLoadState::failed);
        EXPECT_EQ(ids(store->characters()), (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(selectedId(*store), "B");
        EXPECT_FALSE(service->isLoading());
    }
}

TEST_F(CharacterServiceTest, ALoadWhoseServiceIsReleasedEndsFailedNotLoading) {
    int fetches = 0;
    auto pending = std::make_shared<PendingFetch>();
    auto service = CharacterService::make(store, fetchVia(pending, fetches));
    const auto task = service->initialize();
    main->runUntilIdle();
    // Released while the fetch is suspended. The task outlives the service and ends with
    // CancellationError once the fetch answers, and the late roster is not applied. The load state
    // must become failed, or observers would go on seeing a load that no longer has a service.
    service.reset();
    // The backend answers after all.
    pending->continuation->resume(std::vector<AnimationCharacter>{A});
    main->runUntilIdle();
    ASSERT_TRUE(task.isDone());
    EXPECT_THROW(task.result(), concurrencykit::CancellationError);
    EXPECT_EQ(store->loadState(), RosterLoadState::failed);
    EXPECT_TRUE(store->characters().empty());
}

TEST_F(CharacterServiceTest, TheControllerResetsMemoryByCharacterId) {
    std::vector<std::string> reset;
    // The action receives the character's id, here "B", and an exception it throws reaches the
    // caller of resetMemory.
    CharacterController controller(B, {[&](std::string id) -> Task<void> {
                                       reset.push_back(id);
                                       co_return;
                                   }});
    concurrencykit::runBlocking(controller.resetMemory());
    EXPECT_EQ(reset, std::vector<std::string>{"B"});
    CharacterController failing(A, {[](std::string) -> Task<void> { throw std::runtime_error("offline"); }});
    EXPECT_THROW(concurrencykit::runBlocking(failing.resetMemory()), std::runtime_error);
}

}  // namespace
}  // namespace lumora::core
