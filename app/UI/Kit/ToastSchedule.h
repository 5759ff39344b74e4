#pragma once

// The toast's timing, apart from its drawing: a message written into the
// owner's binding shows a notice that fades in over 0.3 s, starts to fade out
// 2 s later (0.15 s) and clears the binding 0.3 s after that. A text replaced
// while shown keeps the first timing. Each pair of delayed steps belongs to
// the toast that scheduled it: a toast shown after an early clear keeps its
// full two seconds (the steps of the earlier one leave it alone).
//
// Main thread (the executor given, `mainExecutor()` by default); the steps
// sleep on the given clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/Clock.h"
#include "UIComponents/Animation.h"
#include "UIComponents/Binding.h"

namespace lumora::ui {

class ToastSchedule {
public:
    using Message = std::optional<std::string>;
    using Duration = concurrencykit::Clock::Duration;

    static constexpr Duration kFadeIn = std::chrono::milliseconds(300);
    static constexpr Duration kShown = std::chrono::seconds(2);
    static constexpr Duration kFadeOut = std::chrono::milliseconds(150);
    static constexpr Duration kClearAfterHide = std::chrono::milliseconds(300);
    // The stack's animation of insertions and removals (the default ease in and out).
    static uicomponents::Curve insertionCurve() { return uicomponents::Curve::easeInOut(0.35); }

    struct Observer {
        // The text element entered (text present) or left (absent), or its text changed.
        std::function<void(const Message& text)> textChanged;
        // `isVisible` moves to its new value along `curve` (null: at once).
        std::function<void(bool isVisible, const std::optional<uicomponents::Curve>& curve)> visibilityChanged;
    };
    struct Options {
        std::shared_ptr<concurrencykit::Executor> executor;
        std::shared_ptr<concurrencykit::Clock> clock;
    };

    ToastSchedule(uicomponents::Binding<Message> message, Observer observer, Options options = {});
    ~ToastSchedule();
    ToastSchedule(const ToastSchedule&) = delete;
    ToastSchedule& operator=(const ToastSchedule&) = delete;

    // Reads the binding again: the owner wrote it.
    void messageChanged();

    const Message& shownText() const noexcept;
    bool isVisible() const noexcept;
    // How many toasts have been shown.
    std::uint64_t generation() const noexcept;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace lumora::ui
