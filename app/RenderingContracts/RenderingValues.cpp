/*
 * Converts the small enumerations of the engine interface from raw numbers and to names.
 */
#include "RenderingContracts/RenderingValues.h"

namespace lumora::renderingcontracts {

std::optional<AnimationCommandType> animationCommandTypeFromRawValue(std::int32_t value) noexcept {
    // Checking the two ends is enough because the cases run from 0 to 5 without gaps. A case added
    // after the last one must become the upper bound here, or its raw value is rejected.
    if (value < rawValue(AnimationCommandType::HELLO) || value > rawValue(AnimationCommandType::LISTEN_VIBE_LOOP)) {
        return std::nullopt;
    }
    return static_cast<AnimationCommandType>(value);
}

const char* toString(AnimationCommandType type) noexcept {
    switch (type) {
    case AnimationCommandType::HELLO: return "HELLO";
    case AnimationCommandType::LISTENING: return "LISTENING";
    case AnimationCommandType::DANCE_ACTIVE: return "DANCE_ACTIVE";
    case AnimationCommandType::DANCE_SLOW: return "DANCE_SLOW";
    case AnimationCommandType::LISTEN_VIBE: return "LISTEN_VIBE";
    case AnimationCommandType::LISTEN_VIBE_LOOP: return "LISTEN_VIBE_LOOP";
    }
    // Reached just for a value that matches no enumerator, such as one made by a cast.
    return "HELLO";
}

const char* toString(OutfitType type) noexcept {
    switch (type) {
    case OutfitType::cloth: return "cloth";
    case OutfitType::hair: return "hair";
    }
    return "cloth";
}

}  // namespace lumora::renderingcontracts
