/*
 * Runs one attempt beside a timer task; the one that ends first cancels the other. Both tasks work
 * on a heap-held Shared, not on the object, so they can outlive it. Each start raises the
 * generation, and a task acts only while that number is still its own.
 */
#include "UI/SignIn/SignInAttempt.h"

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"

namespace lumora::ui {

using concurrencykit::Task;

struct SignInAttempt::Shared {
    SignInAttempt* owner = nullptr;
    std::uint64_t generation = 0;
    concurrencykit::TaskHandle<void> attempt;
    concurrencykit::TaskHandle<void> timer;
};

SignInAttempt::SignInAttempt(std::shared_ptr<concurrencykit::Clock> clock)
    : clock_(std::move(clock)), shared_(std::make_shared<Shared>()) {
    concurrencykit::assertMainThread();
    shared_->owner = this;
}

SignInAttempt::~SignInAttempt() {
    // Cleared before cancel, so a task that resumes later finds no owner and does not touch the
    // destroyed object.
    shared_->owner = nullptr;
    cancel();
}

void SignInAttempt::start(Task<void> attempt) {
    if (running_) return;
    running_ = true;
    const std::uint64_t generation = ++shared_->generation;
    concurrencykit::SpawnOptions options{.name = "sign-in attempt", .priority = concurrencykit::TaskPriority::userInitiated,
                                         .clock = clock_};
    shared_->attempt = concurrencykit::spawn(concurrencykit::mainExecutor(), run(shared_, generation, std::move(attempt)), options);
    options.name = "sign-in time limit";
    shared_->timer = concurrencykit::spawn(concurrencykit::mainExecutor(), expire(shared_, generation), options);
    observers_.notify();
}

void SignInAttempt::cancel() {
    // This only requests the end: running_ stays true until run resumes and calls finished, so a
    // start made right after cancel is still ignored.
    if (shared_->attempt.valid()) shared_->attempt.cancel();
    if (shared_->timer.valid()) shared_->timer.cancel();
}

Task<void> SignInAttempt::run(std::shared_ptr<Shared> shared, std::uint64_t generation, Task<void> attempt) {
    try {
        co_await std::move(attempt);
    } catch (...) {
        // The attempt reports its own outcome; nothing more escapes it.
    }
    if (shared->generation != generation) co_return;
    if (shared->timer.valid()) shared->timer.cancel();
    if (shared->owner) shared->owner->finished(generation);
}

// The weak pointer keeps a sleeping timer from holding Shared; run holds it strongly until the
// attempt is over.
Task<void> SignInAttempt::expire(std::weak_ptr<Shared> weak, std::uint64_t generation) {
    try {
        co_await concurrencykit::sleepFor(std::chrono::duration_cast<concurrencykit::Clock::Duration>(waitLimit));
    } catch (const concurrencykit::CancellationError&) {
        co_return;
    }
    const auto shared = weak.lock();
    if (shared && shared->generation == generation && shared->attempt.valid()) shared->attempt.cancel();
}

void SignInAttempt::finished(std::uint64_t generation) {
    if (shared_->generation != generation || !running_) return;
    running_ = false;
    observers_.notify();
}

}  // namespace lumora::ui
