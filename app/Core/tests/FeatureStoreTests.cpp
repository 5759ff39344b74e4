/*
 * Exercises the feature store with a small counter feature whose reducer changes state and returns
 * effects that send further actions. Most tests use a TestStore, where time moves only through
 * advance, and each action sent by an effect waits until receive checks it along with the state it
 * produces. Others build a plain Store on a manual executor to watch field notifications and
 * destruction. The last tests check the test tools themselves, by expecting the failures they
 * raise.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/FeatureStore/Effect.h"
#include "Core/FeatureStore/ObservedField.h"
#include "Core/FeatureStore/Store.h"
#include "Core/FeatureStore/testing/IssueTesting.h"
#include "Core/FeatureStore/testing/TestStore.h"

namespace lumora::core {
namespace {

using namespace std::chrono_literals;
using concurrencykit::Task;

// A small feature: a counter that can load a number after a delay.
struct Counter {
    struct State {
        Observed<int> count;
        // Unlike count, this field notifies on every assignment, even of an equal value.
        Observed<int> ticks{0, Notify::always};
        bool operator==(const State&) const = default;
    };
    struct Increment {
        bool operator==(const Increment&) const = default;
    };
    struct Load {  // starts a delayed load under "load", cancelling one in flight
        std::chrono::milliseconds after;
        bool operator==(const Load&) const = default;
    };
    struct Loaded {
        int value;
        bool operator==(const Loaded&) const = default;
    };
    struct CancelLoad {
        bool operator==(const CancelLoad&) const = default;
    };
    struct Both {  // two loads merged, neither cancellable
        bool operator==(const Both&) const = default;
    };
    struct SendAtOnce {  // sends twice without waiting, under "load"
        bool operator==(const SendAtOnce&) const = default;
    };
    struct Tick {
        bool operator==(const Tick&) const = default;
    };
    struct SendAndWait {  // sends twice, each time waiting for the store to take it, under "load"
        bool operator==(const SendAndWait&) const = default;
    };
    using Action = std::variant<Increment, Load, Loaded, CancelLoad, Both, SendAtOnce, Tick, SendAndWait>;
    struct Dependencies {
        // The default number, so an ordinary Load ends in Loaded{42}. A test can pass its own
        // function instead.
        std::function<int()> number = [] { return 42; };
    };

    // Sleeps and then sends one Loaded. Value and delay are captured by copy because the effect
    // runs after this call has returned.
    static Effect<Action> delayed(int value, std::chrono::milliseconds after) {
        return Effect<Action>::run([value, after](Send<Action> send) -> Task<void> {
            co_await concurrencykit::sleepFor(after);
            send(Loaded{value});
        });
    }

    // Changes state directly for the plain actions and returns an effect for the others. Branches
    // that return nothing themselves fall through to none() at the end.
    Effect<Action> reduce(State& state, const Action& action, const Dependencies& dependencies) const {
        if (std::get_if<Increment>(&action)) {
            state.count = *state.count + 1;
        } else if (const auto* load = std::get_if<Load>(&action)) {
            // The flag true cancels an effect already running under "load". The number is fetched
            // here, while reducing, not after the delay.
            return delayed(dependencies.number(), load->after).cancellable("load", true);
        } else if (const auto* loaded = std::get_if<Loaded>(&action)) {
            state.count = loaded->value;
        } else if (std::get_if<CancelLoad>(&action)) {
            return Effect<Action>::cancel("load");
        } else if (std::get_if<Both>(&action)) {
            return Effect<Action>::merge({delayed(1, 10ms), Effect<Action>::none(), delayed(2, 20ms)});
        } else if (std::get_if<SendAtOnce>(&action)) {
            // The body never suspends between the sends, so both actions are queued before
            // anything else can run on the executor.
            return Effect<Action>::run([](Send<Action> send) -> Task<void> {
                       send(Loaded{7});
                       send(Loaded{8});
                       co_return;
                   })
                .cancellable("load");
        } else if (std::get_if<Tick>(&action)) {
            // Assigns the value it already has, which matters only because ticks always notifies.
            state.ticks = *state.ticks;
        } else if (std::get_if<SendAndWait>(&action)) {
            // The second send does not begin until the first has been taken or dropped.
            return Effect<Action>::run([](Send<Action> send) -> Task<void> {
                       co_await send.andWait(Loaded{7});
                       co_await send.andWait(Loaded{8});
                   })
                .cancellable("load");
        }
        return Effect<Action>::none();
    }
};

using CounterStore = testing::TestStore<Counter>;

TEST(FeatureStoreTests, ReducerChangesAndEffectActionsAreChecked) {
    CounterStore store(Counter::State{});
    // The closure describes the expected change to the previous state. Sends without one, such as
    // the Load below, expect the state to stay the same.
    store.send(Counter::Increment{}, [](auto& state) { state.count = 1; });
    store.send(Counter::Load{100ms});
    store.advance(100ms);
    store.receive(Counter::Loaded{42}, [](auto& state) { state.count = 42; });
}

TEST(FeatureStoreTests, DependenciesAreTheCreatorsOverTheFeaturesDefaults) {
    CounterStore store(Counter::State{}, {}, Counter::Dependencies{[] { return 5; }});
    store.send(Counter::Load{0ms});
    // Naming only the type checks which case arrived; the value 5 is then checked through the
    // state.
    store.receive<Counter::Loaded>([](auto& state) { state.count = 5; });
}

TEST(FeatureStoreTests, CancellableWithCancelInFlightReplacesTheRunningEffect) {
    CounterStore store(Counter::State{});
    store.send(Counter::Load{100ms});
    store.advance(50ms);
    // Replaces the first load at 50 ms, so the new one ends at 150 ms.
    store.send(Counter::Load{100ms});
    store.advance(60ms);  // the first would have ended here
    // The time is now 110 ms, past the first load's end at 100 ms. An empty queue shows that it
    // was cancelled.
    EXPECT_EQ(store.waitingActions(), 0u);
    // Reaches 150 ms, where the second load sends its number.
    store.advance(40ms);
    store.receive(Counter::Loaded{42}, [](auto& state) { state.count = 42; });
}

TEST(FeatureStoreTests, CancelledEffectsSendNothingMoreEvenWhatIsOnItsWay) {
    CounterStore store(Counter::State{});
    store.send(Counter::Load{100ms});
    store.send(Counter::CancelLoad{});
    // Goes well past the 100 ms delay, so a load that had survived would have sent by now.
    store.advance(200ms);
    EXPECT_EQ(store.waitingActions(), 0u);
    EXPECT_EQ(store.runningEffects(), 0u);

    // Both actions are queued on the main executor before the cancel arrives.
    store.send(Counter::SendAtOnce{});
    store.executor()->runOne();  // the effect body runs and sends twice
    // The cancel must also drop actions already sent but not yet delivered, not just stop the
    // body.
    store.send(Counter::CancelLoad{});
    store.runUntilIdle();
    EXPECT_EQ(store.waitingActions(), 0u);
}

TEST(FeatureStoreTests, AWaitedSendResumesOnceTheStoreTookTheActionOrDroppedIt) {
    CounterStore store(Counter::State{});
    store.send(Counter::SendAndWait{});
    store.executor()->runOne();  // the body sends its first action and waits
    EXPECT_EQ(store.waitingActions(), 0u);
    // Taking this action lets the body resume and send Loaded{8}, which the next line receives.
    store.receive(Counter::Loaded{7}, [](auto& state) { state.count = 7; });
    store.receive(Counter::Loaded{8}, [](auto& state) { state.count = 8; });

    // Cancelled while its action travels: the action is dropped and the body goes on, sending nothing more.
    store.send(Counter::SendAndWait{});
    store.executor()->runOne();
    store.send(Counter::CancelLoad{});
    store.runUntilIdle();
    EXPECT_EQ(store.waitingActions(), 0u);
    // Zero running effects shows that the dropped send did not leave the body waiting forever.
    EXPECT_EQ(store.runningEffects(), 0u);
}

TEST(FeatureStoreTests, MergedEffectsAllRun) {
    CounterStore store(Counter::State{});
    store.send(Counter::Both{});
    // Both effects start together, so the first ends at 10 ms and the second at 20 ms, after the
    // next advance.
    store.advance(10ms);
    store.receive(Counter::Loaded{1}, [](auto& state) { state.count = 1; });
    store.advance(10ms);
    store.receive(Counter::Loaded{2}, [](auto& state) { state.count = 2; });
}

TEST(FeatureStoreTests, AwaitedSendEndsWithItsEffectAndCancellingTheWaitCancelsIt) {
    CounterStore store(Counter::State{});
    StoreTask task = store.send(Counter::Load{100ms});
    bool finished = false;
    // The lambda refers to task and finished by reference, so both must outlive the waiter.
    auto waiter = concurrencykit::spawn(store.executor(), [&]() -> Task<void> {
        co_await task.finish();
        finished = true;
    });
    store.advance(50ms);
    EXPECT_FALSE(finished);
    store.advance(50ms);
    store.receive(Counter::Loaded{42}, [](auto& state) { state.count = 42; });
    // The wait ends with the effect, once its sleep is over and its action has been sent.
    EXPECT_TRUE(finished);
    EXPECT_TRUE(task.isDone());

    StoreTask second = store.send(Counter::Load{100ms});
    auto cancelledWaiter = concurrencykit::spawn(store.executor(), [&]() -> Task<void> { co_await second.finish(); });
    // Lets the waiter reach its co_await, so the cancel below hits a wait in progress.
    store.runUntilIdle();
    cancelledWaiter.cancel();
    store.advance(100ms);
    // Cancelling the waiter passes on to the effect it was waiting for.
    EXPECT_TRUE(second.isCancelled());
    EXPECT_TRUE(cancelledWaiter.isDone());
    EXPECT_EQ(store.waitingActions(), 0u);
}

TEST(FeatureStoreTests, FieldsNotifyOnRealChangesOnceAfterTheReducerWithTheSendsAnimation) {
    auto main = std::make_shared<concurrencykit::ManualExecutor>();
    Store<Counter> store(Counter::State{}, {}, {}, StoreOptions{main, main, nullptr});
    std::vector<std::pair<int, std::optional<Animation>>> seen;
    int ticks = 0;
    // Records the value and the animation as seen from inside the notification.
    store.state().count.observe([&] { seen.emplace_back(*store.state().count, ChangeTransaction::currentAnimation()); });
    store.state().ticks.observe([&] { ++ticks; });

    const Animation fade{Animation::Curve::easeOut, 300ms};
    store.send(Counter::Increment{}, fade);
    // Count is already 1, so this assignment must not notify.
    store.send(Counter::Loaded{1});  // no change
    store.send(Counter::Loaded{3});
    store.send(Counter::Tick{});     // same value, but this field always notifies
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(1, std::optional<Animation>(fade)));
    // This send was given no animation, so the one from the first send must not linger.
    EXPECT_EQ(seen[1], std::make_pair(3, std::optional<Animation>()));
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(ChangeTransaction::currentAnimation().has_value());

    // Outside a send an assignment notifies at once; copies carry no observers.
    Counter::State copy = store.state();
    copy.count = 9;
    EXPECT_EQ(seen.size(), 2u);
}

TEST(FeatureStoreTests, DestroyingTheStoreCancelsItsEffects) {
    auto main = std::make_shared<concurrencykit::ManualExecutor>();
    auto clock = std::make_shared<concurrencykit::TestClock>();
    // Declared outside the block so it can still be asked about the effect after the store is
    // gone.
    StoreTask task;
    {
        Store<Counter> store(Counter::State{}, {}, {}, StoreOptions{main, main, clock});
        task = store.send(Counter::Load{100ms});
        // Runs the effect up to its sleep, so destruction meets an effect that is truly in flight.
        main->runUntilIdle();
    }
    // Passes the end of the delay to show that nothing wakes and uses the destroyed store.
    clock->advance(100ms);
    main->runUntilIdle();
    EXPECT_TRUE(task.isCancelled());
    EXPECT_TRUE(task.isDone());
}

TEST(FeatureStoreTests, ReportedIssuesFailTheRunningTestUnlessExpected) {
    EXPECT_NONFATAL_FAILURE(reportIssue("Unimplemented: 'Thing.call'"), "Issue reported: Unimplemented: 'Thing.call'");
    {
        testing::ExpectIssue expected("Thing.call");
        reportIssue("Unimplemented: 'Thing.call'");
    }
    // The expectation checks itself on leaving its scope, so it has to be destroyed inside the
    // macro's statement for the failure to be caught.
    EXPECT_NONFATAL_FAILURE({ testing::ExpectIssue expected("never"); }, "expected an issue containing \"never\"");
    // The plain macro catches only failures raised on the current thread, and this one comes from
    // a worker. The wait inside the statement makes sure the report arrives before the macro stops
    // listening.
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
        {
            auto handle = concurrencykit::spawn(concurrencykit::globalExecutor(),
                                                []() -> Task<void> {
                                                    reportIssue("from a worker");
                                                    co_return;
                                                });
            concurrencykit::runBlocking(handle.value());
        },
        "Issue reported: from a worker");
}

TEST(FeatureStoreTests, TheTestStoreFailsOnWhatATestLeftUnchecked) {
    // Each store lives inside the macro's braces, so checks made on its destruction are caught
    // too. Here the reducer gives 1 while the closure expects 2.
    EXPECT_NONFATAL_FAILURE(
        {
            CounterStore store(Counter::State{});
            store.send(Counter::Increment{}, [](auto& state) { state.count = 2; });
        },
        "differs from the expected state");
    // The load finishes at once, but its Loaded action is left waiting.
    EXPECT_NONFATAL_FAILURE(
        {
            CounterStore store(Counter::State{});
            store.send(Counter::Load{0ms});
        },
        "never received");
    // Time is never advanced, so the load is still asleep when the store is destroyed.
    EXPECT_NONFATAL_FAILURE(
        {
            CounterStore store(Counter::State{});
            store.send(Counter::Load{100ms});
        },
        "still running");
    // The waiting action is Loaded, not the Increment that is asked for.
    EXPECT_NONFATAL_FAILURE(
        {
            CounterStore store(Counter::State{});
            store.send(Counter::Load{0ms});
            store.receive<Counter::Increment>();
        },
        "another case");
}

}  // namespace
}  // namespace lumora::core
