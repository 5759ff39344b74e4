#pragma once

// One companion character of the roster. The roster cache stores characters
// in the JSON form below, so it must stay readable across versions.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "CoreBase/AnimationConfig.h"
#include "CoreBase/CharacterArt.h"
#include "CoreBase/CharacterBio.h"
#include "CoreBase/CharacterMedia.h"
#include "CoreBase/CharacterTheme.h"

namespace lumora::sdk {
struct Character;
}

namespace lumora::core {

struct AnimationCharacter {
    // Carried as the backend delivered them; neither parsed nor formatted here.
    struct Birthday {
        // An ISO 8601 calendar date.
        std::optional<std::string> dateValue;
        // A ready-made display text, for when `dateValue` is absent or unreadable.
        std::optional<std::string> dateString;

        bool operator==(const Birthday&) const = default;
        std::size_t hashValue() const noexcept;
    };

    // The asset of the built-in default character.
    static constexpr const char* defaultAssetId = "default";

    std::string id;
    std::string assetId;
    std::string title;
    AnimationConfig animation;
    std::optional<CharacterBio> bio;
    std::optional<Birthday> birthday;
    std::optional<CharacterMedia> media;
    std::optional<CharacterTheme> theme;

    CharacterArt art() const { return CharacterArt{assetId, media}; }

    // The renderer's description of this character for a call (include
    // "SDK/LaunchConfiguration.h" to use it). A style number outside 32 bits
    // is logged with the asset id and becomes style 0.
    sdk::Character sessionCharacter() const;

    bool operator==(const AnimationCharacter&) const = default;
    std::size_t hashValue() const noexcept;
};

// Keys are the field names; "id", "assetId", "title" and "animation" are
// required, the rest optional (absent or null reads as absent) and left out
// when absent.
void to_json(nlohmann::json& json, const AnimationCharacter& value);
void from_json(const nlohmann::json& json, AnimationCharacter& value);
void to_json(nlohmann::json& json, const AnimationCharacter::Birthday& value);
void from_json(const nlohmann::json& json, AnimationCharacter::Birthday& value);

}  // namespace lumora::core

template <>
struct std::hash<lumora::core::AnimationCharacter> {
    std::size_t operator()(const lumora::core::AnimationCharacter& value) const noexcept { return value.hashValue(); }
};
template <>
struct std::hash<lumora::core::AnimationCharacter::Birthday> {
    std::size_t operator()(const lumora::core::AnimationCharacter::Birthday& value) const noexcept {
        return value.hashValue();
    }
};
