// The records that cross the library's C interface: generation settings,
// results and encoded audio. Plain values, copied freely.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace lum {

struct StyleWeight {
    int32_t style = 0;
    float weight = 0.0f;
    bool operator==(const StyleWeight&) const = default;
};

struct AnimationConfig {
    int32_t denoiseStepsBody = 4;
    int32_t denoiseStepsFace = 4;
    int32_t animationStyle = 35;
    int32_t faceAnimationStyle = 28;
    std::vector<StyleWeight> bodyStyleMix;
    std::vector<StyleWeight> faceStyleMix;
    int32_t seed = -1;
    bool normalizeKeyframes = true;
    bool operator==(const AnimationConfig&) const = default;
};

enum class AccelerationKind : int32_t { Auto = 0, Cpu = 1, Gpu = 2, Npu = 3 };

struct AccelerationConfig {
    AccelerationKind kind = AccelerationKind::Auto;
    std::string providerName;
    bool operator==(const AccelerationConfig&) const = default;
};

// Exact, case-sensitive match; unknown names select the CPU and keep the text.
AccelerationConfig parseAccelerationConfig(const char* name);

enum class InbetweenFrameCount : int32_t { Frames24 = 0, Frames60 = 1 };

// Exactly 24 selects the short transition, anything else the long one.
constexpr InbetweenFrameCount inbetweenFrameCountFrom(int frames) {
    return frames == 24 ? InbetweenFrameCount::Frames24 : InbetweenFrameCount::Frames60;
}

struct GenerationTiming {
    int32_t rolloutCount = 0;
    double totalMs = 0.0;
    std::array<double, 7> phaseMs{};
    double otherMs = 0.0;
    bool operator==(const GenerationTiming&) const = default;
};

// Mean time of one rollout as the callbacks report it; -1 without rollouts.
float meanRolloutMs(const GenerationTiming& timing);

struct AnimationResult {
    std::vector<float> frames;
    std::vector<float> faceFrames;
    int32_t frameCount = 0;
    GenerationTiming timing;
    bool operator==(const AnimationResult&) const = default;
};

struct EncodedAudioResult {
    std::vector<int64_t> hubertTokens;
    std::vector<int64_t> beatsTokens;
    int32_t rolloutCount = 0;
    bool operator==(const EncodedAudioResult&) const = default;
};

// A request id as the C interface hands it in: null is the empty id.
inline std::string requestIdFrom(const char* id) { return id ? std::string(id) : std::string(); }

}  // namespace lum
