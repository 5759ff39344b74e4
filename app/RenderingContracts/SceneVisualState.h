#pragma once

// What the renderer reports it is showing: the running body animations and
// animator effects, whether the character speaks, and its outfit. Decoded only,
// from the JSON text the renderer sends.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace lumora::renderingcontracts {

struct SceneVisualState {
    std::vector<std::string> activeBodyAnimationStates;
    std::vector<std::string> activeAnimatorEffects;
    bool isSpeaking = false;
    std::optional<std::string> outfitId;

    bool operator==(const SceneVisualState&) const = default;

    // Throws platform::DecodingError on text that is not JSON, a missing or
    // mistyped required member, or an "outfitId" neither text nor null.
    static SceneVisualState fromJSON(std::string_view json);
};

void from_json(const nlohmann::json& json, SceneVisualState& value);

}  // namespace lumora::renderingcontracts
