#pragma once

// A character's seasonal theme as the backend sends it. Decoding never fails:
// a defective field (an outfit that does not decode among them) is absent.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "LumoraAPI/CharacterMediaResponse.h"

namespace lumora::lumoraapi {

struct CharacterThemeResponse {
    // Decoded strictly: any defect fails the outfit.
    struct Outfit {
        std::string cloth;
        std::string defaultCloth;
        std::optional<std::string> hair;
        std::optional<std::string> defaultHair;
        std::optional<std::string> background;

        bool operator==(const Outfit&) const = default;
    };

    // Kept exactly as sent, known kind or not.
    std::optional<std::string> id;
    std::optional<Outfit> outfit;
    std::optional<CharacterMediaResponse> media;

    bool operator==(const CharacterThemeResponse&) const = default;
};

void from_json(const nlohmann::json& json, CharacterThemeResponse::Outfit& value);
void from_json(const nlohmann::json& json, CharacterThemeResponse& value);

}  // namespace lumora::lumoraapi
