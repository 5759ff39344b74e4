#pragma once

// Selected when the user has no character selected yet.

#include <string_view>

namespace lumora::core::OnboardingDefaults {

// An identifier of the product's character roster.
inline constexpr std::string_view characterId = "lumi";

}  // namespace lumora::core::OnboardingDefaults
