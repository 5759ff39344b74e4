/*
 * Reduces each weighted style list to one dominant style plus an optional mix, and runs the same
 * two functions over the body and the face list.
 */
#include "Core/Backend/AnimationConfigAPI.h"

#include <limits>
#include <utility>

namespace lumora::core {
using renderingcontracts::StyleWeight;

std::int64_t dominantStyle(const BackendStyleEntries& entries) {
    if (entries.empty()) return 0;
    const lumoraapi::AnimationConfig::StyleEntry* best = &entries.front();
    for (const auto& entry : entries) {
        // The strict comparison keeps the earlier entry on a tie: weights 0.2, 0.5, 0.5 select the
        // second entry.
        if (entry.weight > best->weight) best = &entry;
    }
    return best->style;
}

std::optional<std::vector<StyleWeight>> styleMix(const BackendStyleEntries& entries) {
    if (entries.size() < 2) return std::nullopt;
    constexpr double kLargestFloat = std::numeric_limits<float>::max();
    std::vector<StyleWeight> mix;
    mix.reserve(entries.size());
    for (const auto& entry : entries) {
        // A single style out of range, such as 2147483648, discards the whole mix, including
        // entries already added.
        if (!std::in_range<std::int32_t>(entry.style)) return std::nullopt;
        double weight = entry.weight;
        // Clamping comes before the cast because converting a double beyond the float range is
        // undefined.
        if (weight > kLargestFloat) weight = kLargestFloat;
        if (weight < -kLargestFloat) weight = -kLargestFloat;
        mix.push_back(StyleWeight{static_cast<std::int32_t>(entry.style), static_cast<float>(weight)});
    }
    return mix;
}

AnimationConfig makeAnimationConfig(const lumoraapi::AnimationConfig& backend) {
    return AnimationConfig{
        backend.bodyDenoiseSteps,
        backend.faceDenoiseSteps,
        dominantStyle(backend.animationStyle),
        dominantStyle(backend.faceAnimationStyle),
        styleMix(backend.animationStyle),
        styleMix(backend.faceAnimationStyle),
    };
}

}  // namespace lumora::core
