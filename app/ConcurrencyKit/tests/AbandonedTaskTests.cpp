#include <gtest/gtest.h>

#include "ConcurrencyKit/tests/Eventually.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/TaskHandle.h"

using namespace lumora::concurrencykit;
using lumora::concurrencykit::testing::eventually;

namespace {

// Counts the coroutine frames alive: each instrumented coroutine keeps one in its frame.
struct FrameCount {
    std::atomic<int> live{0};
};

class LiveFrame {
public:
    explicit LiveFrame(std::shared_ptr<FrameCount> count) : count_(std::move(count)) { ++count_->live; }
    ~LiveFrame() { --count_->live; }
    LiveFrame(const LiveFrame&) = delete;
    LiveFrame& operator=(const LiveFrame&) = delete;

private:
    std::shared_ptr<FrameCount> count_;
};

// An executor that runs its jobs when told to, and that can stop for good,
// destroying the jobs it still holds (as the Qt main loop does when the
// application object goes).
class StoppingExecutor final : public Executor {
public:
    void enqueue(Job job) override {
        {
            std::lock_guard lock(mutex_);
            if (!stopped_) {
                jobs_.push_back(std::move(job));
                return;
            }
        }
        // Stopped: the job goes at once, outside the lock.
    }
    std::string_view label() const override { return "stopping"; }

    void runUntilIdle() {
        for (;;) {
            Job job;
            {
                std::lock_guard lock(mutex_);
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            runJob(job);
        }
    }
    std::size_t pendingJobs() const {
        std::lock_guard lock(mutex_);
        return jobs_.size();
    }
    void stop() {
        std::deque<Job> dropped;
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            dropped.swap(jobs_);
        }
        dropped.clear();
    }

private:
    mutable std::mutex mutex_;
    std::deque<Job> jobs_;
    bool stopped_ = false;
};

Task<int> innermost(std::shared_ptr<FrameCount> count, std::function<Task<void>()> wait) {
    LiveFrame frame(count);
    co_await wait();
    co_return 1;
}

Task<int> middle(std::shared_ptr<FrameCount> count, std::function<Task<void>()> wait) {
    LiveFrame frame(count);
    co_return co_await innermost(count, std::move(wait)) + 1;
}

Task<int> outermost(std::shared_ptr<FrameCount> count, std::function<Task<void>()> wait) {
    LiveFrame frame(count);
    co_return co_await middle(count, std::move(wait)) + 1;
}

Task<void> hopOnto(std::shared_ptr<Executor> executor) { co_await on(std::move(executor)); }

Task<void> noWait() { co_return; }

// Parks the task on a continuation that `parked` receives.
Task<void> parkOn(std::shared_ptr<std::optional<Continuation<void>>> parked) {
    co_await withCancellationHandler(withContinuation<void>([parked](Continuation<void> c) { *parked = c; }),
                                     [] {});
}

}  // namespace

// A task whose resume job is destroyed without running can never go on: its
// frames are freed, from the outermost one down, and whoever awaits its
// handle gets CancellationError instead of waiting for ever.
TEST(AbandonedTask, AJobDroppedByAStoppedExecutorFreesTheTaskAndCancelsItsAwaiters) {
    enum class Where { beforeItStarts, afterAHopOntoIt, afterAContinuationResumedFromAnotherThread };
    for (Where where : {Where::beforeItStarts, Where::afterAHopOntoIt, Where::afterAContinuationResumedFromAnotherThread}) {
        SCOPED_TRACE(static_cast<int>(where));
        auto count = std::make_shared<FrameCount>();
        auto stopping = std::make_shared<StoppingExecutor>();
        auto home = std::make_shared<ManualExecutor>("home");
        auto parked = std::make_shared<std::optional<Continuation<void>>>();

        TaskHandle<int> handle;
        int expectedFrames = 3;
        switch (where) {
        case Where::beforeItStarts:
            handle = spawn(stopping, outermost(count, noWait));
            expectedFrames = 0;  // nothing has run yet
            break;
        case Where::afterAHopOntoIt:
            handle = spawn(home, outermost(count, [stopping] { return hopOnto(stopping); }));
            home->runUntilIdle();
            break;
        case Where::afterAContinuationResumedFromAnotherThread:
            handle = spawn(stopping, outermost(count, [parked] { return parkOn(parked); }));
            stopping->runUntilIdle();
            ASSERT_TRUE(parked->has_value());
            std::thread([parked] { (*parked)->resume(); }).join();
            break;
        }
        EXPECT_EQ(count->live.load(), expectedFrames);
        ASSERT_EQ(stopping->pendingJobs(), 1u);
        ASSERT_FALSE(handle.isDone());

        // Someone awaits the task from elsewhere.
        auto awaiter = spawn(home, [handle]() -> Task<std::string> {
            try {
                co_await handle.value();
                co_return "value";
            } catch (const CancellationError&) {
                co_return "cancelled";
            }
        });
        home->runUntilIdle();

        stopping->stop();
        EXPECT_EQ(count->live.load(), 0) << "every frame of the task is freed";
        EXPECT_TRUE(handle.isDone());
        EXPECT_THROW(handle.result(), CancellationError);
        home->runUntilIdle();
        ASSERT_TRUE(awaiter.isDone());
        EXPECT_EQ(awaiter.result(), "cancelled");
        handle.cancel();  // cancelling an abandoned task is harmless
    }
}

TEST(AbandonedTask, AResumeOntoAnExecutorThatHasAlreadyStoppedFreesTheTask) {
    auto count = std::make_shared<FrameCount>();
    auto stopping = std::make_shared<StoppingExecutor>();
    stopping->stop();
    auto handle = spawn(globalExecutor(), outermost(count, [stopping] { return hopOnto(stopping); }));
    ASSERT_TRUE(eventually([&] { return handle.isDone(); }));
    EXPECT_EQ(count->live.load(), 0);
    EXPECT_THROW(handle.result(), CancellationError);
}

// Only a job that never runs abandons its task: one that ended normally is
// left alone when its executor stops later.
TEST(AbandonedTask, ATaskThatEndedIsLeftAloneWhenItsExecutorStops) {
    auto count = std::make_shared<FrameCount>();
    auto stopping = std::make_shared<StoppingExecutor>();
    auto handle = spawn(stopping, outermost(count, [] { return hopOnto(SerialExecutor::make("elsewhere")); }));
    // It starts here, moves on to the serial executor and comes back.
    ASSERT_TRUE(eventually([&] {
        stopping->runUntilIdle();
        return handle.isDone();
    }));
    EXPECT_EQ(handle.result(), 3);
    stopping->stop();
    EXPECT_EQ(count->live.load(), 0);
    EXPECT_EQ(handle.result(), 3);
}
