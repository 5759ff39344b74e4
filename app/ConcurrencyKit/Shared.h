#pragma once

// A value behind a mutex whose every change is pushed, synchronously and under
// the lock, to its listeners: usually asynchronous streams that start with the
// current value and then follow every change (or a projection of it).

#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <type_traits>
#include <utility>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Executor.h"

namespace lumora::concurrencykit {

namespace detail {

// 128 random bits from the operating system's generator: a listener's key.
inline std::array<std::uint32_t, 4> randomListenerID() {
    thread_local std::random_device device;
    return {device(), device(), device(), device()};
}

}  // namespace detail

template <class T>
class Shared : public std::enable_shared_from_this<Shared<T>> {
    struct Token {};

    using Listener = std::function<void(const T&)>;
    using ListenerID = std::array<std::uint32_t, 4>;

    struct Listeners {
        T value;
        std::map<ListenerID, Listener> blocks;
    };

public:
    static std::shared_ptr<Shared> make(T initial) { return std::make_shared<Shared>(Token{}, std::move(initial)); }

    Shared(Token, T initial) : listeners_{std::move(initial), {}} {}
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    T value() const {
        std::lock_guard lock(mutex_);
        return listeners_.value;
    }

    // Counts as a change even when `newValue` equals the current value.
    void setValue(T newValue) {
        update([&](T& current) { current = std::move(newValue); });
    }

    // Runs `change` on the value and then every listener, all under the lock:
    // neither may touch this holder again or suspend.
    template <class F>
        requires std::invocable<F&, T&>
    void update(F&& change) {
        std::lock_guard lock(mutex_);
        change(listeners_.value);
        for (auto& entry : listeners_.blocks) entry.second(listeners_.value);
    }

    // A stream of the whole value: the current value first, then every change.
    AsyncStream<T> makeStream(BufferingPolicy policy = BufferingPolicy::unbounded()) {
        return makeStream([](const T& value) -> const T& { return value; }, policy);
    }

    // A stream of `projection(value)` (a callable or a member pointer): the
    // current one first, then one per change of the value, whether or not the
    // projected part changed.
    template <class Projection>
        requires std::invocable<const Projection&, const T&>
    auto makeStream(Projection projection, BufferingPolicy policy = BufferingPolicy::unbounded())
        -> AsyncStream<std::decay_t<std::invoke_result_t<const Projection&, const T&>>> {
        using U = std::decay_t<std::invoke_result_t<const Projection&, const T&>>;
        auto [stream, continuation] = concurrencykit::makeStream<U>(policy);
        Listener listener = [continuation, projection = std::move(projection)](const T& value) {
            // The stream's policy decides what stays buffered; a slow reader never holds up the writer.
            continuation.yield(U(std::invoke(projection, value)));
        };
        ListenerID id;
        {
            std::lock_guard lock(mutex_);
            do {
                id = detail::randomListenerID();
            } while (listeners_.blocks.contains(id));
            auto& stored = listeners_.blocks.emplace(id, std::move(listener)).first->second;
            stored(listeners_.value);
        }
        continuation.setOnTermination([weak = this->weak_from_this(), id](StreamTermination) {
            // The end is reported on whichever thread ends the stream, maybe one
            // inside this holder's lock (a change that drops a stream), so the
            // removal runs later, elsewhere.
            globalExecutor()->enqueue([weak, id] {
                if (auto self = weak.lock()) self->removeListener(id);
            });
        });
        return std::move(stream);
    }

private:
    void removeListener(const ListenerID& id) {
        Listener removed;  // released after the lock: its stream may report its end from the destructor
        std::lock_guard lock(mutex_);
        auto found = listeners_.blocks.find(id);
        if (found == listeners_.blocks.end()) return;
        removed = std::move(found->second);
        listeners_.blocks.erase(found);
    }

    mutable std::mutex mutex_;
    Listeners listeners_;
};

}  // namespace lumora::concurrencykit
