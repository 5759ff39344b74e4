// The synchronous inference pipeline: ten model sessions, the tables they
// need, one random generator and the working tensors of every step. Loading
// and configuration are serialised by the pipeline's mutex; generation takes
// no lock (its callers serialise it).
#pragma once

#include <memory>
#include <vector>

#include "motionsynth/interface/Records.h"

namespace lum::pipeline {

struct InferenceState;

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

    InferenceState& state() { return *state_; }

private:
    std::unique_ptr<InferenceState> state_;
};

}  // namespace lum::pipeline
