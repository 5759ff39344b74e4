/*
 * Decodes the renderer's scene report from JSON text, member by member.
 */
#include "RenderingContracts/SceneVisualState.h"

#include <cstdint>
#include <span>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::renderingcontracts {

SceneVisualState SceneVisualState::fromJSON(std::string_view json) {
    // The decoder takes unsigned bytes, so the text is viewed as such in place, without a copy.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(json.data());
    return platform::decodeJSON<SceneVisualState>(std::span(bytes, json.size()));
}

void from_json(const nlohmann::json& json, SceneVisualState& value) {
    // Members are assigned as they are read, so a throw leaves the earlier ones already
    // overwritten in `value`.
    value.activeBodyAnimationStates = platform::decodeField<std::vector<std::string>>(json, "activeBodyAnimationStates");
    value.activeAnimatorEffects = platform::decodeField<std::vector<std::string>>(json, "activeAnimatorEffects");
    value.isSpeaking = platform::decodeField<bool>(json, "isSpeaking");
    // A missing or null "outfitId" both give an empty optional.
    value.outfitId = platform::decodeOptionalField<std::string>(json, "outfitId");
}

}  // namespace lumora::renderingcontracts
