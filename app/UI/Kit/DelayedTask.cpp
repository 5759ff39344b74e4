/*
 * Waits out a delay on a clock and then runs an action, as one cancellable task at a time. The
 * delay is checked and converted once, at construction; each restart cancels the task before it
 * and spawns a coroutine that owns its copies of the delay and the action, so the coroutine never
 * reads the runner.
 */
#include "UI/Kit/DelayedTask.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace lumora::ui {

std::uint64_t delayNanoseconds(double seconds) {
    // 2^64 as a double is exact; the product must stay below it.
    constexpr double kLimit = 18446744073709551616.0;
    const double nanoseconds = seconds * 1'000'000'000.0;
    // The range is checked before the cast, because converting a double that does not fit the
    // integer type is undefined. A product that overflows to infinity fails the last test.
    if (!std::isfinite(seconds) || seconds < 0 || !(nanoseconds < kLimit)) {
        std::fprintf(stderr, "delayed task: the delay must be finite, not negative and under 2^64 ns (%g s)\n", seconds);
        std::abort();
    }
    return static_cast<std::uint64_t>(nanoseconds);
}

DelayedTaskRunner::DelayedTaskRunner(concurrencykit::TaskPriority priority, double delaySeconds, Action action, Options options)
    : priority_(priority), nanoseconds_(delayNanoseconds(delaySeconds)), action_(std::move(action)), options_(std::move(options)) {
    if (!options_.executor) options_.executor = concurrencykit::mainExecutor();
}

void DelayedTaskRunner::restart() {
    stop();
    concurrencykit::SpawnOptions options;
    options.name = "delayed task";
    options.priority = priority_;
    options.clock = options_.clock;
    task_ = concurrencykit::spawn(options_.executor, run(nanoseconds_, action_), std::move(options));
}

void DelayedTaskRunner::stop() {
    if (task_) task_->cancel();
    task_.reset();
}

concurrencykit::Task<void> DelayedTaskRunner::run(std::uint64_t nanoseconds, Action action) {
    // Deadlines are signed nanoseconds on the clock: a very long delay sleeps in parts.
    constexpr std::uint64_t kLongest = std::uint64_t{1} << 62;
    try {
        while (nanoseconds > 0) {
            // A delay just under 2^64 ns takes four parts, three of 2^62 and the rest.
            const std::uint64_t part = nanoseconds > kLongest ? kLongest : nanoseconds;
            co_await concurrencykit::sleepFor(concurrencykit::Clock::Duration(static_cast<std::int64_t>(part)));
            nanoseconds -= part;
        }
    } catch (const concurrencykit::CancellationError&) {
        co_return;
    }
    // A zero delay skips the loop, so a cancellation made before the task first ran is noticed
    // only here.
    if (concurrencykit::isCancelled()) co_return;
    try {
        co_await action();
    } catch (...) {
        // The action's failure ends the task quietly.
    }
}

}  // namespace lumora::ui
