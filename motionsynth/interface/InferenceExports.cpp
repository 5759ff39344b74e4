// The LUM_ exports: a pipeline handle is the pipeline itself. Each export
// checks its pointers, packs the arguments and copies the result out.
#include <algorithm>
#include <climits>
#include <new>

#include "motionsynth/include/MotionSynth.h"
#include "motionsynth/interface/Barrier.h"
#include "motionsynth/pipeline/AnimationInference.h"

// Holds the pipeline by value, so its lifetime is exactly that of the handle between LUM_Create
// and LUM_Destroy.
struct LumAnimationInference {
    lum::pipeline::AnimationInference pipeline;
};

namespace {

// Floats in one pose frame: 10 frames take 4270 floats. Being 64 bits wide, it also makes the
// products it appears in 64 bits wide.
constexpr int64_t kPoseFloats = 427;
// Tokens per rollout in each of the two token arrays, so 3 rollouts need 54 entries in both.
constexpr int64_t kTokens = 18;

// A caller array as a span: null or a count below 1 is empty.
template <class T>
std::span<const T> arrayIn(const T* data, int64_t count) {
    // The span only views the caller's memory, which must stay valid for the whole call. The count
    // is tested before the cast because a negative one would turn into a huge size.
    return data && count > 0 ? std::span<const T>(data, size_t(count)) : std::span<const T>();
}

// Unlike arrayIn, this yields vectors of the library's own; the noise arrays are handed over that
// way and may be freed by the host afterwards.
std::vector<float> copied(const float* data, int count) {
    const auto in = arrayIn(data, count);
    return {in.begin(), in.end()};
}

// Writes at most as many floats as fit: 1000 values with a capacity of 800 write 800 and report
// 800, and a negative capacity counts as 0. The return value depends on the frame count alone, so
// true does not show that everything fitted.
bool copyOut(const std::vector<float>& values, int32_t frameCount, float* out, int capacity, int* outCount) {
    const size_t written = std::min(values.size(), size_t(std::max(capacity, 0)));
    std::copy_n(values.begin(), written, out);
    *outCount = int(written);
    return frameCount > 0;
}

}  // namespace

extern "C" {

LUM_EXPORT LumAnimationInference* LUM_Create(void) {
    return lum::barrier<LumAnimationInference*>(nullptr, [] { return new LumAnimationInference{}; });
}

LUM_EXPORT void LUM_Destroy(LumAnimationInference* inference) {
    lum::barrier([&] { delete inference; });
}

LUM_EXPORT bool LUM_LoadModels(LumAnimationInference* inference) {
    return lum::barrier(false, [&] { return inference && inference->pipeline.loadModels(); });
}

LUM_EXPORT void LUM_LoadModelsAsync(LumAnimationInference* inference) {
    lum::barrier([&] {
        if (inference) inference->pipeline.loadModelsAsync();
    });
}

LUM_EXPORT bool LUM_IsLoaded(LumAnimationInference* inference) { return inference && inference->pipeline.isLoaded(); }

LUM_EXPORT void LUM_SetAcceleration(LumAnimationInference* inference, const char* providerName) {
    lum::barrier([&] {
        if (inference) inference->pipeline.setAcceleration(lum::parseAccelerationConfig(providerName));
    });
}

LUM_EXPORT void LUM_SetNoiseData(LumAnimationInference* inference, const float* bodyNoise, int bodyCount,
                                 const float* faceNoise, int faceCount, const float* extraNoise, int extraCount) {
    lum::barrier([&] {
        if (inference)
            inference->pipeline.setNoiseData(copied(bodyNoise, bodyCount), copied(faceNoise, faceCount),
                                             copied(extraNoise, extraCount));
    });
}

// The handle is ignored and may be null, because the count comes from a static function of the
// sample count. Multiply the result by 18 to size each token array for LUM_EncodeAudio.
LUM_EXPORT int LUM_GetEncodedAudioRolloutCount(LumAnimationInference*, int sampleCount) {
    return lum::pipeline::AnimationInference::encodedRolloutCount(sampleCount);
}

// The capacity applies to each token array separately. On failure the rollout count is 0, except
// when the arrays are too small: then it holds the number needed. With 3 rollouts and a capacity
// of 36, the call returns false and reports 3, so the caller can retry with 54.
LUM_EXPORT bool LUM_EncodeAudio(LumAnimationInference* inference, const float* samples, int sampleCount,
                                int64_t* hubertTokens, int64_t* beatsTokens, int tokenCapacity, int* outRolloutCount) {
    if (!inference || !samples || !hubertTokens || !beatsTokens || !outRolloutCount) return false;
    *outRolloutCount = 0;
    return lum::barrier(false, [&] {
        const int32_t rollouts = lum::pipeline::AnimationInference::encodedRolloutCount(sampleCount);
        // Checked ahead of encoding, so arrays that are too small do not cost a model run.
        if (int64_t(rollouts) * kTokens > int64_t(tokenCapacity)) {
            *outRolloutCount = rollouts;
            return false;
        }
        const auto encoded = inference->pipeline.encodeAudio(arrayIn(samples, sampleCount));
        if (encoded.rolloutCount <= 0) return false;
        const size_t tokens = size_t(encoded.rolloutCount) * size_t(kTokens);
        // The check above used the predicted count; this one uses the count the encoder reported.
        // It ensures that both sources and both destinations cover the copies, and since it comes
        // before either copy, a failure leaves the caller's arrays untouched.
        if (encoded.hubertTokens.size() < tokens || encoded.beatsTokens.size() < tokens ||
            tokens > size_t(tokenCapacity))
            return false;
        std::copy_n(encoded.hubertTokens.begin(), tokens, hubertTokens);
        std::copy_n(encoded.beatsTokens.begin(), tokens, beatsTokens);
        *outRolloutCount = encoded.rolloutCount;
        return true;
    });
}

LUM_EXPORT bool LUM_GenerateBodyFromEncodedAudio(LumAnimationInference* inference, const int64_t* hubertTokens,
                                                 const int64_t* beatsTokens, int rolloutCount, const float* keyframes,
                                                 int keyframeFloatCount, const float* targetPosition, float targetYaw,
                                                 int denoiseStepsBody, int animationStyle, int seed,
                                                 int normalizeKeyframes, float* out, int outCapacity, int* outCount) {
    // Every pointer is required here, keyframes included. Only after this check can the output
    // count be set to 0, which is what the caller reads if the work fails or throws.
    if (!inference || !hubertTokens || !beatsTokens || !keyframes || !targetPosition || !out || !outCount) return false;
    *outCount = 0;
    return lum::barrier(false, [&] {
        // Each token array must hold 18 entries per rollout. A negative count is clamped to 0 and
        // gives empty spans, though the pipeline still receives the original number.
        const int64_t tokens = int64_t(std::max(rolloutCount, 0)) * kTokens;
        // The largest rollout count that passes is 119304647, which makes 2147483646 tokens.
        if (tokens > INT_MAX) return false;
        lum::AnimationConfig config;
        config.denoiseStepsBody = denoiseStepsBody;
        config.animationStyle = animationStyle;
        // The face half is filled with the same fixed values that halfConfig uses for a body
        // request.
        config.denoiseStepsFace = 4;
        config.faceAnimationStyle = 28;
        config.seed = seed;
        config.normalizeKeyframes = normalizeKeyframes != 0;
        const auto result = inference->pipeline.generateBodyFromEncodedAudio(
            arrayIn(hubertTokens, tokens), arrayIn(beatsTokens, tokens), rolloutCount,
            arrayIn(keyframes, keyframeFloatCount), {targetPosition, 3}, targetYaw, config, false);
        return copyOut(result.frames, result.frameCount, out, outCapacity, outCount);
    });
}

LUM_EXPORT bool LUM_GenerateFaceFromEncodedAudio(LumAnimationInference* inference, const int64_t* hubertTokens,
                                                 const int64_t* beatsTokens, int rolloutCount,
                                                 const float* faceKeyframes, int faceKeyframeFloatCount,
                                                 int denoiseStepsFace, int faceAnimationStyle, int seed, float* out,
                                                 int outCapacity, int* outCount) {
    // The face keyframes are left out of this check, so a null array is allowed and reaches the
    // pipeline as an empty span.
    if (!inference || !hubertTokens || !beatsTokens || !out || !outCount) return false;
    *outCount = 0;
    return lum::barrier(false, [&] {
        const int64_t tokens = int64_t(std::max(rolloutCount, 0)) * kTokens;
        if (tokens > INT_MAX) return false;
        lum::AnimationConfig config;
        config.denoiseStepsBody = 4;
        config.animationStyle = 35;
        config.denoiseStepsFace = denoiseStepsFace;
        config.faceAnimationStyle = faceAnimationStyle;
        config.seed = seed;
        // Fixed, because this export has no parameter for it, unlike the body export.
        config.normalizeKeyframes = true;
        const auto result = inference->pipeline.generateFaceFromEncodedAudio(
            arrayIn(hubertTokens, tokens), arrayIn(beatsTokens, tokens), rolloutCount,
            arrayIn(faceKeyframes, faceKeyframeFloatCount), config, false);
        return copyOut(result.faceFrames, result.frameCount, out, outCapacity, outCount);
    });
}

LUM_EXPORT bool LUM_GenerateInbetween(LumAnimationInference* inference, const float* startFrames, int startFloatCount,
                                      const float* endFrames, int endFloatCount, int frameCount, int normalizeStart,
                                      int normalizeEnd, float blendStart, int smoothingWindow,
                                      uint64_t smoothingJointMask, float* out, int outCapacity, int* outCount) {
    // The start and end frames may be null; each then becomes an empty span, and the pipeline
    // decides what to do with it.
    if (!inference || !out || !outCount) return false;
    *outCount = 0;
    return lum::barrier(false, [&] {
        // The pipeline takes the smoothing window before the blend start, the reverse of this
        // export's parameters. Int and float convert into each other silently, so a mix-up here
        // would still compile.
        const auto result = inference->pipeline.generateInbetween(
            arrayIn(startFrames, startFloatCount), arrayIn(endFrames, endFloatCount),
            lum::inbetweenFrameCountFrom(frameCount), false, normalizeStart != 0, normalizeEnd != 0, smoothingWindow,
            blendStart, smoothingJointMask);
        return copyOut(result.frames, result.frameCount, out, outCapacity, outCount);
    });
}

LUM_EXPORT bool LUM_NormalizeFullAnimation(LumAnimationInference* inference, const float* frames, int frameCount,
                                           float* out, int outCapacity, int* outCount) {
    if (!inference || !out || !outCount) return false;
    *outCount = 0;
    return lum::barrier(false, [&] {
        // In 64 bits: a frame count past INT_MAX / 427 must not wrap.
        const int64_t floats = int64_t(std::max(frameCount, 0)) * kPoseFloats;
        // Up to 5029235 frames pass, which is 2147483345 floats; one more frame exceeds the limit.
        // A negative frame count has already become 0 and yields an empty span.
        if (floats > INT_MAX) return false;
        const auto result = inference->pipeline.normalizeFullAnimation(arrayIn(frames, floats));
        return copyOut(result.frames, result.frameCount, out, outCapacity, outCount);
    });
}

LUM_EXPORT void LUM_Abort(LumAnimationInference* inference) {
    if (inference) inference->pipeline.abort();
}

// A null handle does nothing, and a reset that throws is only reported on stderr.
LUM_EXPORT void LUM_Reset(LumAnimationInference* inference) {
    lum::barrier([&] {
        if (inference) inference->pipeline.reset();
    });
}

}  // extern "C"
