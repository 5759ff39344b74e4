/*
 * Drives RenderingEngineManager with a scripted engine and a test clock and checks the phases,
 * engine calls, waits and reports that follow. Calls on the manager come out as recorded lines of
 * the engine, and engine events come back through send(), which settles the executors so that
 * their effects are visible on return. Download progress is polled on the clock, so those tests
 * advance time by hand. Much of what is tested turns on the active scene id: events and requests
 * for another id must leave the current character alone.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "SDK/tests/SDKTestFixture.h"

namespace lumora::sdk::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace ev = renderingcontracts::renderingevent;
using Phase = CharacterLoadPhase;

class RenderingEngineManagerTest : public SDKTest {
protected:
    // Every phase change from now on, as the observers see them.
    concurrencykit::ChangeObservers::Token recordPhases() {
        // Recording starts from the phase at this moment, so what happened before isn't listed.
        // The observer stays registered even if the token is dropped; the token is needed just to
        // remove it early.
        phases.clear();
        lastPhase = manager->loadPhase();
        return manager->addObserver([this] {
            // Observers are also called for changes other than the phase, such as the hidden flag,
            // so a call with the same phase is skipped.
            if (lastPhase == manager->loadPhase()) return;
            lastPhase = manager->loadPhase();
            phases.push_back(lastPhase);
        });
    }
    void load(const std::string& id) {
        manager->loadCharacter(id, nullptr);
        settle();
    }

    std::vector<Phase> phases;
    Phase lastPhase;
};

TEST_F(RenderingEngineManagerTest, LoadingRequestsTheEngineOnceAndReplacesAnotherCharacter) {
    // An empty id is ignored: the engine gets no call and the phase stays idle.
    manager->loadCharacter("", nullptr);
    settle();
    EXPECT_THAT(engine->takeCalls(), IsEmpty());
    EXPECT_EQ(manager->loadPhase(), Phase::idle());

    recordPhases();
    load("7");
    load("7");  // already active, also while it loads
    EXPECT_THAT(engine->takeCalls(), ElementsAre("load 7"));
    EXPECT_TRUE(manager->isLoadingCharacter());
    EXPECT_EQ(manager->characterSceneIdActive(), "7");

    load("9");
    EXPECT_THAT(engine->takeCalls(), ElementsAre("unload", "load 9"));
    // A replacement goes through idle, since the old character is unloaded before the new one is
    // requested. The repeated load of 7 adds no phase.
    EXPECT_THAT(phases, ElementsAre(Phase::checking("7"), Phase::idle(), Phase::checking("9")));
}

TEST_F(RenderingEngineManagerTest, ProgressPollsNeverGoBackAndEndAtOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<std::optional<float>> reports;
        std::vector<Phase> expected;
    };
    // In the first case 0.2 and 0.5 each give a downloading phase, 0.4 gives none because it is
    // below 0.5, and 1.3 counts as complete and moves on to processing. Checking comes first each
    // time, from the load itself.
    const std::vector<Case> cases = {
        {"rising and falling", {0.2f, 0.5f, 0.4f, 1.3f},
         {Phase::checking("s"), Phase::downloading("s", 0.2f), Phase::downloading("s", 0.5f), Phase::processing("s")}},
        {"negative and not a number count as nothing yet", {-0.5f, nan, 0.3f, 1.0f},
         {Phase::checking("s"), Phase::downloading("s", 0.0f), Phase::downloading("s", 0.3f), Phase::processing("s")}},
        {"no report leaves the phase", {std::nullopt, std::nullopt, 0.6f, 1.0f},
         {Phase::checking("s"), Phase::downloading("s", 0.6f), Phase::processing("s")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one manager, so the scene left by the previous case is unloaded first;
        // otherwise loading "s" again would be ignored as already active. Recording begins after
        // this, which keeps the idle phase out of the list.
        manager->unloadCharacter("s");
        settle();
        engine->setProgress("s", c.reports);
        auto token = recordPhases();
        load("s");
        // One interval for each report is enough to use up the script and reach the value that
        // ends the polling.
        for (std::size_t i = 0; i < c.reports.size(); ++i) advance(RenderingEngineManager::kProgressPollInterval);
        manager->removeObserver(token);
        EXPECT_EQ(phases, c.expected);
        EXPECT_EQ(clock->pendingTimers(), 0u) << "polling ends at 1";
    }
}

TEST_F(RenderingEngineManagerTest, ProgressOfAnEarlierAttemptIsNotPolled) {
    // A single report stays in the script, so any poll of "a" would keep finding 0.5. Scene "b"
    // has no reports and must therefore stay in checking.
    engine->setProgress("a", {0.5f});
    load("a");
    load("b");
    advance(RenderingEngineManager::kProgressPollInterval * 3);
    EXPECT_EQ(manager->loadPhase(), Phase::checking("b"));
    send(ev::CharacterLoaded{"b"});
    EXPECT_EQ(manager->loadPhase(), Phase::ready("b"));
    // The loaded event ends the polling too, although the progress of "b" never reached 1.
    EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(RenderingEngineManagerTest, EffectsWaitForAReadyCharacterAndDropWithItsFailure) {
    manager->playEffect("early");  // no character yet: kept for the next one
    load("7");
    manager->playEffect("5");
    manager->playEffect("10");
    EXPECT_THAT(engine->takeCalls(), ElementsAre("load 7"));
    send(ev::CharacterLoaded{"7"});
    EXPECT_THAT(engine->takeCalls(), ElementsAre("effect early", "effect 5", "effect 10"));
    EXPECT_TRUE(manager->isUnityViewReady());
    manager->playEffect("6");
    EXPECT_THAT(engine->takeCalls(), ElementsAre("effect 6"));

    load("8");
    // This effect is queued for character 8 and is discarded when that load fails.
    manager->playEffect("9");
    send(ev::CharacterLoadingFailed{"8", "bundle missing"});
    manager->playEffect("11");  // after the failure: queued, not played
    load("8");
    send(ev::CharacterLoaded{"8"});
    // Effect 9 is gone and effect 11, queued after the failure, plays once the second attempt has
    // loaded. There is one unload, for character 7; retrying the failed 8 needs none.
    EXPECT_THAT(engine->takeCalls(), ElementsAre("unload", "load 8", "load 8", "effect 11"));
}

TEST_F(RenderingEngineManagerTest, AFailedLoadIsReportedOnlyForTheActiveCharacter) {
    load("7");
    // Late events of scene 6 arrive while 7 is active, so they change neither the phase nor the
    // reports.
    send(ev::CharacterLoadingFailed{"6", "late"});
    send(ev::CharacterLoaded{"6"});
    EXPECT_EQ(manager->loadPhase(), Phase::checking("7"));
    EXPECT_THAT(reports->lines(), IsEmpty());

    send(ev::CharacterLoadingFailed{"7", "no scene"});
    EXPECT_EQ(manager->loadPhase(), Phase::failed("7", "no scene"));
    // A failure clears the active id but keeps the scene in the failed phase. That is how a later
    // unload of 7 can still find its target.
    EXPECT_FALSE(manager->characterSceneIdActive());
    EXPECT_FALSE(manager->isLoadingCharacter());
    EXPECT_THAT(reports->lines(), ElementsAre("CharacterLoadFailure 1 {NSLocalizedDescription=Character load failed, "
                                              "scene_id=7, unity_error=no scene}"));

    // The failed character can still be unloaded, once.
    manager->unloadCharacter("8");
    // The first unload of 7 reaches the engine and resets the phase to idle; the second finds
    // nothing left and adds no call, and neither did the one for 8.
    manager->unloadCharacter("7");
    manager->unloadCharacter("7");
    EXPECT_THAT(engine->takeCalls(), ElementsAre("load 7", "unload"));
    EXPECT_EQ(manager->loadPhase(), Phase::idle());
}

TEST_F(RenderingEngineManagerTest, CharacterSwitchPausesTheEngineUnderTheUnloadGuard) {
    // Nothing is active yet, so this does nothing. Once 7 is active the request for 8 is ignored
    // as well, which leaves one pause and one resume, both for 7.
    manager->setCharacterSwitch(true, "7");
    load("7");
    manager->setCharacterSwitch(true, "8");
    manager->setCharacterSwitch(true, "7");
    manager->setCharacterSwitch(false, "7");
    EXPECT_THAT(engine->takeCalls(), ElementsAre("load 7", "pause", "resume"));
    EXPECT_EQ(manager->loadPhase(), Phase::checking("7"));
}

TEST_F(RenderingEngineManagerTest, EngineWaitersResumeInOrderOnceLoadedOrFailed) {
    // The successful case has to run first: the log belongs to the fixture object and outlives the
    // restart below, so a warning from the failed case would otherwise be counted in both.
    for (bool failed : {false, true}) {
        SCOPED_TRACE(failed ? "load failed" : "loaded");
        // The outcome of the engine load stays with the manager, so each case needs a new one. The
        // last one is left to the regular TearDown.
        TearDown();
        SetUp();
        std::vector<int> order;
        // The coroutine reaches manager and order through this lambda object, so the lambda must
        // outlive the tasks started from it; n is copied into each coroutine's own frame.
        auto waiter = [&](int n) -> concurrencykit::Task<void> {
            co_await manager->waitForEngineToLoad();
            order.push_back(n);
        };
        auto first = start(waiter(1));
        auto second = start(waiter(2));
        EXPECT_EQ(manager->engineLoadWaiterCount(), 2u);
        EXPECT_THAT(order, IsEmpty());
        if (failed) {
            send(ev::EngineLoadFailed{});
        } else {
            send(ev::EngineLoaded{});
        }
        EXPECT_THAT(order, ElementsAre(1, 2));
        EXPECT_EQ(manager->engineLoadWaiterCount(), 0u);
        // After a failure the manager still says that the engine isn't loaded, yet a new wait
        // returns at once. Waiting ends with either outcome and doesn't promise a usable engine.
        EXPECT_EQ(manager->shouldWaitForEngineToLoad(), failed);
        auto later = start(waiter(3));
        EXPECT_TRUE(later.isDone()) << "a later wait returns at once";
        EXPECT_EQ(log->count(fernhollowlogger::LogLevel::warning, "RenderingEngineManager"), failed ? 1u : 0u);
    }
}

TEST_F(RenderingEngineManagerTest, WaitingForACharacterEndsWithItsOutcome) {
    struct Case {
        const char* name;
        std::function<void()> then;
        std::optional<bool> outcome;  // none: still waiting
    };
    const std::vector<Case> cases = {
        {"loaded", [&] { send(ev::CharacterLoaded{"7"}); }, true},
        {"failed", [&] { send(ev::CharacterLoadingFailed{"7", "x"}); }, false},
        {"unloaded", [&] { manager->unloadCharacter("7"); }, false},
        {"replaced", [&] { load("8"); }, false},
        {"another id's events", [&] { send(ev::CharacterLoaded{"8"}); send(ev::CharacterLoadingFailed{"8", "x"}); },
         std::nullopt},
        {"progress", [&] { engine->setProgress("7", {0.5f}); advance(std::chrono::seconds(1)); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings the manager back to idle from whatever the last case left: 7 or 8 active, or
        // nothing active after a failure. In that last state there is no active id to read, so the
        // unload of 7 below clears the failed phase.
        manager->unloadCharacter(manager->characterSceneIdActive().value_or("8"));
        manager->unloadCharacter("7");
        settle();
        load("7");
        auto waiting = start(manager->waitForCharacterLoad("7"));
        EXPECT_FALSE(waiting.isDone());
        c.then();
        settle();
        if (c.outcome) {
            ASSERT_TRUE(waiting.isDone());
            EXPECT_EQ(waiting.result(), *c.outcome);
        } else {
            EXPECT_FALSE(waiting.isDone());
            // Cancelling takes effect when the waiting task next runs, and on a manual executor
            // that needs the settle() after it.
            waiting.cancel();
            settle();
            ASSERT_TRUE(waiting.isDone());
            EXPECT_FALSE(waiting.result()) << "a cancelled wait gives false";
        }
    }
}

TEST_F(RenderingEngineManagerTest, AWaitBeforeTheLoadWaitsForIt) {
    auto waiting = start(manager->waitForCharacterLoad("7"));
    // No load of 7 has begun yet, so loading 6 doesn't end this wait. Replacing a 7 that is
    // already loading would end it with false.
    load("6");
    send(ev::CharacterLoaded{"6"});
    EXPECT_FALSE(waiting.isDone());
    load("7");
    send(ev::CharacterLoaded{"7"});
    ASSERT_TRUE(waiting.isDone());
    EXPECT_TRUE(waiting.result());
    // Already ready: at once.
    EXPECT_TRUE(start(manager->waitForCharacterLoad("7")).result());
}

TEST_F(RenderingEngineManagerTest, VisibilityFollowsHiddenAndLoadingWhenTheEngineOffersIt) {
    auto visible = std::make_shared<ScriptedVisibilityEngine>();
    auto own = RenderingEngineManager::make(visible, clock);
    own->setViewHidden(true);
    own->loadCharacter("7", nullptr);
    // The wish to hide gives way while a character loads, so this repeats "shown" to the engine.
    own->setViewHidden(true);  // unchanged: still applied
    visible->send(ev::CharacterLoaded{"7"});
    settle();
    own->setViewHidden(false);
    // In order: the first hide, the load showing the view again, the load itself, the repeated
    // hide during loading, the hide that takes effect once loaded, and the final show.
    EXPECT_THAT(visible->takeCalls(), ElementsAre("hidden", "shown", "load 7", "shown", "hidden", "shown"));

    // Only a real change is announced.
    int changes = 0;
    own->addObserver([&] { ++changes; });
    own->setViewHidden(false);
    // The loaded event has already made the view ready, so setting it again is no change.
    own->setUnityViewReady(true);
    EXPECT_EQ(changes, 0);
    own->setViewHidden(true);
    EXPECT_EQ(changes, 1);
}

TEST_F(RenderingEngineManagerTest, ReleasingTheManagerEndsItsTasks) {
    load("7");
    EXPECT_EQ(engine->subscribers(), 1u);
    manager.reset();
    settle();
    // The manager's event subscription and progress polling must not keep it alive; with the last
    // reference gone and the executors run, both have ended.
    EXPECT_EQ(engine->subscribers(), 0u);
    EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(RenderingEngineManagerTest, EmptyOffscreenFramesEndAtOnce) {
    auto frames = manager->emptyOffscreenFrames();
    auto next = start(frames.next());
    ASSERT_TRUE(next.isDone());
    EXPECT_FALSE(next.result());
}

}  // namespace
}  // namespace lumora::sdk::testing
