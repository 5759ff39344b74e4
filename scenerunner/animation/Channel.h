#pragma once

// A face channel by its name, for the tables of this folder: the names are
// the rig's own, so a name not found is a typo caught by the first test.

#include <cstddef>
#include <string_view>

#include "scenerunner/rig/Names.h"

namespace lumora::scenerunner::animation {

inline std::size_t channel(std::string_view name) { return *rig::faceChannelNamed(name); }

}  // namespace lumora::scenerunner::animation
