#include "LumoraAPI/AnimationConfig.h"

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::lumoraapi {
using platform::decodeField;
using platform::DecodingError;

namespace {

std::vector<AnimationConfig::StyleEntry> decodeStyleList(const nlohmann::json& json, std::string_view key) {
    try {
        return {{decodeField<std::int64_t>(json, key), 1.0}};
    } catch (const DecodingError&) {
        // Not a single style: it must be a list of entries.
    }
    auto entries = decodeField<std::vector<AnimationConfig::StyleEntry>>(json, key);
    if (entries.empty()) throw DecodingError(DecodingError::Kind::dataCorrupted, std::string(key), "empty style list");
    return entries;
}

}  // namespace

void from_json(const nlohmann::json& json, AnimationConfig::StyleEntry& value) {
    value.style = decodeField<std::int64_t>(json, "style");
    value.weight = decodeField<double>(json, "weight");
}

void from_json(const nlohmann::json& json, AnimationConfig& value) {
    value.bodyDenoiseSteps = decodeField<std::int64_t>(json, "bodyDenoiseSteps");
    value.faceDenoiseSteps = decodeField<std::int64_t>(json, "faceDenoiseSteps");
    value.animationStyle = decodeStyleList(json, "animationStyle");
    value.faceAnimationStyle = decodeStyleList(json, "faceAnimationStyle");
}

}  // namespace lumora::lumoraapi
