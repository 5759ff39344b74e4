#pragma once

// A seasonal theme attached to a character: its kind, the outfit the
// character wears while it is on, and the theme's music.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace lumora::core {

struct CharacterTheme {
    enum class Kind { halloween };

    // Wardrobe identifiers, used unchanged by the features that dress the character.
    struct Outfit {
        std::string cloth;
        std::string defaultCloth;
        std::optional<std::string> hair;
        std::optional<std::string> defaultHair;
        std::optional<std::string> background;

        bool operator==(const Outfit&) const = default;
        std::size_t hashValue() const noexcept;
    };

    Kind kind = Kind::halloween;
    Outfit outfit;
    // URL text.
    std::optional<std::string> music;

    bool operator==(const CharacterTheme&) const = default;
    // The kind's text first, then the outfit and the music.
    std::size_t hashValue() const noexcept;
};

std::string_view toString(CharacterTheme::Kind kind) noexcept;
// Exact and case-sensitive: only "halloween".
std::optional<CharacterTheme::Kind> characterThemeKindFromString(std::string_view text) noexcept;

// {"kind": "halloween", "outfit": {...}, "music": "..."}; "kind" and "outfit"
// required, absent optionals left out.
void to_json(nlohmann::json& json, const CharacterTheme& value);
void from_json(const nlohmann::json& json, CharacterTheme& value);
void to_json(nlohmann::json& json, const CharacterTheme::Outfit& value);
void from_json(const nlohmann::json& json, CharacterTheme::Outfit& value);

}  // namespace lumora::core

template <>
struct std::hash<lumora::core::CharacterTheme> {
    std::size_t operator()(const lumora::core::CharacterTheme& value) const noexcept { return value.hashValue(); }
};
template <>
struct std::hash<lumora::core::CharacterTheme::Outfit> {
    std::size_t operator()(const lumora::core::CharacterTheme::Outfit& value) const noexcept {
        return value.hashValue();
    }
};
