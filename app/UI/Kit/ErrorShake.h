#pragma once

// When the error shake fires: on each later change of the watched value to a
// new, non-empty value (never for the value it was first shown with). A
// trigger bumps the wiggle token and starts the flash; every trigger ends the
// flash 0.48 s later on the clock, so the earliest pending reset clears it.
// Resets are never cancelled; one that comes after the shake is gone does
// nothing.
//
// Main thread (the executor given, `mainExecutor()` by default); the reset
// timer runs on the given clock and hops to that executor.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"

namespace lumora::ui {

inline constexpr std::chrono::milliseconds kErrorFlashHold{480};
// The flash fades in and out over this (ease-in-out).
inline constexpr double kErrorFlashFadeSeconds = 0.2;

class ErrorShake {
public:
    struct Options {
        std::shared_ptr<concurrencykit::Executor> executor;
        std::shared_ptr<concurrencykit::Clock> clock;
    };

    // `onChange` runs (on the main thread) whenever the token or the flash changes.
    explicit ErrorShake(std::optional<std::string> initial, std::function<void()> onChange = {}, Options options = {});
    ~ErrorShake();
    ErrorShake(const ErrorShake&) = delete;
    ErrorShake& operator=(const ErrorShake&) = delete;

    // A new value of the watched value; returns whether it triggered.
    bool update(std::optional<std::string> value);

    std::uint64_t shakeToken() const noexcept;
    bool isFlashing() const noexcept;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace lumora::ui
