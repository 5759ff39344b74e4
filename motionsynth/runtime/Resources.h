// The three constant blocks built into the library (per-feature statistics
// and two codebooks), stored scrambled and handed out unscrambled.
#pragma once

#include <string>

#include "motionsynth/interface/Barrier.h"

namespace lum::coreml {

// For 102, 103 and 104: replaces `out` with the unscrambled bytes and gives
// true. Any other id leaves `out` untouched and gives false.
LUM_EXPORT bool load_resource_bytes(int id, std::string& out) noexcept;

}  // namespace lum::coreml
