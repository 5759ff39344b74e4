// The synchronous inference pipeline: ten model sessions, the tables they
// need, one random generator and the working tensors of every step. Loading
// and configuration are serialised by the pipeline's mutex; generation takes
// no lock (its callers serialise it).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "motionsynth/interface/Records.h"
#include "motionsynth/runtime/ModelSession.h"

namespace lum::pipeline {

struct InferenceState;

// What one body rollout needs of the motion so far; shared between the
// caller and queued work. A context no generation filled has no history.
struct BodyGenerationContext {
    TensorF history;  // [1, 4, 558], de-standardised feature rows, oldest first
    std::vector<float> referencePositions;  // positions block of the first keyframe
    std::array<float, 3> groundPoint{};
    std::array<float, 4> facing{1.0f, 0.0f, 0.0f, 0.0f};
    bool moving = false;
    bool turning = false;
    std::mt19937 generator;  // default-seeded (5489)
    bool generatorValid = false;
};

// The last four face frames; shape [1, 0, 52] when made from less than a frame.
struct FaceGenerationContext {
    TensorF history;
    std::mt19937 generator;
    bool generatorValid = false;
};

class AnimationInference {
public:
    AnimationInference();
    ~AnimationInference();
    AnimationInference(const AnimationInference&) = delete;
    AnimationInference& operator=(const AnimationInference&) = delete;

    // Loads on the calling thread (never the process's main thread); true
    // at once when already loaded.
    bool loadModels();
    // Loads and warms every session up on the load thread; a previous load
    // thread is asked to stop and joined first.
    void loadModelsAsync();
    bool isLoaded() const;

    // Ignored once loaded.
    void setAcceleration(const AccelerationConfig& config);
    void setForceFp16(bool force);
    // Replaces the noise tables and reseeds the generator with 1337.
    void setNoiseData(std::vector<float> body, std::vector<float> face, std::vector<float> extra);
    void abort();
    void reset();

    // Windows of 18250 samples at 15 kHz, one per 6000: at least one.
    static int32_t encodedRolloutCount(int32_t sampleCount);
    // Empty when the models are not loaded or the run was aborted; model
    // failures are thrown.
    EncodedAudioResult encodeAudio(std::span<const float> samples);

    // Body motion, 12 pose frames per rollout (427 floats each).
    std::shared_ptr<BodyGenerationContext> createBodyContext(std::span<const float> keyframes, bool normalize);
    AnimationResult generateBodyFromContext(const BodyGenerationContext& input, BodyGenerationContext& successor,
                                            const EncodedAudioResult& encoded, std::span<const float> targetPosition,
                                            float targetYaw, const AnimationConfig& config, bool timing);
    AnimationResult generateBodyFromEncodedAudio(std::span<const int64_t> hubert, std::span<const int64_t> beats,
                                                 int32_t rolloutCount, std::span<const float> keyframes,
                                                 std::span<const float> targetPosition, float targetYaw,
                                                 const AnimationConfig& config, bool timing);

    // Face motion, 12 frames of 52 weights in 0..1 per rollout.
    std::shared_ptr<FaceGenerationContext> createFaceContext(std::span<const float> keyframes);
    AnimationResult generateFaceFromContext(const FaceGenerationContext& input, FaceGenerationContext& successor,
                                            const EncodedAudioResult& encoded, const AnimationConfig& config,
                                            bool timing);
    AnimationResult generateFaceFromEncodedAudio(std::span<const int64_t> hubert, std::span<const int64_t> beats,
                                                 int32_t rolloutCount, std::span<const float> keyframes,
                                                 const AnimationConfig& config, bool timing);

    // 24 or 60 frames from the start keyframes to the end keyframes, with
    // optional re-synthesis, joint smoothing and an end blend; a straight
    // blend of 26 or 62 frames when the model path cannot run.
    AnimationResult generateInbetween(std::span<const float> start, std::span<const float> end, InbetweenFrameCount count,
                                      bool collectTiming, bool normalizeStart, bool normalizeEnd,
                                      int32_t smoothingWindow, float blendStart, uint64_t smoothingJointMask);
    AnimationResult generateInbetweenNormalized(std::span<const float> start, std::span<const float> end,
                                                InbetweenFrameCount count, bool collectTiming);

    // Re-synthesis through the body autoencoder: the last min(n, 12)
    // keyframes, or a whole clip frame for frame (at least 5 frames).
    AnimationResult normalizeStartKeyframes(std::span<const float> keyframes);
    AnimationResult normalizeFullAnimation(std::span<const float> frames);

    InferenceState& state() { return *state_; }

private:
    std::unique_ptr<InferenceState> state_;
};

}  // namespace lum::pipeline
