#pragma once

// Suspending a task until some other code, on any thread, hands it a result.

#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#include "ConcurrencyKit/Task.h"

namespace lumora::concurrencykit {

// The task of a continuation that was released without being resumed gets this
// error instead of staying suspended for ever.
class ContinuationDroppedError : public std::logic_error {
public:
    ContinuationDroppedError() : std::logic_error("a continuation was released without being resumed") {}
};

namespace detail {

template <class T>
struct ContinuationState {
    std::coroutine_handle<> handle;
    std::shared_ptr<Executor> executor;
    TaskContext* task = nullptr;
    Outcome<T> outcome;
    std::atomic<bool> claimed{false};
    // 0: the awaiter is still suspending; 1: suspended; 2: resumed while suspending.
    std::atomic<int> phase{0};

    bool claim() noexcept { return !claimed.exchange(true, std::memory_order_acq_rel); }

    // Called once the outcome is stored.
    void complete() {
        int expected = 0;
        if (phase.compare_exchange_strong(expected, 2, std::memory_order_acq_rel)) return;  // the awaiter goes on by itself
        std::shared_ptr<Executor> target = executor ? executor : globalExecutor();
        scheduleResume(*target, handle, task);
    }
};

// Shared by the copies of one Continuation; the last copy's release without a
// resume fails the waiting task.
template <class T>
struct ContinuationToken {
    std::shared_ptr<ContinuationState<T>> state;
    explicit ContinuationToken(std::shared_ptr<ContinuationState<T>> s) : state(std::move(s)) {}
    ~ContinuationToken() {
        if (!state->claim()) return;
        state->outcome.error = std::make_exception_ptr(ContinuationDroppedError());
        state->complete();
    }
};

}  // namespace detail

// A one-shot handle that resumes a suspended task with a value or a failure.
// May be copied and resumed from any thread; only the first resume counts.
// Resuming schedules the task on the executor it was suspended on: the task
// never runs on the resuming thread's stack.
template <class T>
class Continuation {
public:
    explicit Continuation(std::shared_ptr<detail::ContinuationState<T>> state)
        : token_(std::make_shared<detail::ContinuationToken<T>>(std::move(state))) {}

    // Returns false (and does nothing) when the continuation was resumed before.
    template <class U = T>
        requires(!std::is_void_v<T>)
    bool resume(U&& value) const {
        auto& state = *token_->state;
        if (!state.claim()) return false;
        state.outcome.setValue(std::forward<U>(value));
        state.complete();
        return true;
    }

    bool resume() const
        requires std::is_void_v<T>
    {
        auto& state = *token_->state;
        if (!state.claim()) return false;
        state.complete();
        return true;
    }

    bool resumeThrowing(std::exception_ptr error) const {
        auto& state = *token_->state;
        if (!state.claim()) return false;
        state.outcome.error = std::move(error);
        state.complete();
        return true;
    }

    template <class E>
    bool resumeThrowing(E error) const {
        return resumeThrowing(std::make_exception_ptr(std::move(error)));
    }

private:
    std::shared_ptr<detail::ContinuationToken<T>> token_;
};

template <class T, class F>
class ContinuationAwaiter {
public:
    explicit ContinuationAwaiter(F fn) : fn_(std::move(fn)) {}

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle) {
        auto state = std::make_shared<detail::ContinuationState<T>>();
        state->handle = handle;
        state->executor = currentExecutorShared();
        state->task = currentTask();
        state_ = state;
        fn_(Continuation<T>(state));
        // From here on the task may already run elsewhere: only the local `state` is used.
        int expected = 0;
        return state->phase.compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
    }
    T await_resume() { return state_->outcome.take(); }

private:
    F fn_;
    std::shared_ptr<detail::ContinuationState<T>> state_;
};

// Suspends the current task and hands `fn` (called at once, on this thread) a
// Continuation that resumes it. `co_await withContinuation<T>(fn)` gives the
// value the continuation is resumed with, or throws its failure.
template <class T, class F>
ContinuationAwaiter<T, F> withContinuation(F fn) {
    return ContinuationAwaiter<T, F>(std::move(fn));
}

}  // namespace lumora::concurrencykit
