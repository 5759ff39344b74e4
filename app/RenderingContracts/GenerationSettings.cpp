#include "RenderingContracts/GenerationSettings.h"

#include <nlohmann/json.hpp>

namespace lumora::renderingcontracts {
namespace {

// A mix of fewer than two entries says no more than its dominant style.
nlohmann::ordered_json styleMember(std::int32_t style, const std::vector<StyleWeight>& mix) {
    if (mix.size() < 2) return style;
    return mix;
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const GenerationSettings& value) {
    json = nlohmann::ordered_json::object();
    json["denoiseStepsBody"] = value.denoiseStepsBody;
    json["denoiseStepsFace"] = value.denoiseStepsFace;
    json["animationStyle"] = styleMember(value.animationStyle, value.bodyStyleMix);
    json["faceAnimationStyle"] = styleMember(value.faceAnimationStyle, value.faceStyleMix);
}

}  // namespace lumora::renderingcontracts
