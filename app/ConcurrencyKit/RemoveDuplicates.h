#pragma once

// A reader's view of a stream that skips a value equal to the one it handed
// out just before. Each reader keeps its own last value, so readers of one
// shared source each see every change from the moment they begin.

#include <optional>
#include <utility>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Task.h"

namespace lumora::concurrencykit {

template <class T>
class RemoveDuplicates {
public:
    using Element = T;

    explicit RemoveDuplicates(AsyncStream<T> base) : base_(std::move(base)) {}
    RemoveDuplicates(RemoveDuplicates&&) noexcept = default;
    RemoveDuplicates& operator=(RemoveDuplicates&&) noexcept = default;

    // The next value that differs from the last one delivered; empty once the source ends.
    // The reader must stay in place while a call is awaited.
    Task<std::optional<T>> next() {
        for (;;) {
            std::optional<T> value = co_await base_.next();
            if (!value) co_return std::nullopt;
            if (last_ && *last_ == *value) continue;
            last_ = *value;
            co_return value;
        }
    }

private:
    AsyncStream<T> base_;
    std::optional<T> last_;
};

}  // namespace lumora::concurrencykit
