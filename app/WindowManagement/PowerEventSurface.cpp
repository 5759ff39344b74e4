/*
 * Turns power events into a set of reason strings and spawns work at its two edges: a suspend when
 * the set stops being empty, a delayed resume when it becomes empty again. Sleep, lock, wake,
 * unlock takes the set through {sleep}, {lock, sleep}, {lock} and {}, which gives one suspend at
 * the first step and one resume wait after the last. Observer callbacks hop to the main executor
 * before they touch the set.
 */
#include "WindowManagement/PowerEventSurface.h"

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "WindowManagement/WindowCoordinator.h"
#include "Workspace/PowerEvents.h"

namespace lumora::windowmanagement {

namespace ck = concurrencykit;
using platform::PowerEvent;

PowerEventSurface::PowerEventSurface(std::shared_ptr<platform::PowerEvents> events, ck::Clock::Duration resumeDelay)
    : events_(std::move(events)), resumeDelay_(resumeDelay) {
    concurrencykit::assertMainThread();
}

PowerEventSurface::~PowerEventSurface() {
    // The waiting task holds the coordinator and not this surface, so it wouldn't notice the
    // surface's end without the cancel.
    if (pendingResumeTask_) pendingResumeTask_->cancel();
}

void PowerEventSurface::start() {
    observe(static_cast<int>(PowerEvent::willSleep), "sleep", true);
    observe(static_cast<int>(PowerEvent::didWake), "sleep", false);
    observe(static_cast<int>(PowerEvent::locked), "lock", true);
    observe(static_cast<int>(PowerEvent::unlocked), "lock", false);
}

void PowerEventSurface::observe(int event, const char* reason, bool adds) {
    if (!events_) return;
    std::weak_ptr<PowerEventSurface> weak = weak_from_this();
    auto token = events_->observe(static_cast<PowerEvent>(event), [weak, reason = std::string(reason), adds] {
        // The weak pointer is locked inside the queued block, so a surface destroyed between the
        // event and its turn on the main executor is skipped.
        ck::mainExecutor()->enqueue([weak, reason, adds] {
            const auto self = weak.lock();
            if (!self) return;
            if (adds) {
                self->addSuspendReason(reason);
            } else {
                self->clearSuspendReason(reason);
            }
        });
    });
    observerCancellations_.push_back(std::move(token));
}

void PowerEventSurface::stop() {
    if (pendingResumeTask_) pendingResumeTask_->cancel();
    pendingResumeTask_.reset();
    // Releasing a token removes its observer.
    for (auto& cancellation : observerCancellations_) cancellation.reset();
    observerCancellations_.clear();
    // Emptied directly, because clearing the last reason through clearSuspendReason would spawn a
    // resume.
    suspendReasons_.clear();
}

std::string PowerEventSurface::describeReasons() const {
    std::string text = "[";
    for (const auto& each : suspendReasons_) {
        if (text.size() > 1) text += ", ";
        text += "\"" + each + "\"";
    }
    return text + "]";
}

void PowerEventSurface::addSuspendReason(const std::string& reason) {
    if (suspendReasons_.contains(reason)) return;
    // Taken before the insert: only the first reason suspends, a second one just joins the set.
    const bool wasEmpty = suspendReasons_.empty();
    suspendReasons_.insert(reason);
    log_.debug([&] { return "suspend reason added: " + reason + ", active: " + describeReasons(); });
    if (!wasEmpty) return;
    // Locking one second after a wake finds the 2.5 second resume still waiting; left alone, it
    // would resume the session under the new reason.
    if (pendingResumeTask_) pendingResumeTask_->cancel();
    pendingResumeTask_.reset();
    // Never cancelled, not kept.
    const auto held = coordinator();
    ck::spawn(
        ck::mainExecutor(),
        [](std::shared_ptr<WindowCoordinator> coordinator) -> ck::Task<void> {
            // The coordinator comes in as a parameter because a coroutine copies its parameters
            // into its frame, while captures would stay in the temporary lambda.
            if (coordinator) co_await coordinator->suspendSession();
        }(held),
        {.name = "PowerEventSurface.suspend", .clock = held ? held->appCoordinator()->services().clock : nullptr});
}

void PowerEventSurface::clearSuspendReason(const std::string& reason) {
    // A wake or unlock whose counterpart was not recorded ends here and starts no resume.
    if (!suspendReasons_.contains(reason)) return;
    suspendReasons_.erase(reason);
    log_.debug([&] { return "suspend reason cleared: " + reason + ", active: " + describeReasons(); });
    if (!suspendReasons_.empty()) return;
    if (pendingResumeTask_) pendingResumeTask_->cancel();
    const auto held = coordinator();
    std::shared_ptr<ck::Clock> clock = held ? held->appCoordinator()->services().clock : nullptr;
    pendingResumeTask_ = ck::spawn(
        ck::mainExecutor(),
        [](std::shared_ptr<WindowCoordinator> coordinator, ck::Clock::Duration delay,
           fernhollowlogger::Logger log) -> ck::Task<void> {
            try {
                co_await ck::sleepFor(delay);
            } catch (const ck::CancellationError&) {
            }
            // The catch above swallows the cancellation so the task ends normally; this test is
            // what then keeps a cancelled wait from resuming the session.
            if (ck::isCancelled()) co_return;
            log.debug([] { return std::string("resuming after delay"); });
            if (coordinator) co_await coordinator->resumeSession();
        }(held, resumeDelay_, log_),
        {.name = "PowerEventSurface.resume", .clock = clock});
}

}  // namespace lumora::windowmanagement
