/*
 * Hashes motion settings and converts them to and from JSON, with the integers as plain keys and
 * the mixes as optional ones. Both directions use the same key names, so a change to one needs the
 * same change in the other.
 */
#include "CoreBase/AnimationConfig.h"

#include <nlohmann/json.hpp>

#include "CoreBase/Hashing.h"
#include "Foundation/JSONCoding.h"

namespace lumora::core {
using nlohmann::json;
using platform::decodeField;
using platform::decodeOptionalField;
using platform::encodeOptionalField;
using renderingcontracts::StyleWeight;

// Takes in the same fields that equality compares, including the optional mixes, so equal settings
// hash alike.
std::size_t AnimationConfig::hashValue() const noexcept {
    std::size_t seed = 0;
    hashCombine(seed, bodyDenoiseSteps);
    hashCombine(seed, faceDenoiseSteps);
    hashCombine(seed, animationStyle);
    hashCombine(seed, faceAnimationStyle);
    hashCombine(seed, animationStyleMix);
    hashCombine(seed, faceAnimationStyleMix);
    return seed;
}

void to_json(json& out, const AnimationConfig& value) {
    out = json::object();
    out["bodyDenoiseSteps"] = value.bodyDenoiseSteps;
    out["faceDenoiseSteps"] = value.faceDenoiseSteps;
    out["animationStyle"] = value.animationStyle;
    out["faceAnimationStyle"] = value.faceAnimationStyle;
    // Leaving the key out is what marks a missing mix; an empty list is still a present one and
    // stays distinct.
    encodeOptionalField(out, "animationStyleMix", value.animationStyleMix);
    encodeOptionalField(out, "faceAnimationStyleMix", value.faceAnimationStyleMix);
}

void from_json(const json& in, AnimationConfig& value) {
    value.bodyDenoiseSteps = decodeField<std::int64_t>(in, "bodyDenoiseSteps");
    value.faceDenoiseSteps = decodeField<std::int64_t>(in, "faceDenoiseSteps");
    value.animationStyle = decodeField<std::int64_t>(in, "animationStyle");
    value.faceAnimationStyle = decodeField<std::int64_t>(in, "faceAnimationStyle");
    // Assigned even when the key is absent, so a mix left in a reused target is cleared.
    value.animationStyleMix = decodeOptionalField<std::vector<StyleWeight>>(in, "animationStyleMix");
    value.faceAnimationStyleMix = decodeOptionalField<std::vector<StyleWeight>>(in, "faceAnimationStyleMix");
}

}  // namespace lumora::core
