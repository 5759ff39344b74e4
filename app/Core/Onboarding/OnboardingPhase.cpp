#include "Core/Onboarding/OnboardingPhase.h"

namespace lumora::core {

OnboardingPhase resolveOnboardingPhase(bool first, bool second, std::optional<bool> third) noexcept {
    if (first) return OnboardingPhase::hidden;
    if (second) return OnboardingPhase::chooser;
    return third.has_value() ? OnboardingPhase::loading : OnboardingPhase::hidden;
}

}  // namespace lumora::core
