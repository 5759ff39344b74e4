#pragma once

// A character's motion-generation settings as the backend sends them.

#include <cstdint>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace lumora::lumoraapi {

struct AnimationConfig {
    struct StyleEntry {
        std::int64_t style = 0;
        double weight = 0;

        bool operator==(const StyleEntry&) const = default;
    };

    std::int64_t bodyDenoiseSteps = 0;
    std::int64_t faceDenoiseSteps = 0;
    // Never empty: a bare integer n arrives as the one entry (n, 1.0).
    std::vector<StyleEntry> animationStyle;
    std::vector<StyleEntry> faceAnimationStyle;

    bool operator==(const AnimationConfig&) const = default;
};

// "style" and "weight" required.
void from_json(const nlohmann::json& json, AnimationConfig::StyleEntry& value);
// Each style key holds either an integer or a non-empty list of entries; an
// empty list fails with "empty style list".
void from_json(const nlohmann::json& json, AnimationConfig& value);

}  // namespace lumora::lumoraapi
