#pragma once

// Erasing what the current character remembers about the user: at most one
// reset at a time through the session's character controller, whether one is
// running, and one error line when it fails (the user sees nothing else).
// The reset is not tied to the settings window: closing it cancels nothing.
// Main thread only.

#include <functional>
#include <memory>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Task.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::core {
class CharacterController;
}

namespace lumora::settings {

class MemoryConnectorViewModel : public std::enable_shared_from_this<MemoryConnectorViewModel> {
    struct Private {};

public:
    enum class State { idle, resetting };

    static std::shared_ptr<MemoryConnectorViewModel> make(std::shared_ptr<const core::CharacterController> controller);
    MemoryConnectorViewModel(Private, std::shared_ptr<const core::CharacterController> controller);

    State state() const noexcept { return state_; }
    const std::shared_ptr<const core::CharacterController>& controller() const noexcept { return controller_; }

    // Returns at once while a reset runs (the request is dropped, not
    // queued); otherwise resets and goes back to idle whatever the outcome.
    // Never fails; the task keeps the view model alive until it ends.
    concurrencykit::Task<void> resetMemory();

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    static concurrencykit::Task<void> run(std::shared_ptr<MemoryConnectorViewModel> self);
    void setState(State state);

    State state_ = State::idle;
    std::shared_ptr<const core::CharacterController> controller_;
    fernhollowlogger::Logger logger_{"fernhollow-settings.memory"};
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::settings
