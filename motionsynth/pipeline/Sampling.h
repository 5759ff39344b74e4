// The sampling machinery body and face generation share: the denoising time
// schedule and Euler update, the polar-method normal draw over the
// pipeline's MT19937, the style weight vector and codebook lookups.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "motionsynth/interface/Records.h"
#include "motionsynth/runtime/ModelSession.h"

namespace lum::pipeline {

// The configured step count when positive, else 4.
int32_t denoiseSteps(int32_t configured);
// t_k = (k / S) * 0.999 + 0.001 in single precision, fused; t_S = 1.
float denoiseTime(int32_t k, int32_t steps);
// x <- x + dt * v, fused per element.
void eulerUpdate(std::span<float> x, std::span<const float> v, float dt);

// Runs the denoiser `steps` times from x (its first input is "x_t", its
// second "t"), updating x in place; false when the abort flag stopped it.
bool integrateDenoiser(ModelSession& denoiser, std::span<const InputF> inputs, TensorF& x, TensorF& t, int32_t steps,
                       const std::atomic<bool>& abort);

// Each stream holds at least 18 tokens per rollout, and there is a rollout.
bool hasRolloutTokens(std::span<const int64_t> hubert, std::span<const int64_t> beats, int32_t rollouts);

// Standard normal values by the polar method; a cached second value is
// handed out before new generator outputs are drawn.
class NormalDraw {
public:
    float next(std::mt19937& generator);

private:
    std::optional<float> cached_;
};

// Fills `out` from `table` at `cursor` (advancing it) when enough values
// remain, else from the generator with a fresh draw state.
void startingNoise(bool tablesValid, const std::vector<float>& table, uint64_t& cursor, std::mt19937& generator,
                   std::span<float> out);

// Up to the eight heaviest positive, in-range entries (repeats summed),
// normalised to sum 1; without any, the default style's slot is 1. A default
// outside the slots leaves the vector zero.
void buildStyleVector(int32_t defaultStyle, std::span<const StyleWeight> entries, std::span<float> out);

// Rows of codebook `codebook` (of [2][1025][256]) for each index: row
// index + 1 for -1 ... 1023, row 0 for anything else. Output [1, n, 256].
void lookupTokenEmbeddings(const std::vector<float>& codebooks, const TensorI& indices, int codebook, TensorF& out);

// Steady-clock phase times of a timed generation; without a timing record
// every call does nothing.
class PhaseClock {
public:
    explicit PhaseClock(GenerationTiming* timing) : timing_(timing), mark_(std::chrono::steady_clock::now()) {}
    // Restarts the phase measurement here.
    void mark() {
        if (timing_) mark_ = std::chrono::steady_clock::now();
    }
    // Adds the time since the last mark to phase `phase` and marks again.
    void lap(size_t phase);

private:
    GenerationTiming* timing_;
    std::chrono::steady_clock::time_point mark_;
};

// totalMs since `start`; otherMs is what the seven phases leave of it.
void finishTimings(GenerationTiming& timing, std::chrono::steady_clock::time_point start);
double millisecondsSince(std::chrono::steady_clock::time_point start);

}  // namespace lum::pipeline
