/*
 * Runs the real store with one manual executor for both reducer deliveries and effect bodies, so
 * queued work moves only when a test drains it. Actions from effects are diverted into `received_`
 * and change no state until receive() hands them back to the store's send. Both send() and
 * receive() copy the state, let the reducer run, then compare through check(). Failures carry the
 * location of the test's own call and don't stop the test.
 */
#pragma once

// Drives a feature's store on a ManualExecutor and a TestClock and checks it
// exhaustively: every send and every received action states the state change
// it expects (a closure applied to a copy of the state before), every action
// the effects send back must be received in order, and when the test store
// goes no received action may be left and no effect may still run.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <source_location>
#include <utility>
#include <variant>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "Core/FeatureStore/Store.h"
#include "Core/FeatureStore/testing/IssueTesting.h"

namespace lumora::core::testing {

template <class Feature>
class TestStore {
public:
    using State = typename Feature::State;
    using Action = typename Feature::Action;
    using Dependencies = typename Feature::Dependencies;
    using Expectation = std::function<void(State&)>;

    explicit TestStore(State initial, Feature feature = {}, Dependencies dependencies = {})
        : executor_(std::make_shared<concurrencykit::ManualExecutor>("test store")),
          clock_(std::make_shared<concurrencykit::TestClock>()),
          store_(std::make_unique<Store<Feature>>(std::move(initial), std::move(feature), std::move(dependencies),
                                                  StoreOptions{executor_, executor_, clock_})) {
        // The callback holds `this`, so the test store must stay at one address. It catches only
        // what effects send back: calls to the store's send bypass it.
        store_->interceptEffectActions([this](Action action) { received_.push_back(std::move(action)); });
    }
    TestStore(const TestStore&) = delete;
    TestStore& operator=(const TestStore&) = delete;

    ~TestStore() {
        // Drains first, so actions still in transit are counted below.
        runUntilIdle();
        if (!received_.empty()) {
            ADD_FAILURE() << received_.size() << " action(s) sent back by effects were never received";
        }
        if (store_->runningEffects() > 0) {
            ADD_FAILURE() << store_->runningEffects() << " effect(s) still running when the test store ended";
        }
        // Destroying the store cancels its effects; the drain after it lets the cancelled tasks
        // unwind while the executor and clock still exist.
        store_.reset();
        executor_->runUntilIdle();
    }

    const State& state() const noexcept { return store_->state(); }
    const std::shared_ptr<concurrencykit::TestClock>& clock() const noexcept { return clock_; }
    const std::shared_ptr<concurrencykit::ManualExecutor>& executor() const noexcept { return executor_; }

    StoreTask send(Action action, Expectation expect = {},
                   std::source_location location = std::source_location::current()) {
        if (!received_.empty()) {
            fail(location) << "sent an action while " << received_.size() << " received action(s) wait";
        }
        // Copied before the send, because the reducer has already changed the state when send
        // returns.
        State expected = store_->state();
        StoreTask task = store_->send(std::move(action));
        check(std::move(expected), expect, location);
        return task;
    }

    // Runs the effects until they rest, then takes the oldest action they sent back.
    void receive(std::function<bool(const Action&)> matches, Expectation expect = {},
                 std::source_location location = std::source_location::current()) {
        runUntilIdle();
        if (received_.empty()) {
            fail(location) << "expected an action from an effect, none arrived";
            return;
        }
        Action action = std::move(received_.front());
        // Taken off the queue before matching, so a mismatch uses the action up without reducing
        // it: with A, B waiting, asking for B fails and drops A, and the next receive sees B.
        received_.pop_front();
        if (!matches(action)) {
            fail(location) << "received an action of another case (index " << action.index() << ")";
            return;
        }
        State expected = store_->state();
        store_->send(std::move(action));
        check(std::move(expected), expect, location);
    }

    // Matches on the variant's alternative alone and ignores its payload; the overload taking an
    // Action compares the payload too.
    template <class Case>
    void receive(Expectation expect = {}, std::source_location location = std::source_location::current()) {
        receive([](const Action& action) { return std::holds_alternative<Case>(action); }, std::move(expect),
                location);
    }

    void receive(const Action& wanted, Expectation expect = {},
                 std::source_location location = std::source_location::current()) {
        receive([wanted](const Action& action) { return action == wanted; }, std::move(expect), location);
    }

    // Moves the test clock (firing due timers) and runs what became ready.
    void advance(concurrencykit::Clock::Duration by) {
        // Lets freshly started effects reach their sleeps before time moves. An effect sleeping
        // 300 ms is then due at 300 and wakes on advance(300 ms); begun after the advance, it
        // would be due at 600.
        runUntilIdle();
        clock_->advance(by);
        runUntilIdle();
    }
    void runUntilIdle() { executor_->runUntilIdle(); }
    // Dropped actions never reach the reducer, so the state stays as it was.
    void skipReceivedActions() {
        runUntilIdle();
        received_.clear();
    }
    std::size_t runningEffects() const { return store_->runningEffects(); }
    std::size_t waitingActions() const { return received_.size(); }

private:
    // A failure reported at the test's line.
    struct Failure {
        std::source_location location;
        ::testing::Message message;
        // Reports when the full expression ends, after every << has added its text. fail() returns
        // a prvalue, so no copy exists that would report a second time.
        ~Failure() {
            ADD_FAILURE_AT(location.file_name(), static_cast<int>(location.line())) << message;
        }
        template <class T>
        Failure& operator<<(const T& value) {
            message << value;
            return *this;
        }
    };
    static Failure fail(std::source_location location) { return Failure{location, {}}; }

    void check(State expected, const Expectation& expect, const std::source_location& location) {
        // Without a closure the state must come out unchanged. With one, count 1 and a closure
        // setting 2 passes only if the reducer also gave 2.
        if (expect) expect(expected);
        if (!(store_->state() == expected)) {
            fail(location) << "the state after the action differs from the expected state";
        }
    }

    // Declared before `store_`, whose initializer passes on both the executor and the clock.
    std::shared_ptr<concurrencykit::ManualExecutor> executor_;
    std::shared_ptr<concurrencykit::TestClock> clock_;
    std::unique_ptr<Store<Feature>> store_;
    std::deque<Action> received_;
};

}  // namespace lumora::core::testing
