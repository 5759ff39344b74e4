// Face motion from speech tokens: per rollout, 12 frames of 52 weights
// sampled by the face denoiser, de-standardised and clamped to 0..1, carried
// on through the last four frames.
#include <algorithm>

#include "motionsynth/pipeline/AnimationInference.h"
#include "motionsynth/pipeline/InferenceState.h"
#include "motionsynth/pipeline/PoseConversions.h"
#include "motionsynth/pipeline/Sampling.h"

namespace lum::pipeline {

namespace {

// Turns speech tokens into face weights by running the face denoiser once per rollout and
// appending each result to one output buffer. Callers either pass a context from call to call or
// hand over all tokens at once; both routes end in runFaceRollouts, which fills the style and
// token tensors that sampleFace then reads. The working tensors, faceHistory, noise cursor,
// generator and abort flag live in the shared InferenceState, so reset, seeding and history must
// be in place before the first rollout. An abort drops the whole result, finished rollouts
// included.
constexpr size_t kFaceWidth = 52;
constexpr size_t kFaceRollout = 12 * kFaceWidth;  // 624

// Takes the last four whole frames as history and ignores floats after the last whole frame. Row r
// comes from frame min(e - 4 + r, d): n = 10 gives frames 6, 7, 8, 9, while n = 2 (e = 4, d = 1)
// gives 0, 1, 1, 1, so a short run holds its last frame. Less than one frame leaves the data
// empty, which sampleFace treats as no history.
void buildFaceContext(std::span<const float> keyframes, FaceGenerationContext& context) {
    if (keyframes.size() < kFaceWidth) {
        context.history.data.clear();
        context.history.shape = {1, 0, int64_t(kFaceWidth)};
        return;
    }
    const size_t n = keyframes.size() / kFaceWidth, d = n - 1, e = std::max<size_t>(n, 4);
    context.history.data.resize(4 * kFaceWidth);
    context.history.shape = {1, 4, int64_t(kFaceWidth)};
    for (size_t r = 0; r < 4; ++r)
        std::copy_n(keyframes.begin() + std::ptrdiff_t(std::min(e - 4 + r, d) * kFaceWidth), kFaceWidth,
                    context.history.data.begin() + std::ptrdiff_t(r * kFaceWidth));
}

}  // namespace

// Drops the carried frames and rewinds the noise cursor so that a new run does not continue the
// previous one. The generator is not touched here; seedFor sets it separately.
void InferenceState::resetFaceState() {
    faceHistory = TensorF{};
    faceNoiseCursor = 0;
    loadNoiseFiles();
}

// Runs one rollout from the tokens and style already placed in the working tensors and appends 624
// floats to out. When it returns false, out and faceHistory are as they were before the call.
bool InferenceState::sampleFace(int32_t steps, std::vector<float>& out, GenerationTiming* timing) {
    TensorF& qHubert = work.floats[WorkingTensors::kFaceQHubert];
    TensorF& qBeats = work.floats[WorkingTensors::kFaceQBeats];
    TensorF& x = work.floats[WorkingTensors::kFaceX];
    TensorF& t = work.floats[WorkingTensors::kFaceTime];
    TensorF& style = work.floats[WorkingTensors::kFaceStyle];
    TensorF& feats = work.floats[WorkingTensors::kHistoryFeats];
    TensorF& output = work.floats[WorkingTensors::kFaceOutput];
    ModelSession& denoiser = *sessions[kFaceDenoiser];

    PhaseClock clock(timing);
    lookupTokenEmbeddings(faceCodebook, work.ints[WorkingTensors::kRolloutHubert], 0, qHubert);
    lookupTokenEmbeddings(faceCodebook, work.ints[WorkingTensors::kRolloutBeats], 1, qBeats);
    clock.lap(1);
    x.data.resize(kFaceRollout);
    x.shape = {1, 12, int64_t(kFaceWidth)};
    startingNoise(noiseLoaded, faceNoise, faceNoiseCursor, generator, x.data);
    // Zeros skip standardize because they already mean "at the mean" in standardised units. A real
    // history is kept in output units, so it is converted on a copy and faceHistory itself stays
    // unscaled.
    if (faceHistory.data.empty()) {
        feats.data.assign(4 * kFaceWidth, 0.0f);
        feats.shape = {1, 4, int64_t(kFaceWidth)};
    } else {
        feats = faceHistory;
        standardize(feats.data, statistics.faceMean, statistics.faceStd);
    }
    clock.mark();
    denoiser.set_persistent_input("history_feats", feats);
    denoiser.set_persistent_input("q_hubert", qHubert);
    denoiser.set_persistent_input("q_beats", qBeats);
    // The entries hold pointers, so changes made to x and t during the integration reach the
    // denoiser without rebuilding this array.
    const InputF inputs[] = {{"x_t", &x},          {"t", &t},          {"history_feats", &feats},
                             {"q_hubert", &qHubert}, {"q_beats", &qBeats}, {"style_one_hot", &style}};
    const bool finished = integrateDenoiser(denoiser, inputs, x, t, steps, abort);
    output.data = x.data;
    output.shape = x.shape;
    // Cleared ahead of the abort test, so a stopped rollout does not leave its inputs set on the
    // session.
    denoiser.clear_persistent_inputs();
    if (!finished || abort.load()) return false;
    destandardize(output.data, statistics.faceMean, statistics.faceStd);
    for (float& v : output.data) v = std::clamp(v, 0.0f, 1.0f);
    clock.lap(6);
    // Frames 8 to 11 of the clamped output, floats 416 to 623, become the next rollout's history.
    // They are taken after destandardize because the next call standardises them again.
    faceHistory.data.assign(output.data.begin() + 8 * kFaceWidth, output.data.end());
    faceHistory.shape = {1, 4, int64_t(kFaceWidth)};
    out.insert(out.end(), output.data.begin(), output.data.end());
    return true;
}

// Returns null while the models are not loaded. Otherwise it clears an earlier abort and resets
// the face state that later generateFaceFromContext calls go on using.
std::shared_ptr<FaceGenerationContext> AnimationInference::createFaceContext(std::span<const float> keyframes) {
    InferenceState& s = *state_;
    if (!s.loaded.load(std::memory_order_acquire)) return nullptr;
    s.abort.store(false);
    s.resetFaceState();
    auto context = std::make_shared<FaceGenerationContext>();
    context->history.shape.reserve(4);
    buildFaceContext(keyframes, *context);
    return context;
}

namespace {

// The style is the same for the whole run and is written once, whereas the token tensors are
// refilled before each sampleFace call. Three rollouts give 36 frames, or 1872 floats; frameCount
// is set only after the last one has succeeded.
AnimationResult runFaceRollouts(InferenceState& s, std::span<const int64_t> hubert, std::span<const int64_t> beats,
                                int32_t rollouts, const AnimationConfig& config, bool timing) {
    buildStyleVector(config.faceAnimationStyle, config.faceStyleMix, s.work.floats[WorkingTensors::kFaceStyle].data);
    AnimationResult result;
    result.faceFrames.reserve(kFaceRollout * size_t(rollouts));
    const auto start = std::chrono::steady_clock::now();
    if (timing) result.timing.rolloutCount = rollouts;
    const int32_t steps = denoiseSteps(config.denoiseStepsFace);
    for (int32_t i = 0; i < rollouts; ++i) {
        if (s.abort.load()) return {};
        s.selectRolloutTokens(hubert, beats, i);
        if (!s.sampleFace(steps, result.faceFrames, timing ? &result.timing : nullptr)) return {};
    }
    if (timing) finishTimings(result.timing, start);
    result.frameCount = 12 * rollouts;
    return result;
}

}  // namespace

// Continues a run from input and writes the state for the next call to successor. It does not
// clear the abort flag, so an abort raised between two calls also makes this one return empty.
AnimationResult AnimationInference::generateFaceFromContext(const FaceGenerationContext& input,
                                                            FaceGenerationContext& successor,
                                                            const EncodedAudioResult& encoded,
                                                            const AnimationConfig& config, bool timing) {
    InferenceState& s = *state_;
    if (!s.loaded.load(std::memory_order_acquire) || s.abort.load() ||
        !hasRolloutTokens(encoded.hubertTokens, encoded.beatsTokens, encoded.rolloutCount))
        return {};
    s.seedFor(input.generatorValid ? &input.generator : nullptr, config.seed);
    // A history of any other size than four frames conditions on the mean face.
    if (input.history.data.size() == 4 * kFaceWidth) s.faceHistory = input.history;
    else s.faceHistory = TensorF{{}, {1, 0, int64_t(kFaceWidth)}};
    AnimationResult result = runFaceRollouts(s, encoded.hubertTokens, encoded.beatsTokens, encoded.rolloutCount, config, timing);
    // No frames means that the run was stopped or had nothing to do; successor then keeps its old
    // contents, and input can be used again.
    if (result.frameCount == 0) return result;
    successor.history = s.faceHistory;
    successor.generator = s.generator;
    successor.generatorValid = true;
    return result;
}

AnimationResult AnimationInference::generateFaceFromEncodedAudio(std::span<const int64_t> hubert,
                                                                 std::span<const int64_t> beats, int32_t rolloutCount,
                                                                 std::span<const float> keyframes,
                                                                 const AnimationConfig& config, bool timing) {
    InferenceState& s = *state_;
    if (rolloutCount <= 0 || !s.loaded.load(std::memory_order_acquire) || !hasRolloutTokens(hubert, beats, rolloutCount))
        return {};
    // Cleared only after the arguments have passed, so a rejected call leaves the flag alone.
    s.abort.store(false);
    s.resetFaceState();
    s.seedFor(nullptr, config.seed);
    FaceGenerationContext context;
    buildFaceContext(keyframes, context);
    // With no usable keyframes this is an empty history, and the first rollout starts from the
    // zero rows in sampleFace.
    s.faceHistory = std::move(context.history);
    return runFaceRollouts(s, hubert, beats, rolloutCount, config, timing);
}

}  // namespace lum::pipeline
