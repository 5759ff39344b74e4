/*
 * Runs a memory reset as a coroutine that uses the visible state as its lock: it enters resetting
 * before its first suspension, awaits the controller, logs a failure and returns to idle.
 */
#include "Settings/MemoryConnectorViewModel.h"

#include <exception>
#include <optional>
#include <string>

#include "ConcurrencyKit/MainThread.h"
#include "Core/Characters/CharacterService.h"
#include "FernhollowLogger/ExceptionText.h"
#include "FernhollowLogger/UntrustedText.h"

namespace lumora::settings {

namespace ck = concurrencykit;

std::shared_ptr<MemoryConnectorViewModel> MemoryConnectorViewModel::make(
    std::shared_ptr<const core::CharacterController> controller) {
    return std::make_shared<MemoryConnectorViewModel>(Private{}, std::move(controller));
}

MemoryConnectorViewModel::MemoryConnectorViewModel(Private, std::shared_ptr<const core::CharacterController> controller)
    : controller_(std::move(controller)) {
    concurrencykit::assertMainThread();
}

void MemoryConnectorViewModel::setState(State state) {
    if (state == state_) return;
    state_ = state;
    observers_.notify();
}

// Needs an object owned by a shared pointer, as the factory makes it; otherwise shared_from_this
// throws.
ck::Task<void> MemoryConnectorViewModel::resetMemory() { return run(shared_from_this()); }

ck::Task<void> MemoryConnectorViewModel::run(std::shared_ptr<MemoryConnectorViewModel> self) {
    // The check and the change have no suspension between them: two resets never overlap.
    if (self->state_ == State::resetting) co_return;
    self->setState(State::resetting);
    std::optional<std::string> failure;
    try {
        // Without a controller the state still goes to resetting and back, and no error is logged.
        if (self->controller_) co_await self->controller_->resetMemory();
    } catch (...) {
        // The text is taken here because the exception is current only inside the handler.
        failure = fernhollowlogger::describeCurrentException();
    }
    if (failure) self->logger_.error([&] { return "resetMemory failed: " + fernhollowlogger::untrusted(*failure); });
    // Reached on success and failure alike; a state left at resetting would drop every later
    // request.
    self->setState(State::idle);
}

}  // namespace lumora::settings
