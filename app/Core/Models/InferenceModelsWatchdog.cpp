/*
 * Runs a periodic check while waits are registered and hands each stall it finds to a callback.
 * The first begin spawns the loop, the loop calls tick, and the last end cancels it. Tick compares
 * the shared state with the last noted progress. The mutex guards the wait count, loop handle,
 * monitor and times, because callers and the loop may run on different executors.
 */
#include "Core/Models/InferenceModelsWatchdog.h"

#include <utility>

namespace lumora::core {

namespace ck = concurrencykit;
using Models = InferenceModelsState;

std::shared_ptr<InferenceModelsWatchdog> InferenceModelsWatchdog::make(Options options) {
    // Filled in before construction, because options_ is const and the constructor already reads
    // the clock.
    if (!options.clock) options.clock = ck::Clock::system();
    if (!options.executor) options.executor = ck::globalExecutor();
    return std::make_shared<InferenceModelsWatchdog>(Token{}, std::move(options));
}

InferenceModelsWatchdog::InferenceModelsWatchdog(Token, Options options) : options_(std::move(options)) {
    state_.lastProgress = options_.clock->now();
}

InferenceModelsWatchdog::~InferenceModelsWatchdog() { state_.loop.cancel(); }

void InferenceModelsWatchdog::begin(OnWait onWait) {
    std::shared_ptr<platform::NetworkPathMonitor> monitor;
    {
        std::lock_guard lock(mutex_);
        // Later waits share the running loop, and their onWait is not used.
        if (++state_.waiters > 1) return;
        // Restarts the stall time, so idle time before the first wait does not count.
        state_.lastProgress = options_.clock->now();
    }
    // Made outside the lock: a monitor may take a while to come up.
    if (options_.makePathMonitor) monitor = options_.makePathMonitor();
    auto handle = ck::spawn(options_.executor, loop(weak_from_this(), std::move(onWait)),
                            {.name = "inference-models-watchdog", .clock = options_.clock});
    std::lock_guard lock(mutex_);
    // The lock was free while the monitor was made, so the last wait may have ended. Keeping the
    // handle would leave a loop running that no end stops.
    if (state_.waiters == 0) {
        handle.cancel();  // ended meanwhile
        return;
    }
    state_.loop.cancel();
    state_.monitor = std::move(monitor);
    state_.loop = std::move(handle);
}

void InferenceModelsWatchdog::end() {
    ck::TaskHandle<void> stopped;
    std::shared_ptr<platform::NetworkPathMonitor> monitor;
    {
        std::lock_guard lock(mutex_);
        if (state_.waiters == 0) return;  // an unpaired end changes nothing
        if (--state_.waiters > 0) return;
        // Moved out under the lock, so that cancelling the loop and destroying the monitor happen
        // after it is released.
        stopped = std::exchange(state_.loop, {});
        monitor = std::move(state_.monitor);
    }
    stopped.cancel();
}

void InferenceModelsWatchdog::noteProgress() {
    const auto now = options_.clock->now();
    std::lock_guard lock(mutex_);
    state_.lastProgress = now;
}

std::optional<Models::WaitReason> InferenceModelsWatchdog::tick() {
    const Models current = options_.states->value();
    const auto now = options_.clock->now();
    std::optional<Models> report;
    std::optional<Models::WaitReason> result;
    {
        std::lock_guard lock(mutex_);
        switch (current.kind) {
        case Models::Kind::downloading:
            state_.waitingSince.reset();
            state_.hasReportedStillWaiting = false;
            // With progress at second 100, a tick at 125 finds 25 seconds and stays quiet, and one
            // at 130 reports.
            if (now - state_.lastProgress >= kStallTime) {
                result = state_.monitor && state_.monitor->isSatisfied() ? Models::WaitReason::stalled
                                                                         : Models::WaitReason::offline;
            }
            break;
        case Models::Kind::waiting:
            // The period starts at the first tick that sees the waiting state; a tick that sees
            // downloading ends it and allows a new warning.
            if (!state_.waitingSince) state_.waitingSince = now;
            if (!state_.hasReportedStillWaiting && now - *state_.waitingSince >= kStillWaitingTime) {
                state_.hasReportedStillWaiting = true;
                report = current;
            }
            break;
        case Models::Kind::failed:
        case Models::Kind::installed: break;
        }
    }
    // Sent after unlocking, so reporting does not hold up begin, end or noteProgress.
    if (report) options_.telemetry.stillWaiting(report->waitReason, report->fraction);
    return result;
}

ck::Task<void> InferenceModelsWatchdog::loop(std::weak_ptr<InferenceModelsWatchdog> weak, OnWait onWait) {
    for (;;) {
        try {
            co_await ck::sleepFor(kTickInterval);
        } catch (const ck::CancellationError&) {
            co_return;
        }
        std::optional<Models::WaitReason> reason;
        {
            // The strong reference ends with this block, so neither the sleep nor the callback
            // keeps the watchdog alive.
            auto self = weak.lock();
            if (!self) co_return;
            reason = self->tick();
        }
        if (reason && onWait) co_await onWait(*reason);
    }
}

}  // namespace lumora::core
