#include "RenderingContracts/RenderingValues.h"

namespace lumora::renderingcontracts {

std::optional<AnimationCommandType> animationCommandTypeFromRawValue(std::int32_t value) noexcept {
    if (value < rawValue(AnimationCommandType::HELLO) || value > rawValue(AnimationCommandType::LISTEN_VIBE_LOOP)) {
        return std::nullopt;
    }
    return static_cast<AnimationCommandType>(value);
}

const char* toString(OutfitType type) noexcept {
    switch (type) {
    case OutfitType::cloth: return "cloth";
    case OutfitType::hair: return "hair";
    }
    return "cloth";
}

}  // namespace lumora::renderingcontracts
