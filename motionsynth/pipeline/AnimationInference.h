// The synchronous inference pipeline: ten model sessions, the tables they
// need, one random generator and the working tensors of every step. Loading
// and configuration are serialised by the pipeline's mutex; generation takes
// no lock (its callers serialise it).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "motionsynth/interface/Records.h"

namespace lum::pipeline {

struct InferenceState;

// The two audio token streams of a run of encoding windows, 18 per window.
struct EncodedAudioResult {
    std::vector<int64_t> hubertTokens;
    std::vector<int64_t> beatsTokens;
    int32_t rolloutCount = 0;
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

    InferenceState& state() { return *state_; }

private:
    std::unique_ptr<InferenceState> state_;
};

}  // namespace lum::pipeline
