#pragma once

// Settings of the on-device motion generation that a session hands to the
// engine. Encoded only: a style mix of two or more entries takes the place of
// its single style index under the same member; the seed is never sent.

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "RenderingContracts/StyleWeight.h"

namespace lumora::renderingcontracts {

struct GenerationSettings {
    std::int64_t denoiseStepsBody = 4;
    std::int64_t denoiseStepsFace = 4;
    std::int32_t animationStyle = 0;
    std::int32_t faceAnimationStyle = 0;
    std::vector<StyleWeight> bodyStyleMix;
    std::vector<StyleWeight> faceStyleMix;
    std::optional<std::int64_t> seed;

    bool operator==(const GenerationSettings&) const = default;
};

// "denoiseStepsBody", "denoiseStepsFace", "animationStyle", "faceAnimationStyle",
// written in this order.
void to_json(nlohmann::ordered_json& json, const GenerationSettings& value);

}  // namespace lumora::renderingcontracts
