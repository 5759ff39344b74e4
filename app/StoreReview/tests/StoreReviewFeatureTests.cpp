/*
 * Exercises the review feature's counting, waiting and cancelling on a controlled clock. Most
 * tests use a Fixture, whose TestStore takes each action together with a closure that makes the
 * expected state change; an action sent without a closure is one that should change nothing. The
 * closing test builds the real store through makeStoreReviewStore and steps its executor and clock
 * by hand.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Core/FeatureStore/testing/IssueTesting.h"
#include "Core/FeatureStore/testing/TestStore.h"
#include "StoreReview/StoreReviewFeature.h"

namespace lumora::storereview {
namespace {

using namespace std::chrono_literals;
using Feature = StoreReviewFeature;
using State = Feature::State;
using TestStore = core::testing::TestStore<Feature>;

StoreReviewEligibility allowed(std::optional<std::int64_t> turns = 5) { return {turns, true}; }
// Differs from allowed() only in the flag, so a refusal under it comes from canRequestReview and
// not from the number.
StoreReviewEligibility notAllowed(std::optional<std::int64_t> turns = 5) { return {turns, false}; }

// A store whose eligibility client answers what `answer` holds at that moment.
struct Fixture {
    // Shared with the client's lambda, so writing through it later changes what the store hears at
    // the end of a wait. It must be declared before the store, whose initialiser captures it.
    std::shared_ptr<StoreReviewEligibility> answer = std::make_shared<StoreReviewEligibility>(allowed());
    TestStore store{State{}, Feature{}, Feature::Dependencies{{[answer = answer]() -> concurrencykit::Task<StoreReviewEligibility> {
                                                               co_return *answer;
                                                           }}}};

    // Completes turns up to `count` (exclusive) under `eligibility`, none of them starting a wait.
    void countUpTo(std::int64_t count, StoreReviewEligibility eligibility) {
        // Continues from the current count: from 0, countUpTo(5) sends turns 1 to 4 and leaves the
        // fifth to the caller.
        for (std::int64_t n = *store.state().completedCharacterTurns + 1; n < count; ++n) {
            store.send(Feature::CharacterTurnCompleted{eligibility}, [n](State& s) { s.completedCharacterTurns = n; });
        }
    }
    void turnStartingTheWait(std::int64_t count, StoreReviewEligibility eligibility = allowed()) {
        store.send(Feature::CharacterTurnCompleted{eligibility}, [count](State& s) {
            s.completedCharacterTurns = count;
            s.isRequestPending = true;
        });
    }
    // The wait's answer arrives and still allows the request.
    void requestBecomesDue() {
        // Matches the action by type only; tests that care which eligibility came back pass a
        // whole RequestDelayElapsed instead.
        store.receive<Feature::RequestDelayElapsed>([](State& s) {
            s.isRequestPending = false;
            s.shouldRequestReview = true;
        });
    }
};

TEST(StoreReviewFeatureTests, TheFifthAllowedTurnWaitsTwoSecondsThenTheRequestIsDueAndStays) {
    Fixture f;
    f.countUpTo(5, allowed());
    f.turnStartingTheWait(5);
    // One millisecond short of the delay nothing may have arrived; the next one completes it.
    f.store.advance(1999ms);
    EXPECT_EQ(f.store.waitingActions(), 0u);
    f.store.advance(1ms);
    f.requestBecomesDue();
    // Due: a sixth turn is not counted, speech changes nothing.
    f.store.send(Feature::CharacterTurnCompleted{allowed()});
    f.store.send(Feature::UserStartedSpeaking{});
    f.store.send(Feature::SessionReset{}, [](State& s) { s = State{}; });
}

TEST(StoreReviewFeatureTests, SpeechOrUnbindingDuringTheWaitCancelsItAndTheNextTurnWaitsAgain) {
    for (const Feature::Action stop : {Feature::Action{Feature::UserStartedSpeaking{}},
                                       Feature::Action{Feature::ConversationBecameInactive{}}}) {
        SCOPED_TRACE(stop.index());
        Fixture f;
        f.countUpTo(5, allowed());
        f.turnStartingTheWait(5);
        f.store.advance(1s);
        f.store.send(stop, [](State& s) { s.isRequestPending = false; });
        // Goes well past the moment the first wait would have ended, so a wait that survived the
        // stop would show up as an action.
        f.store.advance(5s);
        EXPECT_EQ(f.store.waitingActions(), 0u);
        // Cancelling keeps the count at 5, so the very next turn qualifies and waits the full two
        // seconds again.
        f.turnStartingTheWait(6);
        f.store.advance(2s);
        f.requestBecomesDue();
    }
}

TEST(StoreReviewFeatureTests, NoPositiveRequiredNumberCountsTurnsButNeverWaits) {
    // Ten turns exceed each of these numbers, so only the rule that the number be present and
    // positive can hold the request back.
    for (const std::optional<std::int64_t> required : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{0},
                                                       std::optional<std::int64_t>{-3}}) {
        SCOPED_TRACE(required ? std::to_string(*required) : std::string("none"));
        Fixture f;
        f.countUpTo(11, allowed(required));
        EXPECT_EQ(*f.store.state().completedCharacterTurns, 10);
        EXPECT_EQ(f.store.runningEffects(), 0u);
    }
}

TEST(StoreReviewFeatureTests, NotAllowedAtTheTurnStartsNoWaitALaterAllowedTurnDoes) {
    Fixture f;
    // Turns 5 and 6 already reach the required 5; the flag alone stops them, and turn 7 differs
    // only in that flag.
    f.countUpTo(7, notAllowed());
    EXPECT_EQ(f.store.runningEffects(), 0u);
    f.turnStartingTheWait(7);
    // A turn during the wait is counted and starts no second wait.
    f.store.send(Feature::CharacterTurnCompleted{allowed()}, [](State& s) { s.completedCharacterTurns = 8; });
    // Two seconds from turn 7 are enough, which shows that the turn in between did not restart the
    // wait.
    f.store.advance(2s);
    f.requestBecomesDue();
}

TEST(StoreReviewFeatureTests, AllowedAtTheTurnButNotTwoSecondsLaterEndsTheWaitQuietly) {
    Fixture f;
    f.countUpTo(5, allowed());
    f.turnStartingTheWait(5);
    *f.answer = notAllowed();
    f.store.advance(2s);
    // The action carries the answer fetched after the delay, not the eligibility that came with
    // the turn.
    f.store.receive(Feature::RequestDelayElapsed{notAllowed()}, [](State& s) { s.isRequestPending = false; });
    EXPECT_EQ(*f.store.state().completedCharacterTurns, 5);
    // A required number raised meanwhile keeps the request from being due too.
    *f.answer = allowed(20);
    // The turn itself still says 5, so the wait starts; the fresh answer says 20, and 6 turns fall
    // short of it.
    f.turnStartingTheWait(6);
    f.store.advance(2s);
    f.store.receive(Feature::RequestDelayElapsed{allowed(20)}, [](State& s) { s.isRequestPending = false; });
}

TEST(StoreReviewFeatureTests, SessionResetDuringTheWaitCancelsItAndALateAnswerIsIgnored) {
    Fixture f;
    f.countUpTo(5, allowed());
    f.turnStartingTheWait(5);
    f.store.send(Feature::SessionReset{}, [](State& s) { s = State{}; });
    f.store.advance(3s);
    EXPECT_EQ(f.store.waitingActions(), 0u);
    // Shows that the reset ended the sleeping effect, not merely that its answer was dropped.
    EXPECT_EQ(f.store.runningEffects(), 0u);
    // An answer that still arrives finds nothing pending.
    f.store.send(Feature::RequestDelayElapsed{allowed()});
}

TEST(StoreReviewFeatureTests, TheDefaultClientReportsItsIssueAndAnswersIneligible) {
    core::testing::ExpectIssue expected("Unimplemented: 'StoreReviewEligibilityClient.current'");
    // No dependencies are given, so the client keeps its default operation.
    TestStore store{State{}};
    // Each turn brings its own eligibility, so the default client is not consulted until the wait
    // started by the fifth turn is over.
    for (std::int64_t n = 1; n < 5; ++n) {
        store.send(Feature::CharacterTurnCompleted{allowed()}, [n](State& s) { s.completedCharacterTurns = n; });
    }
    store.send(Feature::CharacterTurnCompleted{allowed()}, [](State& s) {
        s.completedCharacterTurns = 5;
        s.isRequestPending = true;
    });
    store.advance(2s);
    store.receive(Feature::RequestDelayElapsed{StoreReviewEligibility::ineligible()},
                  [](State& s) { s.isRequestPending = false; });
}

TEST(StoreReviewFeatureTests, TheMadeStoreAsksTheGivenEligibilityAfterTheDelay) {
    auto main = std::make_shared<concurrencykit::ManualExecutor>("main");
    auto clock = std::make_shared<concurrencykit::TestClock>();
    int asked = 0;
    auto store = makeStoreReviewStore(
        [&asked]() -> concurrencykit::Task<StoreReviewEligibility> {
            ++asked;
            co_return allowed(1);
        },
        core::StoreOptions{main, main, clock});
    EXPECT_EQ(store->state(), State{});
    store->send(Feature::CharacterTurnCompleted{allowed(1)});
    // Lets the effect reach its sleep before the clock moves; advancing first would leave the two
    // seconds still to run. The second run delivers the answer.
    main->runUntilIdle();
    clock->advance(2s);
    main->runUntilIdle();
    // The turn's own check used the eligibility in the action, so the client was asked just once,
    // after the delay.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(*store->state().shouldRequestReview);
}

}  // namespace
}  // namespace lumora::storereview
