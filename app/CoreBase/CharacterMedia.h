#pragma once

// Links to a character's media files. Each link is URL text (see
// LumoraAPI/URLText.h); an absent link equals only an absent link.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace lumora::core {

struct CharacterMedia {
    std::optional<std::string> introVideo;
    std::optional<std::string> introImage;
    std::optional<std::string> portraitFull;
    std::optional<std::string> avatar;
    std::optional<std::string> music;

    bool operator==(const CharacterMedia&) const = default;
    std::size_t hashValue() const noexcept;
};

// One object keyed by the field names; absent links are left out. Decoding
// fails for a link that is not a string or not a URL.
void to_json(nlohmann::json& json, const CharacterMedia& value);
void from_json(const nlohmann::json& json, CharacterMedia& value);

}  // namespace lumora::core

template <>
struct std::hash<lumora::core::CharacterMedia> {
    std::size_t operator()(const lumora::core::CharacterMedia& value) const noexcept { return value.hashValue(); }
};
