/*
 * Fans refresh ticks out to subscribers from three sources: direct requests, a polling task and a
 * task that follows application activations. One mutex guards the interval, both task handles and
 * the current multicast; they are swapped or copied under it, and cancelling, finishing and
 * yielding happen after it is released. Starting, refreshing, an activation or a changed interval
 * replaces the polling task, so the period counts anew from that moment. Stopping leaves the
 * interval in place, and the next start polls with it again.
 */
#include "Core/App/RefreshScheduler.h"

#include <utility>

#include "ConcurrencyKit/Executor.h"
#include "MainLoop/ApplicationActivation.h"

namespace lumora::core {
namespace {

using concurrencykit::CancellationError;
using concurrencykit::Clock;
using concurrencykit::Task;
using concurrencykit::TaskHandle;

}  // namespace

// The scheduler must be owned by a shared_ptr: the tasks get their reference from
// weak_from_this(), which is empty without one, and they would end at their first lock().
std::shared_ptr<RefreshScheduler> RefreshScheduler::make(std::shared_ptr<platform::ApplicationActivation> activation,
                                                         std::shared_ptr<Clock> clock) {
    return std::make_shared<RefreshScheduler>(Private{}, std::move(activation),
                                              clock ? std::move(clock) : Clock::system());
}

RefreshScheduler::RefreshScheduler(Private, std::shared_ptr<platform::ApplicationActivation> activation,
                                   std::shared_ptr<Clock> clock)
    : activation_(std::move(activation)),
      clock_(std::move(clock)),
      ticks_(concurrencykit::Multicast<RefreshTick>::make()) {}

concurrencykit::AsyncStream<RefreshTick> RefreshScheduler::ticks() {
    // stop() swaps the multicast, so reading the pointer and subscribing have to be one step under
    // the lock.
    std::lock_guard lock(mutex_);
    return ticks_->subscribe();
}

// No lock is taken, as no owner is left. The last reference may be the one a task took for a
// single round, so this can run on the executor.
RefreshScheduler::~RefreshScheduler() {
    // The tasks hold the scheduler weakly; without it they have nothing to do.
    state_.pollTask.cancel();
    state_.becomeActiveTask.cancel();
    ticks_->finish();
}

void RefreshScheduler::emitTick() {
    std::shared_ptr<concurrencykit::Multicast<RefreshTick>> ticks;
    {
        // The copy keeps this multicast alive if stop() swaps it meanwhile, and yielding unlocked
        // lets a subscriber call back into the scheduler.
        std::lock_guard lock(mutex_);
        ticks = ticks_;
    }
    ticks->yield(RefreshTick{});
}

TaskHandle<void> RefreshScheduler::restartPollingLocked() {
    TaskHandle<void> replaced = std::exchange(state_.pollTask, {});
    // With no interval the old task is still handed back, so clearing the interval ends polling.
    if (!state_.interval) return replaced;
    const Clock::Duration interval = *state_.interval;
    // The values are parameters, not captures: a coroutine copies its parameters into its frame,
    // while captures would die with the lambda object.
    auto poll = [](std::weak_ptr<RefreshScheduler> weak, Clock::Duration interval) -> Task<void> {
        while (!concurrencykit::isCancelled()) {
            try {
                co_await concurrencykit::sleepFor(interval);
            } catch (const CancellationError&) {
                co_return;
            }
            // Locked only after the sleep and dropped at the end of the round, so a waiting task
            // never keeps the scheduler alive.
            const auto self = weak.lock();
            if (!self) co_return;
            self->emitTick();
        }
    };
    state_.pollTask = concurrencykit::spawn(concurrencykit::globalExecutor(), poll(weak_from_this(), interval),
                                            {.name = "refresh.poll", .clock = clock_});
    return replaced;
}

void RefreshScheduler::restartPolling() {
    TaskHandle<void> replaced;
    {
        std::lock_guard lock(mutex_);
        replaced = restartPollingLocked();
    }
    replaced.cancel();
}

void RefreshScheduler::start() {
    TaskHandle<void> replaced;
    {
        std::lock_guard lock(mutex_);
        // A repeated start replaces the follower, otherwise one activation would give two ticks.
        replaced = std::exchange(state_.becomeActiveTask, {});
        if (activation_) {
            auto follow = [](std::weak_ptr<RefreshScheduler> weak,
                             concurrencykit::AsyncStream<platform::BecameActive> activations) -> Task<void> {
                while (co_await activations.next()) {
                    const auto self = weak.lock();
                    if (!self) co_return;
                    // The new period first, so the tick is never seen before it.
                    self->restartPolling();
                    self->emitTick();
                }
            };
            // Subscribed before `start` returns, so no activation after it is missed.
            state_.becomeActiveTask = concurrencykit::spawn(concurrencykit::globalExecutor(),
                                                            follow(weak_from_this(), activation_->becameActive()),
                                                            {.name = "refresh.activation", .clock = clock_});
        }
    }
    // Done after the lock is released, as the two calls below take the same non-recursive mutex.
    replaced.cancel();
    emitTick();
    restartPolling();
}

void RefreshScheduler::stop() {
    TaskHandle<void> poll;
    TaskHandle<void> activation;
    std::shared_ptr<concurrencykit::Multicast<RefreshTick>> ended;
    {
        std::lock_guard lock(mutex_);
        poll = std::exchange(state_.pollTask, {});
        activation = std::exchange(state_.becomeActiveTask, {});
        // Swapped in the same locked step as the tasks, so a later ticks() call cannot join the
        // stream about to finish.
        ended = std::exchange(ticks_, concurrencykit::Multicast<RefreshTick>::make());
    }
    poll.cancel();
    activation.cancel();
    ended->finish();
}

// With a 60 s interval and a refresh 40 s into it, the next periodic tick comes at 100 s, not at
// 60 s.
void RefreshScheduler::refresh() {
    emitTick();
    restartPolling();
}

void RefreshScheduler::setInterval(std::optional<Clock::Duration> interval) {
    TaskHandle<void> replaced;
    {
        std::lock_guard lock(mutex_);
        // Setting the same interval again leaves the running period alone, so repeated calls
        // cannot keep postponing the tick.
        if (interval == state_.interval) return;
        state_.interval = interval;
        replaced = restartPollingLocked();
    }
    replaced.cancel();
}

}  // namespace lumora::core
