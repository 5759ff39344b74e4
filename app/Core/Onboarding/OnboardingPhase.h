#pragma once

// Which presentation the first-run onboarding is in.

#include <optional>

namespace lumora::core {

enum class OnboardingPhase {
    hidden,
    loading,
    chooser,
};

// `hidden` when `first` is set; else `chooser` when `second` is set; else
// `loading` while `third` holds a value (true or false), and `hidden` while it
// holds none. No side effects.
OnboardingPhase resolveOnboardingPhase(bool first, bool second, std::optional<bool> third) noexcept;

}  // namespace lumora::core
