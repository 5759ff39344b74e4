#pragma once

// A character's motion-generation settings: denoising steps and dominant
// styles of body and face, and, where the backend gave a weighted blend, the
// blend itself. Stored with the roster cache.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "RenderingContracts/StyleWeight.h"

namespace lumora::core {

struct AnimationConfig {
    std::int64_t bodyDenoiseSteps = 0;
    std::int64_t faceDenoiseSteps = 0;
    std::int64_t animationStyle = 0;
    std::int64_t faceAnimationStyle = 0;
    // Present only for a blend of two or more styles; an empty mix differs from none.
    std::optional<std::vector<renderingcontracts::StyleWeight>> animationStyleMix;
    std::optional<std::vector<renderingcontracts::StyleWeight>> faceAnimationStyleMix;

    bool operator==(const AnimationConfig&) const = default;
    std::size_t hashValue() const noexcept;
};

// The four integers always; each mix only when present.
void to_json(nlohmann::json& json, const AnimationConfig& value);
void from_json(const nlohmann::json& json, AnimationConfig& value);

}  // namespace lumora::core

template <>
struct std::hash<lumora::core::AnimationConfig> {
    std::size_t operator()(const lumora::core::AnimationConfig& value) const noexcept { return value.hashValue(); }
};
