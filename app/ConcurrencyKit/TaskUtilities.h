#pragma once

// Background following of an asynchronous sequence, and supervision of such
// background work: a second task that passes cancellation on and reports any
// failure other than cancellation.

#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"

namespace lumora::concurrencykit {

namespace detail {

// Sequences are followed by value, or through a shared reference (a Broadcast
// subscription is one).
template <class S>
struct SequenceAccess {
    static S& get(S& sequence) { return sequence; }
};
template <class U>
struct SequenceAccess<std::shared_ptr<U>> {
    static U& get(std::shared_ptr<U>& sequence) { return *sequence; }
};
template <class S>
using SequenceType = std::remove_reference_t<decltype(SequenceAccess<S>::get(std::declval<S&>()))>;

}  // namespace detail

// Anything with `next()` giving an awaitable of std::optional<Element>, held
// by value or by std::shared_ptr.
template <class S>
concept AsyncSequence = requires(detail::SequenceType<S>& sequence) {
    typename detail::SequenceType<S>::Element;
    requires std::same_as<AwaitResult<decltype(sequence.next())>,
                          std::optional<typename detail::SequenceType<S>::Element>>;
};

template <AsyncSequence S>
using SequenceElement = typename detail::SequenceType<S>::Element;

// A handler of one element of S: may fail by throwing.
template <class H, class S>
concept ElementHandler = AsyncSequence<S> && requires(H& handler, SequenceElement<S> element) {
    { handler(std::move(element)) } -> std::same_as<Task<void>>;
};

namespace detail {

template <class Sequence, class Handler>
Task<void> observeAll(Sequence sequence, Handler handler) {
    for (;;) {
        std::optional<SequenceElement<Sequence>> element = co_await SequenceAccess<Sequence>::get(sequence).next();
        if (!element) co_return;
        // An element that arrives after cancellation is dropped, and the task ends as cancelled.
        checkCancellation();
        co_await handler(std::move(*element));
    }
}

template <class T>
Task<void> supervise(TaskHandle<T> handle, std::function<void(std::exception_ptr)> onError,
                     std::shared_ptr<Executor> handlerExecutor) {
    if (!handle.valid()) co_return;
    std::exception_ptr failure;
    try {
        co_await withCancellationHandler(handle.value(), [handle] { handle.cancel(); });
    } catch (const CancellationError&) {
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !onError) co_return;
    if (handlerExecutor) co_await on(std::move(handlerExecutor));
    try {
        onError(failure);
    } catch (...) {
        // The supervisor never fails; a handler that throws only loses its own report.
    }
}

}  // namespace detail

// Starts a task on the global executor that awaits `handler` with each element
// of `sequence`, one at a time and in order. The task ends when the sequence
// ends, fails with the sequence's or the handler's failure, and ends with
// CancellationError when an element arrives after it was cancelled. An empty
// name leaves the task unnamed; an absent priority takes the caller's.
template <AsyncSequence Sequence, class Handler>
    requires ElementHandler<Handler, Sequence>
TaskHandle<void> startObserving(Sequence sequence, std::optional<std::string> name,
                                std::optional<TaskPriority> priority, Handler handler) {
    return spawn(globalExecutor(), detail::observeAll(std::move(sequence), std::move(handler)),
                 SpawnOptions{.name = std::move(name).value_or(std::string()), .priority = priority, .clock = nullptr});
}

template <AsyncSequence Sequence, class Handler>
    requires ElementHandler<Handler, Sequence>
TaskHandle<void> startObserving(Sequence sequence, Handler handler) {
    return startObserving(std::move(sequence), std::nullopt, std::nullopt, std::move(handler));
}

// Starts a task on the global executor that waits for `handle`'s task to end
// and cancels it when itself is cancelled. A failure other than cancellation
// goes to `onError` (when given), at most once, on `handlerExecutor` (the
// global executor when absent). The supervising task never fails.
template <class T>
TaskHandle<void> superviseTask(TaskHandle<T> handle, std::function<void(std::exception_ptr)> onError = {},
                               std::shared_ptr<Executor> handlerExecutor = nullptr) {
    return spawn(globalExecutor(), detail::supervise(std::move(handle), std::move(onError), std::move(handlerExecutor)));
}

// A function that cancels `handle`'s task each time it is called; cancelling
// twice is the same as cancelling once.
template <class T>
std::function<void()> makeCancelAction(TaskHandle<T> handle) {
    return [handle = std::move(handle)] { handle.cancel(); };
}

}  // namespace lumora::concurrencykit
