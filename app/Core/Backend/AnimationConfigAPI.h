#pragma once

// Turns the backend's motion-generation settings into the character model's:
// each weighted style list becomes a dominant style and, for a blend of two
// or more, a style mix.

#include <cstdint>
#include <optional>
#include <vector>

#include "CoreBase/AnimationConfig.h"
#include "LumoraAPI/AnimationConfig.h"
#include "RenderingContracts/StyleWeight.h"

namespace lumora::core {

using BackendStyleEntries = std::vector<lumoraapi::AnimationConfig::StyleEntry>;

// The style of the entry with the greatest weight; the earliest among equal
// weights; 0 for an empty list.
std::int64_t dominantStyle(const BackendStyleEntries& entries);

// Absent for fewer than two entries. Otherwise every entry in order, its
// style narrowed to 32 bits and its weight rounded to the nearest 32-bit
// float (beyond the float range clamped to the largest finite float, so the
// roster cache can still store it). Absent too when a style does not fit in
// 32 bits: a mix naming a different style would be wrong, and the dominant
// style still carries the character.
std::optional<std::vector<renderingcontracts::StyleWeight>> styleMix(const BackendStyleEntries& entries);

// Step counts unchanged; dominant style and mix of the body and face lists.
AnimationConfig makeAnimationConfig(const lumoraapi::AnimationConfig& backend);

}  // namespace lumora::core
