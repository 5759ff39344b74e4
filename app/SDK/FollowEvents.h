#pragma once

// Following the engine's events on behalf of an owner held weakly: the loop
// ends when the events end, when its task is cancelled or once the owner is gone.

#include <memory>
#include <optional>
#include <utility>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Task.h"
#include "RenderingContracts/RenderingEvent.h"

namespace lumora::sdk::detail {

// `handle(owner, event)` for each event, on the executor the task runs on.
template <class Owner, class Handle>
concurrencykit::Task<void> followEvents(std::weak_ptr<Owner> weak,
                                        concurrencykit::AsyncStream<renderingcontracts::RenderingEvent> events,
                                        Handle handle) {
    for (;;) {
        std::optional<renderingcontracts::RenderingEvent> event = co_await events.next();
        if (!event || concurrencykit::isCancelled()) co_return;
        auto owner = weak.lock();
        if (!owner) co_return;
        handle(*owner, *event);
    }
}

}  // namespace lumora::sdk::detail
