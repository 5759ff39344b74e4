#pragma once

// Time for tasks: the monotonic system clock or a test clock advanced by hand,
// and the cancellable `sleepFor` on whichever the current task carries.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "ConcurrencyKit/Task.h"

namespace lumora::concurrencykit {

class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using Instant = std::chrono::time_point<std::chrono::steady_clock, Duration>;
    using TimerID = std::uint64_t;

    virtual ~Clock() = default;
    virtual Instant now() const = 0;
    // Calls `fire` once `deadline` has passed. `fire` must be brief: it runs on
    // the clock's timer thread (or in TestClock::advance).
    virtual TimerID schedule(Instant deadline, std::function<void()> fire) = 0;
    // Returns whether the timer was still waiting (it then never fires).
    virtual bool cancelTimer(TimerID id) = 0;

    // The process's monotonic clock.
    static std::shared_ptr<Clock> system();
};

// A clock that moves only when a test advances it. Starts at Instant{}.
class TestClock final : public Clock {
public:
    Instant now() const override;
    TimerID schedule(Instant deadline, std::function<void()> fire) override;
    bool cancelTimer(TimerID id) override;

    // Moves the time forward, firing every timer that falls due, in deadline order.
    void advance(Duration by);
    std::size_t pendingTimers() const;

private:
    mutable std::mutex mutex_;
    Instant now_{};
    TimerID nextID_ = 1;
    std::multimap<Instant, std::pair<TimerID, std::function<void()>>> timers_;
};

// The current task's clock; the system clock outside a task.
std::shared_ptr<Clock> currentClock();

// Suspends the current task for `duration` on its clock. Throws
// CancellationError when the task is (or becomes) cancelled.
Task<void> sleepFor(Clock::Duration duration);
Task<void> sleepUntil(Clock::Instant deadline);

}  // namespace lumora::concurrencykit
