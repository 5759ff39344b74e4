#pragma once

// Tells when the user starts and stops typing into a text field: true once on
// the first change that leaves text in the focused field, false once when the
// field is emptied, loses focus, leaves the screen, or sees no change for the
// idle interval. Never the same report twice in a row.
//
// Main thread (the executor given, `mainExecutor()` by default). The idle
// countdown is a task on that executor sleeping on the given clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/TaskHandle.h"

namespace lumora::ui {

class TypingDetector {
public:
    using Duration = concurrencykit::Clock::Duration;
    struct Options {
        // Absent: mainExecutor() and the system clock.
        std::shared_ptr<concurrencykit::Executor> executor;
        std::shared_ptr<concurrencykit::Clock> clock;
    };

    TypingDetector(Duration idleAfter, std::function<void(bool)> onTypingChange, Options options = {});
    ~TypingDetector();
    TypingDetector(const TypingDetector&) = delete;
    TypingDetector& operator=(const TypingDetector&) = delete;

    // The field entered the screen: starts the idle task.
    void appear();
    // A change of the field's text (never the initial value).
    void textChanged(std::string_view text, bool isFocused);
    // A change of the field's focus (never the initial value).
    void focusChanged(bool isFocused);
    // The field left the screen: stops typing and the idle task.
    void disappear();

    bool isTyping() const noexcept;
    std::uint64_t burstID() const noexcept;

private:
    struct State;
    void restartIdleTask();
    static concurrencykit::Task<void> idleCountdown(std::weak_ptr<State> weak, Duration idleAfter);
    std::shared_ptr<State> state_;
};

}  // namespace lumora::ui
