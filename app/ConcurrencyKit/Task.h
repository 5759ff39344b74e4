#pragma once

// The task runtime: lazily started coroutines (`Task<T>`) that always resume on
// the executor the awaiting code was running on, tasks with cooperative
// cancellation, and the awaitables that move a task between executors.

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ConcurrencyKit/Executor.h"

namespace lumora::concurrencykit {

class Clock;

// Thrown by operations that stop because their task was cancelled.
class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("the task was cancelled") {}
};

enum class TaskPriority : std::uint8_t {
    background = 9,
    utility = 17,
    low = 17,
    medium = 21,
    high = 25,
    userInitiated = 25,
};

// One task: the chain of coroutines started by `spawn` and everything it awaits.
// Awaited coroutines belong to the task that awaits them, so they share its
// cancellation, name, priority and task-local values.
class TaskContext {
public:
    TaskContext(std::string name, std::optional<TaskPriority> priority, std::shared_ptr<Clock> clock);
    TaskContext(const TaskContext&) = delete;
    TaskContext& operator=(const TaskContext&) = delete;

    bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }
    // Sets the flag and runs the installed handlers, once, on the calling thread.
    void cancel();

    // Runs `handler` when the task is cancelled: at once when it already is
    // (and then returns 0). A handler may run on any thread, also after it was
    // removed, so it must capture what it needs by value.
    std::uint64_t addCancellationHandler(std::function<void()> handler);
    void removeCancellationHandler(std::uint64_t id);

    const std::string& name() const noexcept { return name_; }
    std::optional<TaskPriority> priority() const noexcept { return priority_; }
    // Task-local: the clock `sleepFor` uses, inherited by the tasks this one spawns.
    const std::shared_ptr<Clock>& clock() const noexcept { return clock_; }

    // For the runtime: the outermost coroutine of the task, set by `spawn`
    // before the task starts and cleared when it ends.
    void setRoot(std::coroutine_handle<> root) noexcept { root_ = root; }
    // For the runtime: destroys the task's coroutines, the outermost first,
    // without running them any further; its handle then reports
    // CancellationError. Only for a task that nothing can resume any more (see
    // ResumeJob). The context itself may be gone when this returns.
    void abandon() noexcept;

private:
    std::coroutine_handle<> root_;
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::uint64_t nextHandlerID_ = 1;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> handlers_;
    const std::string name_;
    const std::optional<TaskPriority> priority_;
    const std::shared_ptr<Clock> clock_;
};

// The task the calling thread is running, or null outside any task.
TaskContext* currentTask() noexcept;
// Whether the current task has been cancelled (false outside any task).
bool isCancelled() noexcept;
// Throws CancellationError when the current task has been cancelled.
void checkCancellation();
// The current task's name; empty for unnamed tasks and outside any task.
std::string currentTaskName();

namespace detail {

// Makes `task` the calling thread's current task for the scope.
class ScopedTask {
public:
    explicit ScopedTask(TaskContext* task) noexcept;
    ~ScopedTask();
    ScopedTask(const ScopedTask&) = delete;
    ScopedTask& operator=(const ScopedTask&) = delete;

private:
    TaskContext* previous_;
};

// The job that resumes a suspended coroutine of `task`. While it is queued it
// is the only thing that will ever resume the task, so an executor that
// destroys it without running it (one that stopped for good) leaves the task
// with no way on: the job then abandons the task, which frees its coroutine
// frames and tells the task's awaiters it was cancelled. A copy takes that duty
// over from its source, so exactly one copy resumes or abandons.
class ResumeJob {
public:
    ResumeJob(std::coroutine_handle<> handle, TaskContext* task) noexcept : handle_(handle), task_(task) {}
    ResumeJob(const ResumeJob& other) noexcept : handle_(std::exchange(other.handle_, {})), task_(other.task_) {}
    ResumeJob& operator=(const ResumeJob&) = delete;
    ~ResumeJob() {
        // Outside any task nothing owns the frame that could free it; it stays as it is.
        if (handle_ && task_) task_->abandon();
    }

    void operator()() noexcept;

private:
    mutable std::coroutine_handle<> handle_;
    TaskContext* task_;
};

// Resumes `handle` as part of `task` on `executor`. Never resumes on the calling thread's stack.
void scheduleResume(Executor& executor, std::coroutine_handle<> handle, TaskContext* task);

// A value or a failure, set once.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;

    template <class U>
    void setValue(U&& v) { value.emplace(std::forward<U>(v)); }
    T take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
    T copy() const {
        if (error) std::rethrow_exception(error);
        return *value;
    }
};

template <>
struct Outcome<void> {
    std::exception_ptr error;
    void setValue() noexcept {}
    void take() const {
        if (error) std::rethrow_exception(error);
    }
    void copy() const { take(); }
};

struct PromiseBase {
    std::coroutine_handle<> continuation;  // the awaiting coroutine
    std::shared_ptr<Executor> resumeOn;    // where the awaiting code was running

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <class Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept {
            PromiseBase& promise = self.promise();
            std::coroutine_handle<> next = promise.continuation;
            if (!next) return std::noop_coroutine();
            if (!promise.resumeOn || promise.resumeOn.get() == currentExecutor()) return next;
            // Back to the awaiting code's executor. The awaiter may destroy this
            // frame as soon as it runs, so nothing here touches it afterwards.
            std::shared_ptr<Executor> target = std::move(promise.resumeOn);
            scheduleResume(*target, next, currentTask());
            return std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };

    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
};

template <class T>
struct Promise : PromiseBase {
    Outcome<T> outcome;
    void unhandled_exception() noexcept { outcome.error = std::current_exception(); }
    template <class U>
    void return_value(U&& value) { outcome.setValue(std::forward<U>(value)); }
};

template <>
struct Promise<void> : PromiseBase {
    Outcome<void> outcome;
    void unhandled_exception() noexcept { outcome.error = std::current_exception(); }
    void return_void() noexcept {}
};

}  // namespace detail

// An asynchronous operation giving a T. It starts when awaited (or spawned),
// runs on the awaiting code's executor until it moves itself elsewhere, and
// its awaiter always continues on the executor it was running on.
template <class T = void>
class [[nodiscard]] Task {
public:
    struct promise_type : detail::Promise<T> {
        Task get_return_object() noexcept { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    };

    Task() = default;
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    bool valid() const noexcept { return static_cast<bool>(handle_); }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) {
        auto& promise = handle_.promise();
        promise.continuation = awaiting;
        promise.resumeOn = currentExecutorShared();
        return handle_;
    }
    T await_resume() { return handle_.promise().outcome.take(); }

private:
    explicit Task(std::coroutine_handle<promise_type> handle) noexcept : handle_(handle) {}
    void reset() noexcept {
        if (handle_) handle_.destroy();
        handle_ = {};
    }

    std::coroutine_handle<promise_type> handle_;
};

// The result type of `co_await` on an awaitable of type A.
template <class A>
using AwaitResult = decltype(std::declval<A&>().await_resume());

// `co_await on(executor)` moves the current task onto `executor` (no-op when
// it already runs there). An actor's methods begin with it.
class OnExecutor {
public:
    explicit OnExecutor(std::shared_ptr<Executor> target) : target_(std::move(target)) {}
    bool await_ready() const noexcept { return currentExecutor() == target_.get(); }
    void await_suspend(std::coroutine_handle<> handle) const {
        std::shared_ptr<Executor> target = target_;  // this awaiter may be gone once the task resumes
        detail::scheduleResume(*target, handle, currentTask());
    }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<Executor> target_;
};

template <class E>
OnExecutor on(std::shared_ptr<E> executor) {
    return OnExecutor(std::static_pointer_cast<Executor>(std::move(executor)));
}

// `co_await yieldNow()` lets other jobs of the current executor run first.
struct YieldNow {
    bool await_ready() const noexcept { return currentExecutor() == nullptr; }
    void await_suspend(std::coroutine_handle<> handle) const {
        std::shared_ptr<Executor> here = currentExecutorShared();
        if (!here) here = globalExecutor();
        detail::scheduleResume(*here, handle, currentTask());
    }
    void await_resume() const noexcept {}
};
inline YieldNow yieldNow() { return {}; }

// Awaits `operation` with `onCancel` installed as the task's cancellation
// handler for the duration; when the task is already cancelled, `onCancel`
// runs at once. `onCancel` may run on any thread, concurrently with the operation.
template <class Awaitable>
Task<AwaitResult<Awaitable>> withCancellationHandler(Awaitable operation, std::function<void()> onCancel) {
    struct Installed {
        TaskContext* task;
        std::uint64_t id;
        ~Installed() {
            if (task && id) task->removeCancellationHandler(id);
        }
    };
    TaskContext* task = currentTask();
    Installed installed{task, task ? task->addCancellationHandler(std::move(onCancel)) : 0};
    if constexpr (std::is_void_v<AwaitResult<Awaitable>>) {
        co_await std::move(operation);
    } else {
        co_return co_await std::move(operation);
    }
}

}  // namespace lumora::concurrencykit
