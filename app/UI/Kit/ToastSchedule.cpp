/*
 * Carries a toast from its first text through hiding to clearing the binding. Each notification
 * compares the binding with the text last shown, and only a change from absent to present starts a
 * new generation with its own delayed steps. Those steps hold the shared state weakly and give up
 * when the state is gone or the generation has moved on. The last step clears the binding itself
 * and runs the same comparison.
 */
#include "UI/Kit/ToastSchedule.h"

#include <utility>

#include "ConcurrencyKit/MainThread.h"
#include "ConcurrencyKit/TaskHandle.h"

namespace lumora::ui {

struct ToastSchedule::State : std::enable_shared_from_this<ToastSchedule::State> {
    uicomponents::Binding<Message> message;
    Observer observer;
    std::shared_ptr<concurrencykit::Executor> executor;
    std::shared_ptr<concurrencykit::Clock> clock;
    Message shown;
    bool isVisible = false;
    std::uint64_t generation = 0;
    std::optional<concurrencykit::TaskHandle<void>> steps;

    void setVisible(bool visible, std::optional<uicomponents::Curve> curve) {
        // An animated change to the value already held is skipped. A null curve is reported
        // regardless, so the observer gets its starting point even when the toast is already
        // hidden.
        if (isVisible == visible && curve) return;
        isVisible = visible;
        if (observer.visibilityChanged) observer.visibilityChanged(visible, curve);
    }

    void update() {
        Message next = message.get();
        // When the delayed steps clear the binding, the owner may send a notification as well;
        // whichever update comes second finds equal texts and stops here.
        if (next == shown) return;
        // Absent to "A" appears; "A" to "B" changes only the text while the countdown runs on; "B"
        // to absent reports the text and leaves the visibility to the pending steps or the next
        // toast.
        const bool appearing = !shown && next;
        shown = std::move(next);
        if (appearing) {
            // Every toast starts transparent and lowered, also one shown right after an early clear.
            setVisible(false, std::nullopt);
        }
        if (observer.textChanged) observer.textChanged(shown);
        if (appearing) appear();
    }

    void appear();
};

namespace {

concurrencykit::Task<void> toastSteps(std::weak_ptr<ToastSchedule::State> weak, std::uint64_t generation) {
    co_await concurrencykit::sleepFor(ToastSchedule::kShown);
    {
        // The strong reference ends with this block, so the state is not kept alive through the
        // second sleep.
        const auto state = weak.lock();
        // Toast 1 appears at 0 s and is cleared at 1 s, toast 2 appears at 1.5 s: a step of toast
        // 1 waking at 2 s would hold generation 1, find 2 and end.
        if (!state || state->generation != generation) co_return;
        state->setVisible(false, uicomponents::Curve::easeOut(0.15));
    }
    co_await concurrencykit::sleepFor(ToastSchedule::kClearAfterHide);
    const auto state = weak.lock();
    if (!state || state->generation != generation) co_return;
    state->message.set(std::nullopt);
    state->update();
}

}  // namespace

void ToastSchedule::State::appear() {
    const std::uint64_t mine = ++generation;
    setVisible(true, uicomponents::Curve::easeInOut(0.3));
    concurrencykit::SpawnOptions options;
    options.name = "toast";
    options.clock = clock;
    // The earlier toast's steps would find another generation anyway; no need to keep them waiting.
    if (steps) steps->cancel();
    steps = concurrencykit::spawn(executor, toastSteps(weak_from_this(), mine), std::move(options));
}

ToastSchedule::ToastSchedule(uicomponents::Binding<Message> message, Observer observer, Options options)
    : state_(std::make_shared<State>()) {
    concurrencykit::assertMainThread();
    state_->message = std::move(message);
    state_->observer = std::move(observer);
    state_->executor = options.executor ? std::move(options.executor) : concurrencykit::mainExecutor();
    state_->clock = options.clock ? std::move(options.clock) : concurrencykit::Clock::system();
}

ToastSchedule::~ToastSchedule() {
    if (state_->steps) state_->steps->cancel();
}

void ToastSchedule::messageChanged() { state_->update(); }

const ToastSchedule::Message& ToastSchedule::shownText() const noexcept { return state_->shown; }
bool ToastSchedule::isVisible() const noexcept { return state_->isVisible; }
std::uint64_t ToastSchedule::generation() const noexcept { return state_->generation; }

}  // namespace lumora::ui
