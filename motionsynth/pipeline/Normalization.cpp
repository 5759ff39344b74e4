// Re-synthesis of pose frames through the body autoencoder (body_enc, then
// body_dec conditioned on a four-row history), and the model steps it shares
// with body and in-between generation.
#include <algorithm>

#include "motionsynth/pipeline/AnimationInference.h"
#include "motionsynth/pipeline/InferenceState.h"
#include "motionsynth/pipeline/PoseConversions.h"

namespace lum::pipeline {

namespace {

// Passes poses through the encoder and decoder and returns what comes back as cleaned-up poses.
// Both routes convert poses to feature rows, standardise them, derive prefix tokens from four
// history rows, encode twelve body rows, decode the latent, and turn the rows back into poses.
// normalizeKeyframeWindow does this once on a fixed window, while normalizeFullAnimationFrames
// walks a whole clip and feeds decoded rows back as history. The session helpers use their
// sessions without a null test, so modelsOpen has to come first.
constexpr size_t kChunk = 12;
// One leading frame, four history frames and twelve body frames. Row 0 of the converted window is
// not fed to the models.
constexpr size_t kWindowFrames = 17;
constexpr size_t kLatentFloats = 288;

// Copies rows first to first + count - 1 into a batch of one; the range must lie inside rows.
TensorF rowsTensor(const std::vector<float>& rows, size_t first, size_t count) {
    TensorF t{std::vector<float>(rows.begin() + std::ptrdiff_t(first * kFeatureFloats),
                                 rows.begin() + std::ptrdiff_t((first + count) * kFeatureFloats)),
              {1, int64_t(count), int64_t(kFeatureFloats)}};
    return t;
}


}  // namespace

bool InferenceState::modelsOpen(std::initializer_list<Slot> slots) const {
    return std::all_of(slots.begin(), slots.end(), [&](Slot s) { return sessions[s] != nullptr; });
}

TensorF InferenceState::runHistoryEmbedding(const TensorF& history) {
    static constexpr const char* kOutput[] = {"history_embed"};
    const InputF input{"body_pose_vec", &history};
    return sessions[kBodyEmbedding]->run({&input, 1}, {}, kOutput);
}

TensorF InferenceState::runPrefixPooler(const TensorF& historyEmbed) {
    static constexpr const char* kOutput[] = {"prefix_tokens"};
    const InputF input{"history_embed", &historyEmbed};
    return sessions[kBodyPrefixPooler]->run({&input, 1}, {}, kOutput);
}

// Copies the result out of the session's bound output, so it does not depend on that buffer
// afterwards. The length follows the reported shape, which is why callers check for twelve full
// rows before using it. The rows are still standardised.
std::vector<float> InferenceState::decodeChunk(const TensorF& latent, const TensorF& prefix) {
    ModelSession& decoder = *sessions[kBodyDec];
    const InputF inputs[] = {{"z", &latent}, {"prefix_tokens", &prefix}};
    decoder.run_bound(inputs, {});
    size_t count = 1;
    for (int64_t d : decoder.get_bound_output_shape(0)) count *= size_t(d);
    const float* out = decoder.get_bound_output(0);
    return std::vector<float>(out, out + count);
}

// Re-synthesises the last 17 frames and returns part of the twelve decoded poses. out is written
// only on success.
bool InferenceState::normalizeKeyframeWindow(std::span<const float> frames, size_t n, std::vector<float>& out,
                                             bool headMode, int headCount) {
    if (!modelsOpen({kBodyEnc, kBodyEmbedding, kBodyPrefixPooler, kBodyDec}) || n < 1) return false;
    const size_t u = std::min(n, kWindowFrames);
    std::vector<float> window(kWindowFrames * kPoseFloats);
    for (size_t slot = 0; slot < kWindowFrames; ++slot) {
        // Fills the window from the right and pads the left with the earliest frame used. For n =
        // 3, slots 0 to 14 hold frame 0, slot 15 frame 1 and slot 16 frame 2; for n = 20 the slots
        // hold frames 3 to 19.
        const size_t source = slot < kWindowFrames - u ? n - u : n - u + (slot - (kWindowFrames - u));
        std::copy_n(frames.data() + source * kPoseFloats, kPoseFloats, window.begin() + std::ptrdiff_t(slot * kPoseFloats));
    }
    const ConvertedFrames converted = convertPoseFrames(window, kWindowFrames);
    TensorF history = rowsTensor(converted.rows.data, 1, 4);
    TensorF body = rowsTensor(converted.rows.data, 5, kChunk);
    standardize(history.data, statistics.bodyMean, statistics.bodyStd);
    standardize(body.data, statistics.bodyMean, statistics.bodyStd);

    const TensorF prefix = runPrefixPooler(runHistoryEmbedding(history));
    static constexpr const char* kLatentOutput[] = {"z"};
    const InputF encoderInputs[] = {{"body_feats", &body}, {"prefix_tokens", &prefix}};
    const TensorF latent = sessions[kBodyEnc]->run(encoderInputs, {}, kLatentOutput);
    if (latent.data.size() != kLatentFloats) return false;
    std::vector<float> decoded = decodeChunk(latent, prefix);
    if (decoded.size() < kChunk * kFeatureFloats) return false;
    decoded.resize(kChunk * kFeatureFloats);
    destandardize(decoded, statistics.bodyMean, statistics.bodyStd);

    // Row 4 is the last history row, directly before the decoded chunk, so its ground point and
    // facing are where the chunk starts.
    const std::vector<float> poses = decodeMotionFeatures(decoded, kChunk, {converted.split.positions.data(), kPositionFloats},
                                                          groundPointAt(converted.features, 4), facingAt(converted.features, 4));
    // Head mode keeps the first headCount poses, limited to 1..12. Otherwise headCount is ignored
    // and the tail is kept, without the padding: for n = 3, first is 9, and poses 9 to 11 match
    // window slots 14 to 16, the three real frames.
    const size_t keep = headMode ? std::min<size_t>(size_t(std::max(headCount, 1)), kChunk) : std::min(n, kChunk);
    const size_t first = headMode ? 0 : kChunk - keep;
    out.assign(poses.begin() + std::ptrdiff_t(first * kPoseFloats), poses.begin() + std::ptrdiff_t((first + keep) * kPoseFloats));
    return true;
}

// For n = 20, r = 16 % 12 = 4 and the result is 28, four history frames plus two chunks; n = 16 is
// returned as it is. n must be at least 4, as the unsigned subtraction would wrap below that.
size_t normalizedFrameCount(size_t n) {
    const size_t r = (n - 4) % kChunk;
    return r == 0 ? n : n - r + kChunk;
}

// Needs four history frames and at least one more to re-synthesise. On success out has exactly n
// poses; on failure it is not touched.
bool InferenceState::normalizeFullAnimationFrames(std::span<const float> frames, size_t n, std::vector<float>& out) {
    if (!modelsOpen({kBodyEnc, kBodyEmbedding, kBodyPrefixPooler, kBodyDec}) || n < 5) return false;
    const size_t total = normalizedFrameCount(n);
    std::vector<float> extended(frames.begin(), frames.begin() + std::ptrdiff_t(n * kPoseFloats));
    extended.reserve(total * kPoseFloats);
    for (size_t i = n; i < total; ++i)
        extended.insert(extended.end(), frames.begin() + std::ptrdiff_t((n - 1) * kPoseFloats),
                        frames.begin() + std::ptrdiff_t(n * kPoseFloats));
    const ConvertedFrames converted = convertPoseFrames(extended, total);
    std::vector<float> standardized = converted.rows.data;
    standardize(standardized, statistics.bodyMean, statistics.bodyStd);

    std::vector<float> rows(total * kFeatureFloats);
    // The first four rows are taken over from the input in unstandardised form, which is why the
    // destandardize call after the loop skips them.
    std::copy_n(converted.rows.data.begin(), 4 * kFeatureFloats, rows.begin());
    TensorF history = rowsTensor(standardized, 0, 4);
    static constexpr const char* kLatentOutput[] = {"z"};
    // Each chunk needs the history decoded by the one before, so the order is fixed. With total =
    // 28, k = 0 fills rows 4 to 15 and k = 1 fills rows 16 to 27.
    for (size_t k = 0; k < (total - 4) / kChunk; ++k) {
        const TensorF body = rowsTensor(standardized, 4 + kChunk * k, kChunk);
        const TensorF prefix = runPrefixPooler(runHistoryEmbedding(history));
        const InputF encoderInputs[] = {{"body_feats", &body}, {"prefix_tokens", &prefix}};
        const TensorF latent = sessions[kBodyEnc]->run(encoderInputs, {}, kLatentOutput);
        if (latent.data.size() != kLatentFloats) return false;
        std::vector<float> decoded = decodeChunk(latent, prefix);
        if (decoded.size() < kChunk * kFeatureFloats) return false;
        // The decoded rows, not the input rows, carry the history on.
        history.data.assign(decoded.begin() + 8 * kFeatureFloats, decoded.begin() + 12 * kFeatureFloats);
        std::copy_n(decoded.begin(), kChunk * kFeatureFloats, rows.begin() + std::ptrdiff_t((4 + kChunk * k) * kFeatureFloats));
    }
    destandardize({rows.data() + 4 * kFeatureFloats, rows.size() - 4 * kFeatureFloats}, statistics.bodyMean, statistics.bodyStd);
    // Decoding starts at row 0 here, so the anchor is the clip's first frame and not the last
    // history row.
    std::vector<float> poses = decodeMotionFeatures(rows, total, {converted.split.positions.data(), kPositionFloats},
                                                    groundPointAt(converted.features, 0), facingAt(converted.features, 0));
    // Cuts off the copies of the last frame that were added to fill the final chunk.
    poses.resize(n * kPoseFloats);
    out = std::move(poses);
    return true;
}

// Returns at most twelve poses from the end of the run. If the models are not loaded or the
// re-synthesis fails, the result is empty with no frames counted.
AnimationResult AnimationInference::normalizeStartKeyframes(std::span<const float> keyframes) {
    AnimationResult result;
    if (!state_->loaded.load(std::memory_order_acquire)) return result;
    if (state_->normalizeKeyframeWindow(keyframes, keyframes.size() / kPoseFloats, result.frames, false, 4))
        result.frameCount = int32_t(result.frames.size() / kPoseFloats);
    else
        result.frames.clear();
    return result;
}

// Gives back as many whole frames as it was given. A clip of fewer than five frames yields an
// empty result and not a copy of the input.
AnimationResult AnimationInference::normalizeFullAnimation(std::span<const float> frames) {
    AnimationResult result;
    if (!state_->loaded.load(std::memory_order_acquire)) return result;
    if (state_->normalizeFullAnimationFrames(frames, frames.size() / kPoseFloats, result.frames))
        result.frameCount = int32_t(result.frames.size() / kPoseFloats);
    else
        result.frames.clear();
    return result;
}

}  // namespace lum::pipeline
