// The pipeline's private state, shared by its set-up and the generation
// steps. Only the pipeline's own sources include it.
#pragma once

#include <array>
#include <initializer_list>
#include <span>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <stop_token>
#include <thread>
#include <vector>

#include "motionsynth/interface/Records.h"
#include "motionsynth/pipeline/AnimationInference.h"
#include "motionsynth/pipeline/PipelineTables.h"
#include "motionsynth/runtime/ModelSession.h"

namespace lum::pipeline {

enum Slot : size_t {
    kAudioProc,
    kAudioEnc,
    kBodyDec,
    kBodyEmbedding,
    kBodyPrefixPooler,
    kBodyDenoiser,
    kFaceDenoiser,
    kInbetweenC2,
    kInbetweenC5,
    kBodyEnc,
    kSlotCount
};

inline constexpr std::array<int32_t, kSlotCount> kSlotModelIds{201, 207, 202, 203, 208, 204, 205, 209, 210, 211};
inline constexpr const char* kBodyNoiseFile = "body_noise.bin";
inline constexpr const char* kFaceNoiseFile = "face_noise.bin";

// Preallocated inputs and outputs of the model steps, in load order.
struct WorkingTensors {
    // Positions of the encoding buffers.
    static constexpr size_t kAudioWindow = 4, kMelSpectrogram = 5;
    static constexpr size_t kHubertIndices = 0, kBeatsIndices = 1;
    // Generation's own buffers: encoding may run beside it.
    static constexpr size_t kBodyTime = 0, kBodyStyle = 1, kFaceTime = 2, kFaceStyle = 3;
    static constexpr size_t kBodyQHubert = 6, kBodyQBeats = 7, kFaceQHubert = 8, kFaceQBeats = 9;
    static constexpr size_t kBodyHistory = 10, kHistoryEmbed = 11, kHistoryFeats = 12, kBodyX = 13, kFaceX = 14;
    static constexpr size_t kLatent = 15, kDecodedBody = 16, kFaceOutput = 17;
    static constexpr size_t kCmdRootXz = 18, kCmdRootYaw = 19, kCmdStrength = 20;
    static constexpr size_t kRolloutHubert = 2, kRolloutBeats = 3;
    std::vector<TensorF> floats;
    std::vector<TensorI> ints;
};

// Frames a whole-clip normalization runs over: n extended with copies of
// its last frame until n - 4 is a multiple of 12.
size_t normalizedFrameCount(size_t n);

struct InferenceState {
    std::array<std::unique_ptr<ModelSession>, kSlotCount> sessions;
    std::atomic<bool> loaded{false};
    std::atomic<bool> abort{false};
    std::mutex mutex;
    AccelerationConfig acceleration;
    bool forceFp16 = false;
    Statistics statistics;
    std::vector<float> bodyCodebook, faceCodebook;
    std::mt19937 generator;
    std::vector<float> bodyNoise, faceNoise, extraNoise;
    bool noiseLoaded = false;
    uint64_t bodyNoiseCursor = 0, faceNoiseCursor = 0;
    WorkingTensors work;
    // Body and face generation state carried between the steps of a call.
    TensorF prefixTokens;
    std::vector<float> referencePositions;
    std::array<float, 3> groundPoint{};
    std::array<float, 4> facing{1.0f, 0.0f, 0.0f, 0.0f};
    bool moving = false, turning = false;
    TensorF faceHistory;
    // Encoding may run beside generation; this serialises its buffer writes
    // with the diagnostics read of those buffers.
    std::mutex encodingMutex;
    // Declared last: destroyed first, so a running load ends before the
    // state it writes goes away.
    std::jthread loadThread;

    // Loads under the mutex; with a stop token, warms the sessions up before
    // the models are published, unless a stop was asked for.
    bool load(const std::stop_token* warmUp);
    void warmUpSessions();
    void loadNoiseFiles();

    bool modelsOpen(std::initializer_list<Slot> slots) const;
    // "body_pose_vec" -> "history_embed" -> "prefix_tokens".
    TensorF runHistoryEmbedding(const TensorF& history);
    TensorF runPrefixPooler(const TensorF& historyEmbed);
    // One chunk through the body autoencoder's decoder: 12 standardised rows.
    std::vector<float> decodeChunk(const TensorF& latent, const TensorF& prefix);

    bool normalizeKeyframeWindow(std::span<const float> frames, size_t n, std::vector<float>& out, bool headMode,
                                 int headCount);
    bool normalizeFullAnimationFrames(std::span<const float> frames, size_t n, std::vector<float>& out);

    void resetBodyState();
    void buildBodyContext(std::span<const float> keyframes, bool normalize, BodyGenerationContext& context);
    bool sampleBody(std::span<const int64_t> hubert, std::span<const int64_t> beats, int32_t rollouts, int32_t steps,
                    bool diagnostics, std::vector<float>& out, GenerationTiming* timing, float targetX, float targetZ,
                    float targetYaw);
    void writeDiagnostics(const TensorI& hubertIndices, const TensorI& beatsIndices);

    void resetFaceState();
    bool sampleFace(int32_t steps, std::vector<float>& out, GenerationTiming* timing);

    // Rollout i's 18 tokens of each stream into the generation index tensors.
    void selectRolloutTokens(std::span<const int64_t> hubert, std::span<const int64_t> beats, int32_t rollout);
    // A saved generator state wins over the configured seed.
    void seedFor(const std::mt19937* saved, int32_t seed);
};

}  // namespace lum::pipeline
