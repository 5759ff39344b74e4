#include "LumoraAPI/CharacterThemeResponse.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::lumoraapi {
using platform::decodeField;
using platform::decodeOptionalField;

namespace {

template <class T>
std::optional<T> lenientField(const nlohmann::json& json, std::string_view key) {
    try {
        return decodeOptionalField<T>(json, key);
    } catch (const platform::DecodingError&) {
        return std::nullopt;
    }
}

}  // namespace

void from_json(const nlohmann::json& json, CharacterThemeResponse::Outfit& value) {
    value.cloth = decodeField<std::string>(json, "cloth");
    value.defaultCloth = decodeField<std::string>(json, "defaultCloth");
    value.hair = decodeOptionalField<std::string>(json, "hair");
    value.defaultHair = decodeOptionalField<std::string>(json, "defaultHair");
    value.background = decodeOptionalField<std::string>(json, "background");
}

void from_json(const nlohmann::json& json, CharacterThemeResponse& value) {
    value = {};
    if (!json.is_object()) return;
    value.id = lenientField<std::string>(json, "id");
    value.outfit = lenientField<CharacterThemeResponse::Outfit>(json, "outfit");
    value.media = lenientField<CharacterMediaResponse>(json, "media");
}

}  // namespace lumora::lumoraapi
