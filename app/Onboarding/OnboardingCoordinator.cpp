/*
 * Walks one session through its steps as coroutines on the main thread. start() enters the current
 * step; advance() picks the next needed step in enum order and hands it to go(), which leaves the
 * old step, switches currentStep_, records the id in shown_ and enters the new one. position()
 * counts the steps behind from that record and the steps ahead by asking isNeeded(). Observers
 * hear of both the step change and the flips of isAdvancing_.
 */
#include "Onboarding/OnboardingCoordinator.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "ConcurrencyKit/MainThread.h"
#include "ConcurrencyKit/Task.h"
#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/UntrustedText.h"

namespace lumora::onboarding {

namespace onboardingcoordinator {

const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger instance("onboarding.coordinator");
    return instance;
}

}  // namespace onboardingcoordinator

OnboardingCoordinator::OnboardingCoordinator(OnboardingStepID startStep, Steps steps,
                                             std::function<concurrencykit::Task<void>()> waitForFeatureFlags,
                                             std::function<void(OnboardingStepID)> onStepCompleted,
                                             std::function<void()> onComplete)
    : steps_(std::move(steps)),
      waitForFeatureFlags_(std::move(waitForFeatureFlags)),
      onStepCompleted_(std::move(onStepCompleted)),
      onComplete_(std::move(onComplete)) {
    concurrencykit::assertMainThread();
    const auto found = steps_.find(startStep);
    // A null entry counts as missing too, so currentStep_ is set to a real step and currentStep()
    // can dereference it.
    if (found == steps_.end() || !found->second) throw std::invalid_argument("the start step is not in the step set");
    currentStep_ = found->second;
    shown_.insert(startStep);
}

OnboardingStepPosition OnboardingCoordinator::position(OnboardingStepID id) const {
    int before = 0;
    int after = 0;
    // With signIn and video shown, hotkeys needed and `id` video, before is 1 and after is 1,
    // giving 2 of 3. `id` itself is the added 1, shown or not.
    for (const auto each : allOnboardingStepIDs) {
        if (static_cast<int>(each) < static_cast<int>(id)) {
            before += shown_.contains(each) ? 1 : 0;
        } else if (each != id) {
            const auto found = steps_.find(each);
            after += found != steps_.end() && found->second && found->second->isNeeded() ? 1 : 0;
        }
    }
    return {before + 1, before + 1 + after};
}

OnboardingStepID OnboardingCoordinator::startStep(const Steps& steps, OnboardingStepID requested) {
    return steps.contains(OnboardingStepID::aiConsent) ? OnboardingStepID::aiConsent : requested;
}

concurrencykit::Task<void> OnboardingCoordinator::start() {
    // The locals hold the coordinator and the step until didEnter() finishes, even if the owner
    // lets go meanwhile.
    auto keep = weak_from_this().lock();
    auto step = currentStep_;
    co_await step->didEnter();
}

concurrencykit::Task<void> OnboardingCoordinator::advance() {
    if (isAdvancing_) co_return;
    auto keep = weak_from_this().lock();
    setAdvancing(true);
    try {
        const auto leaving = currentStep_->id();
        if (leaving == OnboardingStepID::hotkeys && waitForFeatureFlags_) {
            try {
                co_await waitForFeatureFlags_();
            } catch (const std::exception& error) {
                // The flags are best effort: the flow goes on without them.
                const std::string reason = error.what();
                onboardingcoordinator::logger().warning([&] { return "feature flag refresh failed: " + fernhollowlogger::untrusted(reason); });
            }
        }
        // Other code can run during the wait above, so the move goes ahead only from the step it
        // began on.
        if (currentStep_->id() == leaving) {
            std::optional<OnboardingStepID> next;
            for (auto id : allOnboardingStepIDs) {
                // Compares enum values, so steps behind are not revisited: leaving signIn (1) with
                // video (2) not needed picks hotkeys (3).
                if (static_cast<int>(id) <= static_cast<int>(leaving)) continue;
                const auto found = steps_.find(id);
                if (found != steps_.end() && found->second && found->second->isNeeded()) {
                    next = id;
                    break;
                }
            }
            if (next) {
                if (onStepCompleted_) onStepCompleted_(leaving);
                co_await go(*next);
            } else {
                // Nothing follows this step, so onComplete_ reports the end and onStepCompleted_
                // is not called for it. It runs after willLeave() has finished.
                auto last = currentStep_;
                co_await last->willLeave();
                if (onComplete_) onComplete_();
            }
        }
    } catch (...) {
        // Cleared on failure as well; a flag left set would make later calls to advance() return
        // at once.
        setAdvancing(false);
        throw;
    }
    setAdvancing(false);
}

concurrencykit::Task<void> OnboardingCoordinator::go(OnboardingStepID id) {
    const auto found = steps_.find(id);
    if (found == steps_.end() || !found->second) co_return;
    auto next = found->second;
    auto leaving = currentStep_;
    // The old step is still current while it leaves; if willLeave() throws, the flow stays on it.
    co_await leaving->willLeave();
    currentStep_ = next;
    shown_.insert(id);
    // Observers see the new step before its didEnter() has run, and with isAdvancing_ still true.
    observers_.notify();
    co_await next->didEnter();
}

void OnboardingCoordinator::setAdvancing(bool advancing) {
    if (isAdvancing_ == advancing) return;
    isAdvancing_ = advancing;
    observers_.notify();
}

}  // namespace lumora::onboarding
