#pragma once

// What the updates row shows: the updater's two notifications turned into
// idle, up to date (for 5 s after a check the user started found nothing
// newer) or update available, and the action that starts a check the user
// asked for. Lives as long as the settings view model, so it also records the
// updater's own background results. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Settings/AppUpdateEvents.h"

namespace lumora::settings {

class DirectAppUpdateController : public std::enable_shared_from_this<DirectAppUpdateController> {
    struct Private {};

public:
    enum class State { idle, upToDate, updateAvailable };
    static constexpr concurrencykit::Clock::Duration upToDateDuration = std::chrono::seconds(5);

    // Registers for both notifications of `events`; neither calls the check
    // nor changes the state. The 5 s reset sleeps on `clock` (none: the
    // calling task's clock, the system's monotonic one outside a task).
    static std::shared_ptr<DirectAppUpdateController> make(std::function<void()> performCheck,
                                                           std::shared_ptr<AppUpdateEvents> events,
                                                           std::shared_ptr<concurrencykit::Clock> clock = nullptr);
    DirectAppUpdateController(Private, std::function<void()> performCheck, std::shared_ptr<AppUpdateEvents> events,
                              std::shared_ptr<concurrencykit::Clock> clock);
    // Removes both registrations, then cancels a pending reset.
    ~DirectAppUpdateController();
    DirectAppUpdateController(const DirectAppUpdateController&) = delete;
    DirectAppUpdateController& operator=(const DirectAppUpdateController&) = delete;

    State state() const noexcept { return state_; }
    // The row's buttons; the outcome arrives later as a notification.
    void performCheck();

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    static concurrencykit::Task<void> returnToIdle(std::weak_ptr<DirectAppUpdateController> weak);
    void validUpdateFound();
    void noUpdateFound(const std::optional<UpdateInformation>& information);
    void setState(State state);

    State state_ = State::idle;
    std::function<void()> performCheck_;
    std::shared_ptr<AppUpdateEvents> events_;
    std::shared_ptr<concurrencykit::Clock> clock_;
    std::vector<concurrencykit::ChangeObservers::Token> registrations_;
    std::optional<concurrencykit::TaskHandle<void>> resetTask_;
    concurrencykit::ChangeObservers observers_;
};

const char* toString(DirectAppUpdateController::State state) noexcept;

}  // namespace lumora::settings
