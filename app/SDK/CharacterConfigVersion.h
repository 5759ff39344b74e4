#pragma once

// The character rendering SDK's configuration version, sent with every
// roster request as the model version.

#include <string_view>

namespace lumora::sdk {

inline constexpr std::string_view CharacterConfigVersion = "3.1.5";

}  // namespace lumora::sdk
