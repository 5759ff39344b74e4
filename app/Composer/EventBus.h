#pragma once

// A type-erased asynchronous sequence: wraps any sequence maker, and each
// iterator made from it is a fresh sequence of its own (whether every
// iterator sees every element is the wrapped sequence's business). Iterators
// advance on the main executor; the caller continues where it was. One
// `next()` at a time per iterator.

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Task.h"

namespace lumora::composer {

template <class T>
class EventBus {
public:
    using Element = T;

    class Iterator {
    public:
        using Element = T;
        explicit Iterator(std::function<concurrencykit::Task<std::optional<T>>()> nextClosure)
            : nextClosure_(std::move(nextClosure)) {}
        // The next element, or nothing once the sequence has ended.
        concurrencykit::Task<std::optional<T>> next() { return nextClosure_(); }

    private:
        std::function<concurrencykit::Task<std::optional<T>>()> nextClosure_;
    };

    EventBus() = default;

    // `makeSequence` gives a new sequence (anything with `next()` giving an
    // awaitable of std::optional<T>) for each iterator.
    template <class Make>
        requires std::is_invocable_v<Make&>
    explicit EventBus(Make makeSequence)
        : makeIteratorClosure_([make = std::move(makeSequence)]() mutable {
              using Sequence = std::decay_t<decltype(make())>;
              auto box = std::make_shared<Sequence>(make());
              return Iterator([box]() { return advance(box); });
          }) {}

    // An EventBus without a sequence yields nothing.
    Iterator makeAsyncIterator() const {
        if (!makeIteratorClosure_) return Iterator([]() -> concurrencykit::Task<std::optional<T>> { co_return std::nullopt; });
        return makeIteratorClosure_();
    }

private:
    template <class Sequence>
    static concurrencykit::Task<std::optional<T>> advance(std::shared_ptr<Sequence> box) {
        co_await concurrencykit::on(concurrencykit::mainExecutor());
        co_return co_await box->next();
    }

    std::function<Iterator()> makeIteratorClosure_;
};

}  // namespace lumora::composer
