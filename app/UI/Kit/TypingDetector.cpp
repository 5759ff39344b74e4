/*
 * Turns text and focus changes into paired start and stop reports. Each change that leaves text in
 * the focused field replaces the countdown task, and the one that survives a whole idle interval
 * calls the same stop as an emptied field, lost focus or leaving the screen. That stop does
 * nothing unless typing is under way, which keeps the reports from repeating.
 */
#include "UI/Kit/TypingDetector.h"

#include <optional>
#include <utility>

#include "ConcurrencyKit/MainThread.h"

namespace lumora::ui {

using concurrencykit::CancellationError;
using concurrencykit::TaskHandle;

struct TypingDetector::State {
    Duration idleAfter;
    std::function<void(bool)> onTypingChange;
    std::shared_ptr<concurrencykit::Executor> executor;
    std::shared_ptr<concurrencykit::Clock> clock;
    bool isTyping = false;
    std::uint64_t burstID = 0;
    std::optional<TaskHandle<void>> idleTask;

    void stop() {
        if (!isTyping) return;
        // Changed before the callback runs, so a callback that asks the detector sees the new
        // state.
        isTyping = false;
        onTypingChange(false);
    }
};

TypingDetector::TypingDetector(Duration idleAfter, std::function<void(bool)> onTypingChange, Options options)
    : state_(std::make_shared<State>()) {
    concurrencykit::assertMainThread();
    state_->idleAfter = idleAfter;
    state_->onTypingChange = std::move(onTypingChange);
    state_->executor = options.executor ? std::move(options.executor) : concurrencykit::mainExecutor();
    state_->clock = options.clock ? std::move(options.clock) : concurrencykit::Clock::system();
}

TypingDetector::~TypingDetector() {
    // Destruction cancels the countdown without a report; disappear is the call that also reports
    // the end of typing.
    if (state_->idleTask) state_->idleTask->cancel();
}

void TypingDetector::appear() { restartIdleTask(); }

void TypingDetector::textChanged(std::string_view text, bool isFocused) {
    // A change in an unfocused field neither starts typing nor extends the countdown.
    if (!isFocused) return;
    if (text.empty()) {
        // The countdown may go on running: it ends in a stop without effect, or the next keystroke
        // cancels it.
        state_->stop();
        return;
    }
    if (!state_->isTyping) {
        state_->isTyping = true;
        state_->onTypingChange(true);
    }
    ++state_->burstID;  // unsigned: wraps at 2^64
    // isTyping has to be true by now, or the new countdown would end without sleeping.
    restartIdleTask();
}

void TypingDetector::focusChanged(bool isFocused) {
    if (!isFocused) state_->stop();
}

void TypingDetector::disappear() {
    if (state_->idleTask) state_->idleTask->cancel();
    state_->idleTask.reset();
    state_->stop();
}

bool TypingDetector::isTyping() const noexcept { return state_->isTyping; }
std::uint64_t TypingDetector::burstID() const noexcept { return state_->burstID; }

void TypingDetector::restartIdleTask() {
    if (state_->idleTask) state_->idleTask->cancel();
    concurrencykit::SpawnOptions options;
    options.name = "typing idle";
    options.priority = concurrencykit::TaskPriority::userInitiated;
    options.clock = state_->clock;
    state_->idleTask = concurrencykit::spawn(state_->executor, idleCountdown(state_, state_->idleAfter), std::move(options));
}

concurrencykit::Task<void> TypingDetector::idleCountdown(std::weak_ptr<State> weak, Duration idleAfter) {
    {
        // Without typing there is nothing to count down, as when appear is called on a fresh
        // field. The block releases the state before the sleep.
        const auto state = weak.lock();
        if (!state || !state->isTyping) co_return;
    }
    // A cancelled sleep is swallowed here and left to the check below, which also catches a
    // cancellation that comes after the sleep has finished.
    try {
        co_await concurrencykit::sleepFor(idleAfter);
    } catch (const CancellationError&) {
    }
    // A newer keystroke's task has taken over: this one stays silent.
    if (concurrencykit::isCancelled()) co_return;
    if (const auto state = weak.lock()) state->stop();
}

}  // namespace lumora::ui
