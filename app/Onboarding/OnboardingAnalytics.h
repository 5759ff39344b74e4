#pragma once

// The first-run flow's events, sent through the analytics layer's typed
// onboarding sender. An owner without an OnboardingAnalytics sends nothing.

#include <memory>

#include "Core/Analytics/OnboardingAuthAnalytics.h"
#include "Onboarding/OnboardingStep.h"

namespace lumora::onboarding {

// The analytics step at the same position as `id`.
core::AnalyticsOnboardingStep analyticsStep(OnboardingStepID id) noexcept;

struct OnboardingAnalytics {
    std::shared_ptr<core::OnboardingAuthAnalyticsProtocol> provider;

    // Over the analytics provider current now.
    static OnboardingAnalytics live();

    void trackStart() const;
    void trackStepComplete(OnboardingStepID id) const;
    void trackComplete() const;
};

}  // namespace lumora::onboarding
