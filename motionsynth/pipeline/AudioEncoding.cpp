/*
 * Cuts the samples into overlapping windows and turns each into two streams of 18 tokens, one
 * window per rollout. A window passes through the audio processor to a mel spectrogram and from
 * there through the encoder, using the shared working tensors. An abort discards the tokens
 * gathered so far.
 */
#include <algorithm>
#include <cstring>

#include "motionsynth/pipeline/AnimationInference.h"
#include "motionsynth/pipeline/InferenceState.h"

namespace lum::pipeline {

namespace {

constexpr int64_t kWindow = 18250;
constexpr int64_t kHop = 6000;
constexpr size_t kTokens = 18;

}  // namespace

// Beyond the first, a window counts only once it is full: 24249 samples give q = 27 and r = 1,
// while 24250 (18250 + 6000) give q = 28 and r = 2. Shorter, empty or negative counts give 1.
int32_t AnimationInference::encodedRolloutCount(int32_t sampleCount) {
    // 64 bits: the most negative count must not overflow the subtraction.
    const int64_t q = (int64_t(sampleCount) - 10250) / 500;
    const int64_t r = (q - 4) / 12;
    return r > 1 ? int32_t(r) : 1;
}

EncodedAudioResult AnimationInference::encodeAudio(std::span<const float> samples) {
    InferenceState& s = *state_;
    if (!s.loaded.load(std::memory_order_acquire)) return {};
    s.abort.store(false);
    const int64_t n = int64_t(samples.size());
    const int32_t rollouts = encodedRolloutCount(int32_t(std::min<int64_t>(n, INT32_MAX)));
    EncodedAudioResult result;
    result.hubertTokens.reserve(kTokens * size_t(rollouts));
    result.beatsTokens.reserve(kTokens * size_t(rollouts));

    TensorF& window = s.work.floats[WorkingTensors::kAudioWindow];
    TensorF& mel = s.work.floats[WorkingTensors::kMelSpectrogram];
    TensorI& hubert = s.work.ints[WorkingTensors::kHubertIndices];
    TensorI& beats = s.work.ints[WorkingTensors::kBeatsIndices];
    ModelSession& audioProc = *s.sessions[kAudioProc];
    ModelSession& audioEnc = *s.sessions[kAudioEnc];
    static constexpr const char* kOutputs[] = {"idx_hubert", "idx_beats"};

    for (int32_t i = 0; i < rollouts; ++i) {
        if (s.abort.load()) break;
        // The diagnostics writer reads the window and mel tensors under this mutex. It is taken
        // per rollout, so a writer can get in between two windows.
        std::lock_guard lock(s.encodingMutex);
        const int64_t start = kHop * i;
        const int64_t available = std::max<int64_t>(0, n - start);
        const int64_t taken = std::min(available, kWindow);
        window.data.resize(size_t(kWindow));
        window.shape = {1, kWindow};
        // With no samples left the source stays at the start of the span, so no pointer past its
        // end is formed.
        std::copy_n(samples.data() + (taken > 0 ? start : 0), taken, window.data.begin());
        std::fill(window.data.begin() + taken, window.data.end(), 0.0f);

        const InputF audio{"audio", &window};
        audioProc.run_bound({&audio, 1}, {});
        const auto& shape = audioProc.get_bound_output_shape(0);
        size_t count = 1;
        for (int64_t d : shape) count *= size_t(d);
        mel.shape = shape;
        mel.data.assign(audioProc.get_bound_output(0), audioProc.get_bound_output(0) + count);

        const InputF melInput{"mel_spec", &mel};
        auto outputs = audioEnc.run_multi_i64({&melInput, 1}, {}, kOutputs);
        hubert = std::move(outputs.at(0));
        beats = std::move(outputs.at(1));
        result.hubertTokens.insert(result.hubertTokens.end(), hubert.data.begin(), hubert.data.end());
        result.beatsTokens.insert(result.beatsTokens.end(), beats.data.begin(), beats.data.end());
    }
    // Catches an abort that came during the last window, after the loop's own test.
    if (s.abort.load()) return {};
    result.rolloutCount = rollouts;
    return result;
}

}  // namespace lum::pipeline
