#include "Onboarding/OnboardingCoordinator.h"

#include <exception>
#include <stdexcept>
#include <string>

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
    const auto found = steps_.find(startStep);
    if (found == steps_.end() || !found->second) throw std::invalid_argument("the start step is not in the step set");
    currentStep_ = found->second;
}

OnboardingStepID OnboardingCoordinator::startStep(const Steps& steps, OnboardingStepID requested) {
    return steps.contains(OnboardingStepID::aiConsent) ? OnboardingStepID::aiConsent : requested;
}

concurrencykit::Task<void> OnboardingCoordinator::start() {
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
        if (currentStep_->id() == leaving) {
            std::optional<OnboardingStepID> next;
            for (auto id : allOnboardingStepIDs) {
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
                auto last = currentStep_;
                co_await last->willLeave();
                if (onComplete_) onComplete_();
            }
        }
    } catch (...) {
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
    co_await leaving->willLeave();
    currentStep_ = next;
    observers_.notify();
    co_await next->didEnter();
}

void OnboardingCoordinator::setAdvancing(bool advancing) {
    if (isAdvancing_ == advancing) return;
    isAdvancing_ = advancing;
    observers_.notify();
}

}  // namespace lumora::onboarding
