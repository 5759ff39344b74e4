/*
 * Turns updater notifications into a three-value state and tells observers when it changes.
 * Registration happens in the factory rather than the constructor, because the callbacks need a
 * weak pointer, which exists only once a shared pointer owns the object. An accepted result first
 * cancels the pending reset, so the timer of an older result cannot clear a newer one.
 */
#include "Settings/DirectAppUpdateController.h"

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"

namespace lumora::settings {

namespace ck = concurrencykit;

std::shared_ptr<DirectAppUpdateController> DirectAppUpdateController::make(std::function<void()> performCheck,
                                                                           std::shared_ptr<AppUpdateEvents> events,
                                                                           std::shared_ptr<ck::Clock> clock) {
    auto controller = std::make_shared<DirectAppUpdateController>(Private{}, std::move(performCheck), std::move(events),
                                                                  clock ? std::move(clock) : ck::currentClock());
    if (auto& source = controller->events_) {
        // The controller owns the event source, so a strong capture would keep the controller
        // alive through its own registrations and the destructor that removes them would not run.
        std::weak_ptr<DirectAppUpdateController> weak = controller;
        controller->registrations_.push_back(source->observeValidUpdateFound([weak] {
            if (auto self = weak.lock()) self->validUpdateFound();
        }));
        controller->registrations_.push_back(
            source->observeNoUpdateFound([weak](const std::optional<UpdateInformation>& information) {
                if (auto self = weak.lock()) self->noUpdateFound(information);
            }));
    }
    return controller;
}

DirectAppUpdateController::DirectAppUpdateController(Private, std::function<void()> performCheck,
                                                     std::shared_ptr<AppUpdateEvents> events, std::shared_ptr<ck::Clock> clock)
    : performCheck_(std::move(performCheck)), events_(std::move(events)), clock_(std::move(clock)) {
    concurrencykit::assertMainThread();
}

DirectAppUpdateController::~DirectAppUpdateController() {
    if (events_) {
        for (auto token : registrations_) events_->removeObserver(token);
    }
    if (resetTask_) resetTask_->cancel();
}

void DirectAppUpdateController::performCheck() {
    if (performCheck_) performCheck_();
}

void DirectAppUpdateController::setState(State state) {
    // A repeated result notifies nobody, though noUpdateFound still restarts its timer.
    if (state == state_) return;
    state_ = state;
    observers_.notify();
}

void DirectAppUpdateController::validUpdateFound() {
    // Without this, a reset started by an earlier up-to-date result would replace the available
    // update with idle.
    if (resetTask_) resetTask_->cancel();
    setState(State::updateAvailable);
}

void DirectAppUpdateController::noUpdateFound(const std::optional<UpdateInformation>& information) {
    if (!updateFlag(information, updateUserInitiatedKey)) return;
    const auto reason = updateCode(information, updateReasonKey);
    // Other reasons end here, before the pending reset is touched, so an up-to-date state already
    // shown keeps its own timer.
    if (reason != 1 && reason != 2) return;
    if (resetTask_) resetTask_->cancel();
    setState(State::upToDate);
    // The task gets a weak pointer, so the sleep does not prolong the controller's life. With
    // results at 0 s and 3 s, the first timer is cancelled at 3 s and idle returns at about 8 s.
    resetTask_ = ck::spawn(ck::mainExecutor(), returnToIdle(weak_from_this()),
                           {.name = "DirectAppUpdateController.reset", .priority = std::nullopt, .clock = clock_});
}

ck::Task<void> DirectAppUpdateController::returnToIdle(std::weak_ptr<DirectAppUpdateController> weak) {
    try {
        co_await ck::sleepFor(upToDateDuration);
    } catch (const ck::CancellationError&) {
        co_return;
    }
    // Cancellation can also come after the sleep has finished but before this task runs again;
    // then nothing is thrown and only this check stops the reset.
    if (ck::isCancelled()) co_return;
    if (auto self = weak.lock(); self && self->state_ != State::idle) self->setState(State::idle);
}

const char* toString(DirectAppUpdateController::State state) noexcept {
    switch (state) {
        case DirectAppUpdateController::State::idle: return "idle";
        case DirectAppUpdateController::State::upToDate: return "upToDate";
        case DirectAppUpdateController::State::updateAvailable: return "updateAvailable";
    }
    return "idle";
}

}  // namespace lumora::settings
