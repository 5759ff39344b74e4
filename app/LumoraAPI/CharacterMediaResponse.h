#pragma once

// The addresses of a character's media as the backend sends them. Decoding
// never fails: a defective field is absent, and a value that is not an object
// gives a record with every field absent.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace lumora::lumoraapi {

struct CharacterMediaResponse {
    // URL text each (see LumoraAPI/URLText.h).
    std::optional<std::string> introVideo;
    std::optional<std::string> introImage;
    std::optional<std::string> portraitFull;
    std::optional<std::string> avatar;
    std::optional<std::string> music;

    bool operator==(const CharacterMediaResponse&) const = default;
};

void from_json(const nlohmann::json& json, CharacterMediaResponse& value);
// The present fields only, in field order.
void to_json(nlohmann::json& json, const CharacterMediaResponse& value);

}  // namespace lumora::lumoraapi
