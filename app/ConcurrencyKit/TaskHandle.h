#pragma once

// Unstructured tasks: `spawn` starts a task on an executor and gives back its
// handle; `runBlocking` runs one on the calling thread until it ends.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Task.h"

namespace lumora::concurrencykit {

struct SpawnOptions {
    std::string name;
    // Absent: the spawning task's priority (none outside a task).
    std::optional<TaskPriority> priority;
    // Absent: the spawning task's clock (the system clock outside a task).
    std::shared_ptr<Clock> clock;
};

namespace detail {

std::shared_ptr<TaskContext> makeTaskContext(SpawnOptions options);

template <class T>
struct HandleState {
    std::shared_ptr<TaskContext> context;
    mutable std::mutex mutex;
    bool done = false;
    Outcome<T> outcome;
    std::vector<Continuation<void>> waiters;

    void finish() {
        std::vector<Continuation<void>> woken;
        {
            std::lock_guard lock(mutex);
            done = true;
            woken.swap(waiters);
        }
        for (auto& waiter : woken) waiter.resume();
    }
};

// The outermost coroutine of a spawned task: starts suspended, frees itself when done.
struct RootCoroutine {
    struct promise_type {
        RootCoroutine get_return_object() noexcept {
            return {std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        std::suspend_never final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() const noexcept { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

// The end of a spawned task, kept in its outermost frame: `finish` ends its
// handle with the outcome; a frame destroyed before that (the task was
// abandoned) ends it with CancellationError.
template <class T>
class TaskEnd {
public:
    explicit TaskEnd(std::shared_ptr<HandleState<T>> state) : state_(std::move(state)) {}
    TaskEnd(TaskEnd&& other) noexcept = default;
    TaskEnd& operator=(TaskEnd&&) = delete;
    ~TaskEnd() {
        if (!state_) return;  // finished, or moved into the frame
        state_->outcome.error = std::make_exception_ptr(CancellationError());
        state_->finish();
    }

    HandleState<T>& state() const noexcept { return *state_; }
    void finish() {
        std::shared_ptr<HandleState<T>> state = std::move(state_);
        state->context->setRoot({});
        state->finish();
    }

private:
    std::shared_ptr<HandleState<T>> state_;
};

// `end` comes first so that, in an abandoned frame, the awaited task is
// destroyed before the handle's awaiters are told.
template <class T>
RootCoroutine runRoot(TaskEnd<T> end, Task<T> task) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            end.state().outcome.setValue(co_await std::move(task));
        }
    } catch (...) {
        end.state().outcome.error = std::current_exception();
    }
    end.finish();
}

template <class F>
auto invokeStored(F fn) -> decltype(fn()) {
    // `fn` lives in this frame, so a coroutine lambda's captures outlive its task.
    co_return co_await fn();
}

template <class T>
Task<T> awaitHandle(std::shared_ptr<HandleState<T>> state) {
    co_await withContinuation<void>([&](Continuation<void> waiter) {
        std::unique_lock lock(state->mutex);
        if (state->done) {
            lock.unlock();
            waiter.resume();
        } else {
            state->waiters.push_back(std::move(waiter));
        }
    });
    co_return state->outcome.copy();
}

}  // namespace detail

// The handle of a spawned task: wait for its end, or cancel it. Copies refer to the same task.
template <class T = void>
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::HandleState<T>> state) : state_(std::move(state)) {}

    bool valid() const noexcept { return static_cast<bool>(state_); }
    void cancel() const {
        if (state_) state_->context->cancel();
    }
    bool isCancelled() const noexcept { return state_ && state_->context->isCancelled(); }
    bool isDone() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->done;
    }
    const std::string& name() const { return state_->context->name(); }
    std::optional<TaskPriority> priority() const { return state_->context->priority(); }

    // Waits for the task's end: its value, or its failure rethrown. Awaiting a
    // handle does not pass the awaiting task's cancellation on.
    Task<T> value() const { return detail::awaitHandle(state_); }

    // The outcome of a task that has ended (rethrows its failure).
    T result() const {
        std::lock_guard lock(state_->mutex);
        return state_->outcome.copy();
    }

private:
    std::shared_ptr<detail::HandleState<T>> state_;
};

// Starts `task` as a new task on `executor`. It takes over the spawning task's
// priority and task-local values (unless `options` says otherwise) but not its
// cancellation, and runs until it ends, whether or not the handle is kept. A
// task that an executor drops for good (the Qt main loop once the application
// object is gone) ends there: its frames are freed and its handle reports
// CancellationError.
template <class T, class E>
TaskHandle<T> spawn(std::shared_ptr<E> executor, Task<T> task, SpawnOptions options = {}) {
    auto state = std::make_shared<detail::HandleState<T>>();
    state->context = detail::makeTaskContext(std::move(options));
    auto root = detail::runRoot(detail::TaskEnd<T>(state), std::move(task));
    state->context->setRoot(root.handle);
    // Holds the executor until the task starts; from then on the task holds it itself.
    executor->enqueue([start = detail::ResumeJob(root.handle, state->context.get()), keep = executor]() mutable {
        start();
    });
    return TaskHandle<T>(std::move(state));
}

// Starts the task made by `fn` (a callable returning a Task, a coroutine lambda
// for instance); the callable is kept alive until the task ends.
template <class F, class E>
    requires std::is_invocable_v<F&>
auto spawn(std::shared_ptr<E> executor, F fn, SpawnOptions options = {}) {
    return spawn(std::move(executor), detail::invokeStored(std::move(fn)), std::move(options));
}

// Runs `task` to its end on the calling thread, which must not be an
// executor's thread, and returns its value or rethrows its failure.
template <class T>
T runBlocking(Task<T> task, SpawnOptions options = {}) {
    auto executor = std::make_shared<ManualExecutor>("runBlocking");
    auto handle = spawn(executor, std::move(task), std::move(options));
    while (!handle.isDone()) executor->runOneWaiting(std::chrono::milliseconds(50));
    return handle.result();
}

template <class F>
    requires std::is_invocable_v<F&>
auto runBlocking(F fn, SpawnOptions options = {}) {
    return runBlocking(detail::invokeStored(std::move(fn)), std::move(options));
}

}  // namespace lumora::concurrencykit
