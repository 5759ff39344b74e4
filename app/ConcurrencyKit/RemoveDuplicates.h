#pragma once

// A reader's view of a sequence, each element optionally mapped, that skips a
// value equal to the one it handed out just before. Each reader keeps its own
// last value, so readers of one shared source each see every change from the
// moment they begin.

#include <functional>
#include <optional>
#include <utility>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Task.h"

namespace lumora::concurrencykit {

template <class T, class Source = AsyncStream<T>>
class RemoveDuplicates {
public:
    using Element = T;
    using Map = std::function<T(typename Source::Element)>;

    explicit RemoveDuplicates(Source base) requires std::same_as<T, typename Source::Element>
        : base_(std::move(base)), map_([](T value) { return value; }) {}
    RemoveDuplicates(Source base, Map map) : base_(std::move(base)), map_(std::move(map)) {}
    RemoveDuplicates(RemoveDuplicates&&) noexcept = default;
    RemoveDuplicates& operator=(RemoveDuplicates&&) noexcept = default;

    // The next value that differs from the last one delivered; empty once the source ends.
    // The reader must stay in place while a call is awaited.
    Task<std::optional<T>> next() {
        for (;;) {
            auto element = co_await base_.next();
            if (!element) co_return std::nullopt;
            T value = map_(std::move(*element));
            if (last_ && *last_ == value) continue;
            last_ = value;
            co_return value;
        }
    }

private:
    Source base_;
    Map map_;
    std::optional<T> last_;
};

}  // namespace lumora::concurrencykit
