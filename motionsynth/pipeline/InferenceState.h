// The pipeline's private state, shared by its set-up and the generation
// steps. Only the pipeline's own sources include it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <stop_token>
#include <thread>
#include <vector>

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
    std::vector<TensorF> floats;
    std::vector<TensorI> ints;
};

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
    int64_t bodyNoiseCursor = 0, faceNoiseCursor = 0;
    WorkingTensors work;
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
};

}  // namespace lum::pipeline
