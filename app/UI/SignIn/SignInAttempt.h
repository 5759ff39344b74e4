#pragma once

// The one running attempt of a sign-in button: a task on the main executor
// that a second press cancels (a browser cannot tell us that its tab was
// closed, so the button stays pressable while it waits) and that ends by
// itself, as cancelled, after ten minutes without an answer. Main thread only.

#include <chrono>
#include <memory>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"

namespace lumora::ui {

class SignInAttempt {
public:
    static constexpr std::chrono::minutes waitLimit{10};

    // `clock`: the tasks' clock (the system clock when none).
    explicit SignInAttempt(std::shared_ptr<concurrencykit::Clock> clock = nullptr);
    ~SignInAttempt();
    SignInAttempt(const SignInAttempt&) = delete;
    SignInAttempt& operator=(const SignInAttempt&) = delete;

    bool isRunning() const noexcept { return running_; }

    // Runs `attempt` as the attempt; does nothing while one runs.
    void start(concurrencykit::Task<void> attempt);
    // Cancels the running attempt; its own code reports the outcome.
    void cancel();

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    struct Shared;
    static concurrencykit::Task<void> run(std::shared_ptr<Shared> shared, std::uint64_t generation,
                                          concurrencykit::Task<void> attempt);
    static concurrencykit::Task<void> expire(std::weak_ptr<Shared> shared, std::uint64_t generation);
    void finished(std::uint64_t generation);

    std::shared_ptr<concurrencykit::Clock> clock_;
    std::shared_ptr<Shared> shared_;
    bool running_ = false;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::ui
