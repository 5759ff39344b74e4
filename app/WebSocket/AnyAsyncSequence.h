#pragma once

// A type-erased asynchronous sequence: iterating it iterates `upstream`.

#include <memory>
#include <optional>
#include <utility>

#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskUtilities.h"

namespace lumora::websocket {

template <class T>
class AnyAsyncSequence {
    struct Base {
        virtual ~Base() = default;
        virtual concurrencykit::Task<std::optional<T>> next() = 0;
    };

    template <class S>
    struct Holder final : Base {
        explicit Holder(S s) : sequence(std::move(s)) {}
        concurrencykit::Task<std::optional<T>> next() override {
            return concurrencykit::detail::SequenceAccess<S>::get(sequence).next();
        }
        S sequence;
    };

public:
    using Element = T;

    AnyAsyncSequence() = default;

    template <concurrencykit::AsyncSequence S>
        requires std::same_as<concurrencykit::SequenceElement<S>, T> && (!std::same_as<std::decay_t<S>, AnyAsyncSequence>)
    explicit AnyAsyncSequence(S upstream) : upstream_(std::make_shared<Holder<S>>(std::move(upstream))) {}

    // The next element; empty once the upstream has ended (or, for a socket's
    // events, once the iterating task is cancelled).
    concurrencykit::Task<std::optional<T>> next() {
        if (!upstream_) return empty();
        return iterate(upstream_);
    }

private:
    // Keeps the upstream alive for the whole wait, even if this value goes away.
    static concurrencykit::Task<std::optional<T>> iterate(std::shared_ptr<Base> upstream) {
        co_return co_await upstream->next();
    }
    static concurrencykit::Task<std::optional<T>> empty() { co_return std::nullopt; }

    std::shared_ptr<Base> upstream_;
};

}  // namespace lumora::websocket
