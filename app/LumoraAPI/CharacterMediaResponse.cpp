#include "LumoraAPI/CharacterMediaResponse.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "LumoraAPI/URLText.h"

namespace lumora::lumoraapi {
namespace {

std::optional<std::string> lenientURL(const nlohmann::json& json, std::string_view key) {
    try {
        return decodeOptionalURLField(json, key);
    } catch (const platform::DecodingError&) {
        return std::nullopt;
    }
}

}  // namespace

void from_json(const nlohmann::json& json, CharacterMediaResponse& value) {
    value = {};
    if (!json.is_object()) return;
    value.introVideo = lenientURL(json, "introVideo");
    value.introImage = lenientURL(json, "introImage");
    value.portraitFull = lenientURL(json, "portraitFull");
    value.avatar = lenientURL(json, "avatar");
    value.music = lenientURL(json, "music");
}

void to_json(nlohmann::json& json, const CharacterMediaResponse& value) {
    json = nlohmann::json::object();
    platform::encodeOptionalField(json, "introVideo", value.introVideo);
    platform::encodeOptionalField(json, "introImage", value.introImage);
    platform::encodeOptionalField(json, "portraitFull", value.portraitFull);
    platform::encodeOptionalField(json, "avatar", value.avatar);
    platform::encodeOptionalField(json, "music", value.music);
}

}  // namespace lumora::lumoraapi
