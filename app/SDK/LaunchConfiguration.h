#pragma once

// Which character a session shows and how the renderer sets its scene up when
// the character loads. These values are only ever encoded: the session hands a
// MetaLaunchConfig to the engine, whose JSON text reaches the renderer inside
// the load command.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "RenderingContracts/GenerationSettings.h"
#include "RenderingContracts/LaunchConfig.h"
#include "RenderingContracts/StyleWeight.h"

namespace lumora::sdk {

// The version of the character configuration the application asks the backend for.
inline constexpr const char* CharacterConfigVersion = "3.1.5";

struct AnimationConfig {
    std::int32_t style = 0;
    std::vector<renderingcontracts::StyleWeight> mix;
    bool operator==(const AnimationConfig&) const = default;
};

struct CharacterConfig {
    AnimationConfig bodyAnimation;
    AnimationConfig faceAnimation;
    std::int64_t denoiseStepsBody = 4;
    std::int64_t denoiseStepsFace = 4;
    bool operator==(const CharacterConfig&) const = default;
};

// The character scene to load: a custom scene by identifier, or the built-in one.
struct Appearance {
    struct Custom {
        std::string sceneId;
        bool operator==(const Custom&) const = default;
    };
    struct Standard {
        bool operator==(const Standard&) const = default;
    };

    std::variant<Custom, Standard> value;

    static Appearance custom(std::string sceneId) { return {Custom{std::move(sceneId)}}; }
    static Appearance standard() { return {Standard{}}; }
    bool operator==(const Appearance&) const = default;

    // The custom identifier, or "9" for the built-in character.
    std::string sceneId() const;
};

struct Character {
    Appearance appearance;
    CharacterConfig config;
    bool operator==(const Character&) const = default;

    // The built-in character: body style 7, face style 23, no mixes, 4 and 4 steps.
    static const Character standard;

    // The generation settings a session sends for this character (no seed).
    renderingcontracts::GenerationSettings generationSettings() const;
};

// A background of the scene by index, or of an outfit by identifier.
struct BackgroundsConfig {
    struct SceneIndex {
        std::int64_t index = 0;
        bool operator==(const SceneIndex&) const = default;
    };
    struct Outfit {
        std::string id;
        bool operator==(const Outfit&) const = default;
    };

    std::variant<SceneIndex, Outfit> value;

    static BackgroundsConfig sceneIndex(std::int64_t index) { return {SceneIndex{index}}; }
    static BackgroundsConfig outfit(std::string id) { return {Outfit{std::move(id)}}; }
    bool operator==(const BackgroundsConfig&) const = default;
};

// The character scene set-up: camera, background, cloth and hair.
struct DefaultLaunchConfig final : renderingcontracts::LaunchConfig {
    std::int64_t cameraIndex = 0;
    float backgroundAlpha = 0;
    std::optional<BackgroundsConfig> backgroundsConfig;
    std::optional<std::string> clothId;
    std::optional<std::string> hairId;

    DefaultLaunchConfig() = default;
    DefaultLaunchConfig(std::int64_t cameraIndex, float backgroundAlpha, std::optional<BackgroundsConfig> backgroundsConfig)
        : cameraIndex(cameraIndex), backgroundAlpha(backgroundAlpha), backgroundsConfig(std::move(backgroundsConfig)) {}

    bool operator==(const DefaultLaunchConfig& other) const {
        return cameraIndex == other.cameraIndex && backgroundAlpha == other.backgroundAlpha &&
               backgroundsConfig == other.backgroundsConfig && clothId == other.clothId && hairId == other.hairId;
    }

    // In this order: "cameraIndex" and "backgroundAlpha" always; "clothId",
    // "hairId" and "backgroundsConfig" only when present.
    nlohmann::ordered_json toJSON() const override;
};

// The generation settings together with the scene set-up.
struct MetaLaunchConfig final : renderingcontracts::LaunchConfig {
    renderingcontracts::GenerationSettings animationConfig;
    std::shared_ptr<const renderingcontracts::LaunchConfig> characterSceneConfig;

    MetaLaunchConfig() = default;
    MetaLaunchConfig(renderingcontracts::GenerationSettings animationConfig,
                     std::shared_ptr<const renderingcontracts::LaunchConfig> characterSceneConfig)
        : animationConfig(std::move(animationConfig)), characterSceneConfig(std::move(characterSceneConfig)) {}

    // "animationConfig" always, then "characterSceneConfig" (the inner
    // configuration's own object) only when present.
    nlohmann::ordered_json toJSON() const override;
};

}  // namespace lumora::sdk
