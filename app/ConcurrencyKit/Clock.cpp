/*
 * Implements the real and the hand-driven clock and builds the cancellable sleep on them. Both
 * clocks keep pending timers in a multimap ordered by deadline and take an entry out before
 * running its callback with the mutex released, so a callback may schedule or cancel timers. A
 * detached thread drains the real clock's map; `advance` drains the test clock's. A sleep parks a
 * continuation in a shared `Sleeper`, and the timer callback and the cancellation handler compete
 * to take it out.
 */
#include "ConcurrencyKit/Clock.h"

#include <condition_variable>
#include <optional>
#include <thread>
#include <vector>

#include "ConcurrencyKit/Continuation.h"

namespace lumora::concurrencykit {

namespace {

class SystemClock final : public Clock {
public:
    SystemClock() {
        std::thread([this] { timerMain(); }).detach();  // lives as long as the process
    }

    Instant now() const override { return std::chrono::steady_clock::now(); }

    TimerID schedule(Instant deadline, std::function<void()> fire) override {
        TimerID id;
        {
            std::lock_guard lock(mutex_);
            id = nextID_++;
            timers_.emplace(deadline, std::make_pair(id, std::move(fire)));
        }
        // The timer thread may be waiting for a later deadline: if it sleeps until 5 s and a timer
        // for 1 s arrives, this makes it look at the map again.
        changed_.notify_one();
        return id;
    }

    bool cancelTimer(TimerID id) override {
        std::lock_guard lock(mutex_);
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->second.first == id) {
                timers_.erase(it);
                return true;
            }
        }
        return false;
    }

private:
    void timerMain() {
        setCurrentThreadName("lumora.clock");
        std::unique_lock lock(mutex_);
        for (;;) {
            if (timers_.empty()) {
                changed_.wait(lock);
                continue;
            }
            auto first = timers_.begin();
            // A copy: the timer may be cancelled (and its entry freed) while this thread waits.
            const Instant deadline = first->first;
            if (deadline > now()) {
                // Any wakeup, spurious or not, restarts the loop, so the earliest entry is chosen
                // afresh.
                changed_.wait_until(lock, deadline);
                continue;
            }
            auto fire = std::move(first->second.second);
            timers_.erase(first);
            lock.unlock();
            fire();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    // Starts at 1, which leaves 0 free to mean "no timer" in `Sleeper`.
    TimerID nextID_ = 1;
    std::multimap<Instant, std::pair<TimerID, std::function<void()>>> timers_;
};

// One sleeper: resumed by its timer or by its task's cancellation, whichever comes first.
struct Sleeper {
    std::mutex mutex;
    // Empty until the task suspends and again once one side has taken it.
    std::optional<Continuation<void>> continuation;
    bool cancelled = false;
    Clock::TimerID timer = 0;
};

}  // namespace

std::shared_ptr<Clock> Clock::system() {
    // Never deleted, because the detached timer thread keeps using the clock through a raw `this`.
    static auto* clock = new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
    return *clock;
}

Clock::Instant TestClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

Clock::TimerID TestClock::schedule(Instant deadline, std::function<void()> fire) {
    std::unique_lock lock(mutex_);
    // Already due: runs on the caller's thread before returning, and 0 tells that nothing is left
    // to cancel.
    if (deadline <= now_) {
        lock.unlock();
        fire();
        return 0;
    }
    TimerID id = nextID_++;
    timers_.emplace(deadline, std::make_pair(id, std::move(fire)));
    return id;
}

bool TestClock::cancelTimer(TimerID id) {
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.first == id) {
            timers_.erase(it);
            return true;
        }
    }
    return false;
}

void TestClock::advance(Duration by) {
    std::unique_lock lock(mutex_);
    const Instant target = now_ + by;
    // With the time at 0 and timers at 3 and 5, advancing by 4 fires the first with `now()` at 3,
    // then stops at 4. A timer that a callback adds for 3.5 fires in the same call.
    while (!timers_.empty() && timers_.begin()->first <= target) {
        auto first = timers_.begin();
        now_ = std::max(now_, first->first);
        auto fire = std::move(first->second.second);
        timers_.erase(first);
        lock.unlock();
        fire();
        lock.lock();
    }
    now_ = std::max(now_, target);
}

std::size_t TestClock::pendingTimers() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

std::shared_ptr<Clock> currentClock() {
    TaskContext* task = currentTask();
    return task && task->clock() ? task->clock() : Clock::system();
}

Task<void> sleepFor(Clock::Duration duration) {
    co_await sleepUntil(currentClock()->now() + duration);
}

Task<void> sleepUntil(Clock::Instant deadline) {
    checkCancellation();
    std::shared_ptr<Clock> clock = currentClock();
    auto sleeper = std::make_shared<Sleeper>();
    co_await withCancellationHandler(
        withContinuation<void>([&](Continuation<void> continuation) {
            std::unique_lock lock(sleeper->mutex);
            // Cancellation came before there was a continuation to take, so the failure is
            // delivered here.
            if (sleeper->cancelled) {
                lock.unlock();
                continuation.resumeThrowing(CancellationError());
                return;
            }
            sleeper->continuation = std::move(continuation);
            // TestClock may run the callback inside `schedule`, and the callback locks this same
            // mutex.
            lock.unlock();
            // The timer may fire (and the task go on) before schedule returns.
            Clock::TimerID id = clock->schedule(deadline, [sleeper] {
                std::optional<Continuation<void>> woken;
                {
                    std::lock_guard guard(sleeper->mutex);
                    woken.swap(sleeper->continuation);
                }
                if (woken) woken->resume();
            });
            // The captured references are still valid even if the timer has fired: a resume during
            // this lambda only sets the continuation's phase to 2, and the task goes on after the
            // lambda returns.
            std::unique_lock relock(sleeper->mutex);
            sleeper->timer = id;
            // A cancellation that came while the timer was being scheduled
            // found no timer to cancel: cancel it here, so none is left behind.
            const bool cancelledMeanwhile = sleeper->cancelled;
            relock.unlock();
            if (cancelledMeanwhile) clock->cancelTimer(id);
        }),
        [sleeper, clock] {
            std::optional<Continuation<void>> woken;
            Clock::TimerID timer = 0;
            {
                std::lock_guard lock(sleeper->mutex);
                sleeper->cancelled = true;
                woken.swap(sleeper->continuation);
                timer = sleeper->timer;
            }
            // Zero if `schedule` has not yet handed over its id; the flag set above then makes the
            // suspending side cancel the timer.
            if (timer) clock->cancelTimer(timer);
            if (woken) woken->resumeThrowing(CancellationError());
        });
}

}  // namespace lumora::concurrencykit
