/*
 * Turns changes of a watched value into a token step and a timed flash. The fields live in one
 * shared state: a trigger updates them, calls onChange and schedules a reset, whose clock callback
 * only hops to the executor, where the flash is cleared and onChange runs again.
 */
#include "UI/Kit/ErrorShake.h"

#include <utility>

#include "ConcurrencyKit/MainThread.h"

namespace lumora::ui {

struct ErrorShake::State {
    std::optional<std::string> value;
    std::function<void()> onChange;
    std::shared_ptr<concurrencykit::Executor> executor;
    std::shared_ptr<concurrencykit::Clock> clock;
    std::uint64_t token = 0;
    bool flashing = false;

    void changed() const {
        if (onChange) onChange();
    }
};

ErrorShake::ErrorShake(std::optional<std::string> initial, std::function<void()> onChange, Options options)
    : state_(std::make_shared<State>()) {
    concurrencykit::assertMainThread();
    state_->value = std::move(initial);
    state_->onChange = std::move(onChange);
    state_->executor = options.executor ? std::move(options.executor) : concurrencykit::mainExecutor();
    state_->clock = options.clock ? std::move(options.clock) : concurrencykit::Clock::system();
}

// Pending resets hold the state weakly, so a shake that is gone stays gone.
ErrorShake::~ErrorShake() = default;

bool ErrorShake::update(std::optional<std::string> value) {
    if (value == state_->value) return false;
    // An absent value is stored too, so the same error coming back after a clear triggers again.
    state_->value = std::move(value);
    if (!state_->value) return false;
    ++state_->token;
    state_->flashing = true;
    state_->changed();
    std::weak_ptr<State> weak = state_;
    // Captured on its own, since the state may already be gone when the clock fires.
    auto executor = state_->executor;
    state_->clock->schedule(state_->clock->now() + kErrorFlashHold, [weak, executor] {
        executor->enqueue([weak] {
            auto state = weak.lock();
            // With triggers at 0 and 0.3 s, the reset at 0.48 s clears the flash and the one at
            // 0.78 s stops here without calling onChange.
            if (!state || !state->flashing) return;
            state->flashing = false;
            state->changed();
        });
    });
    return true;
}

std::uint64_t ErrorShake::shakeToken() const noexcept { return state_->token; }
bool ErrorShake::isFlashing() const noexcept { return state_->flashing; }

}  // namespace lumora::ui
