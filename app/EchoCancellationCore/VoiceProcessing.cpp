/*
 * Supplies the shared processing format and converts suppression levels to and from text and JSON.
 * Both parsing routes compare against toString, so the names are spelled in one place.
 */
#include "EchoCancellationCore/VoiceProcessing.h"

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::echocancellationcore {

const platform::audio::AudioFormat& voiceProcessingFormat() {
    // Built once on first use, with initialization that is safe across threads; the returned
    // reference stays valid afterwards.
    static const platform::audio::AudioFormat format = [] {
        platform::audio::AudioFormat f(platform::audio::CommonFormat::float32, 16000, 1, false);
        if (f.commonFormat() != platform::audio::CommonFormat::float32) std::abort();
        return f;
    }();
    return format;
}

const char* toString(NoiseSuppressionLevel level) noexcept {
    switch (level) {
        case NoiseSuppressionLevel::low: return "low";
        case NoiseSuppressionLevel::mid: return "mid";
        case NoiseSuppressionLevel::high: return "high";
    }
    // Reached only by a value outside the three enumerators, such as one made by a cast.
    return "mid";
}

std::optional<NoiseSuppressionLevel> noiseSuppressionLevelFromString(std::string_view text) noexcept {
    for (auto level : kAllNoiseSuppressionLevels)
        if (text == toString(level)) return level;
    return std::nullopt;
}

void to_json(nlohmann::json& json, NoiseSuppressionLevel level) { json = toString(level); }

void from_json(const nlohmann::json& json, NoiseSuppressionLevel& level) {
    if (!json.is_string()) platform::jsoncoding::throwTypeMismatch(json, "string");
    const auto parsed = noiseSuppressionLevelFromString(json.get<std::string>());
    // Matching is exact, so "High" throws, and level keeps its earlier value.
    if (!parsed)
        throw platform::DecodingError(platform::DecodingError::Kind::dataCorrupted, "",
                                      "unknown noise suppression level \"" + json.get<std::string>() + "\"");
    level = *parsed;
}

}  // namespace lumora::echocancellationcore
