/*
 * Translates the character and scene settings into what the renderer receives.
 * `generationSettings` flattens a character's configuration into the engine's settings, and
 * `MetaLaunchConfig::toJSON` nests those beside the scene set-up, which encodes itself through its
 * own `toJSON`. Optional parts that are not set are left out of the JSON instead of being written
 * as null.
 */
#include "SDK/LaunchConfiguration.h"

#include <nlohmann/json.hpp>

namespace lumora::sdk {

const Character Character::standard{Appearance::standard(), CharacterConfig{{7, {}}, {23, {}}, 4, 4}};

std::string Appearance::sceneId() const {
    if (const auto* custom = std::get_if<Custom>(&value)) return custom->sceneId;
    return "9";
}

renderingcontracts::GenerationSettings Character::generationSettings() const {
    // Filled by position, with body before face in each pair. The two values of a pair have the
    // same type, so swapping them would still compile.
    return renderingcontracts::GenerationSettings{config.denoiseStepsBody, config.denoiseStepsFace,
                                                  config.bodyAnimation.style, config.faceAnimation.style,
                                                  config.bodyAnimation.mix, config.faceAnimation.mix, std::nullopt};
}

nlohmann::ordered_json DefaultLaunchConfig::toJSON() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["cameraIndex"] = cameraIndex;
    json["backgroundAlpha"] = backgroundAlpha;
    if (clothId) json["clothId"] = *clothId;
    if (hairId) json["hairId"] = *hairId;
    if (backgroundsConfig) {
        if (const auto* scene = std::get_if<BackgroundsConfig::SceneIndex>(&backgroundsConfig->value)) {
            // The type number tells the reader which member follows: scene index 3 gives
            // `{"backgroundType":0,"backgroundIndex":3}`, while an outfit gives type 1 with
            // `backgroundId`.
            json["backgroundsConfig"] = {{"backgroundType", 0}, {"backgroundIndex", scene->index}};
        } else {
            const auto& outfit = std::get<BackgroundsConfig::Outfit>(backgroundsConfig->value);
            json["backgroundsConfig"] = {{"backgroundType", 1}, {"backgroundId", outfit.id}};
        }
    }
    return json;
}

nlohmann::ordered_json MetaLaunchConfig::toJSON() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["animationConfig"] = animationConfig;
    // The call is virtual, so any launch configuration can be nested here, and a null pointer
    // omits the member.
    if (characterSceneConfig) json["characterSceneConfig"] = characterSceneConfig->toJSON();
    return json;
}

}  // namespace lumora::sdk
