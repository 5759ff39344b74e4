// Transitions between two keyframe runs: a latent in-between model decoded
// by the body decoder in 12-frame chunks, or a straight blend when the model
// path cannot run; optional re-synthesis, joint smoothing and an end blend.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "motionsynth/pipeline/AnimationInference.h"
#include "motionsynth/pipeline/InferenceState.h"
#include "motionsynth/pipeline/PoseConversions.h"
#include "motionsynth/pipeline/Sampling.h"

namespace lum::pipeline {

namespace {

// Builds the frames that lead from the end of one pose run to the start of another.
// generateInbetween optionally re-synthesises both runs, calls generateInbetweenNormalized for the
// frames, then smooths and blends the rotations. The middle step tries modelInbetween, which
// predicts all latents in one run and decodes them chunk by chunk, each chunk conditioned on the
// rows before it; if that returns false, straightBlend supplies the frames. Model data stays
// standardised until all chunks are decoded, and poses are positions followed by one quaternion
// per joint.
constexpr size_t kChunk = 12;
// Nine latent rows of 32 floats for each 12-frame chunk, as in the {1, 9, 32} tensor given to the
// decoder.
constexpr size_t kLatentFloats = 288;
constexpr uint64_t kDefaultSmoothingMask = 480;  // joints 5..8


// Interpolates from the last whole start frame to the first end frame, both included: with count =
// 26, j = 0 is the start pose, j = 25 the end pose, and 24 frames lie between. Needs a whole frame
// on each side and count of at least 2, or the index and the division break down.
std::vector<float> straightBlend(std::span<const float> start, std::span<const float> end, size_t count) {
    const float* a = start.data() + (start.size() / kPoseFloats - 1) * kPoseFloats;
    const float* b = end.data();
    std::vector<float> frames(count * kPoseFloats);
    for (size_t j = 0; j < count; ++j) {
        const float f = float(j) / float(count - 1);
        const float g = 1.0f - f;
        float* out = frames.data() + j * kPoseFloats;
        for (size_t k = 0; k < kPositionFloats; ++k) out[k] = std::fma(g, a[k], f * b[k]);
        for (size_t joint = 0; joint < kJoints; ++joint) {
            const Quat qa = quatAt(a + kPositionFloats + 4 * joint);
            Quat qb = quatAt(b + kPositionFloats + 4 * joint);
            // q and -q are the same rotation; flipping one when the dot product is negative makes
            // the blend take the shorter way round. The weighted sum is shorter than a unit
            // quaternion, hence the normalisation that follows.
            if (dot(qa, qb) < 0.0f) qb = {-qb.w, -qb.x, -qb.y, -qb.z};
            storeQuat(safeNormalize({g * qa.w + f * qb.w, g * qa.x + f * qb.x, g * qa.y + f * qb.y, g * qa.z + f * qb.z}),
                      out + kPositionFloats + 4 * joint);
        }
    }
    return frames;
}

void logModelPathFailure(const char* why) {
    std::fprintf(stderr, "[AnimationInference] in-between model path failed (%s); using the straight blend\n", why);
}

}  // namespace

namespace {

// The latent model path; false (with one line logged when a model was
// expected to run) sends the caller to the straight blend.
bool modelInbetween(InferenceState& s, std::span<const float> start, std::span<const float> end, size_t chunks,
                    std::vector<float>& out) {
    const Slot model = chunks == 2 ? kInbetweenC2 : kInbetweenC5;
    // Both in-between models have to be open, although a call runs only the one that fits its
    // chunk count.
    if (!s.modelsOpen({kInbetweenC2, kInbetweenC5, kBodyEmbedding, kBodyPrefixPooler, kBodyDec})) {
        logModelPathFailure("a model is not open");
        return false;
    }
    const size_t total = kChunk * chunks;
    const size_t startFrames = start.size() / kPoseFloats;
    const ConvertedFrames from = convertPoseFrames(start, startFrames);
    const ConvertedFrames to = convertPoseFrames(end, 4);
    const ConvertedFrames endPose = convertPoseFrames(end, 1);

    TensorF startWindow{std::vector<float>(from.rows.data.end() - std::ptrdiff_t(4 * kFeatureFloats), from.rows.data.end()),
                        {1, 4, int64_t(kFeatureFloats)}};
    TensorF endWindow{to.rows.data, {1, 4, int64_t(kFeatureFloats)}};
    standardize(startWindow.data, s.statistics.bodyMean, s.statistics.bodyStd);
    standardize(endWindow.data, s.statistics.bodyMean, s.statistics.bodyStd);

    const std::array<float, 3> startGround = groundPointAt(from.features, startFrames - 1);
    const std::array<float, 4> startFacing = facingAt(from.features, startFrames - 1);
    const std::array<float, 3> endGround = groundPointAt(endPose.features, 0);
    const float ys = yawOf(quatAt(startFacing.data()));
    const float ye = yawOf(quatAt(&endPose.features.facing[0]));
    // Going through sine and cosine wraps the difference into -pi..pi. With ys = 3.0 and ye = -3.0
    // the plain difference is -6.0, but the turn comes out as about 0.28, the short way round.
    const float turn = std::atan2(std::sin(ye - ys), std::cos(ye - ys));
    const float duration = float(total) / kFrameRate;
    const float dx = endGround[0] - startGround[0], dz = endGround[2] - startGround[2];
    // Rotates the ground displacement into the frame of the start facing. At yaw 0, sideways is dx
    // and forward is dz; at a quarter turn, forward becomes dx and sideways becomes -dz.
    const float sideways = dx * std::cos(ys) - dz * std::sin(ys);
    const float forward = dx * std::sin(ys) + dz * std::cos(ys);
    // Average rates per second over the whole transition, each divided by its own scale, in the
    // order sideways, forward, turn.
    const TensorF rootCond{{sideways / duration / 0.0833f, forward / duration / 0.1544f, turn / duration / 0.3237f}, {1, 3}};

    const TensorF startCond = s.runPrefixPooler(s.runHistoryEmbedding(startWindow));
    const TensorF endCond = s.runPrefixPooler(s.runHistoryEmbedding(endWindow));
    // Two chunks make 18 latent rows (576 floats), five make 45 (1440). The model is run once on
    // this zero input, with no stepping.
    const TensorF x{std::vector<float>(kLatentFloats * chunks, 0.0f), {1, int64_t(9 * chunks), 32}};
    const InputF inputs[] = {{"x", &x}, {"root_cond", &rootCond}, {"start_window_cond", &startCond}, {"end_window_cond", &endCond}};
    static constexpr const char* kOutput[] = {"latents"};
    const TensorF latents = s.sessions[model]->run(inputs, {}, kOutput);
    if (latents.data.size() != kLatentFloats * chunks) {
        logModelPathFailure("wrong latent size");
        return false;
    }

    std::vector<float> rows;
    rows.reserve(total * kFeatureFloats);
    // The first chunk is conditioned on the real start frames. They are already standardised, as
    // the decoder's rows are, so both can serve as history in the same units.
    TensorF history = startWindow;
    for (size_t k = 0; k < chunks; ++k) {
        const TensorF z{std::vector<float>(latents.data.begin() + std::ptrdiff_t(kLatentFloats * k),
                                           latents.data.begin() + std::ptrdiff_t(kLatentFloats * (k + 1))),
                        {1, 9, 32}};
        const TensorF prefix = s.runPrefixPooler(s.runHistoryEmbedding(history));
        std::vector<float> decoded = s.decodeChunk(z, prefix);
        // Checked before anything is copied, because the lines below read rows 0 to 11 of the
        // decoded data.
        if (decoded.size() < kChunk * kFeatureFloats) {
            logModelPathFailure("short decoder output");
            return false;
        }
        rows.insert(rows.end(), decoded.begin(), decoded.begin() + std::ptrdiff_t(kChunk * kFeatureFloats));
        // Rows 8 to 11 condition the next chunk, which keeps the motion continuous across the
        // seam. Only the data changes; the {1, 4, width} shape still fits.
        history.data.assign(decoded.begin() + 8 * kFeatureFloats, decoded.begin() + 12 * kFeatureFloats);
    }
    destandardize(rows, s.statistics.bodyMean, s.statistics.bodyStd);
    // The ground point and facing of the last start frame anchor the decoded motion where the
    // start run ends.
    out = decodeMotionFeatures(rows, total, {from.split.positions.data(), kPositionFloats}, startGround, startFacing);
    return true;
}

// Averages each selected joint's rotation over window frames; positions are left alone. A mask of
// 0 selects the default joints, so it cannot be used to switch smoothing off.
void smoothJoints(std::vector<float>& frames, size_t n, int32_t window, uint64_t mask) {
    if (mask == 0) mask = kDefaultSmoothingMask;
    // The averages read from this copy; reading frames in place would mix already smoothed
    // neighbours into later ones.
    const std::vector<float> copy = frames;
    const ptrdiff_t h = window / 2;
    for (size_t j = 0; j < kJoints; ++j) {
        if (!(mask >> j & 1u)) continue;
        for (size_t i = 0; i < n; ++i) {
            const Quat centre = quatAt(&copy[i * kPoseFloats + kPositionFloats + 4 * j]);
            Quat sum{0.0f, 0.0f, 0.0f, 0.0f};
            // An odd window is centred, an even one reaches one frame further back: 5 covers i-2
            // to i+2, 4 covers i-2 to i+1. Indices are clamped, so at i = 0 a window of 5 reads
            // frames 0, 0, 0, 1, 2.
            for (ptrdiff_t k = ptrdiff_t(i) - h; k < ptrdiff_t(i) - h + window; ++k) {
                const size_t at = size_t(std::clamp<ptrdiff_t>(k, 0, ptrdiff_t(n) - 1));
                const Quat q = quatAt(&copy[at * kPoseFloats + kPositionFloats + 4 * j]);
                // Aligns each neighbour's sign with the centre frame; otherwise equal rotations
                // stored with opposite signs would cancel out.
                const float sign = dot(q, centre) < 0.0f ? -1.0f : 1.0f;
                sum = {sum.w + sign * q.w, sum.x + sign * q.x, sum.y + sign * q.y, sum.z + sign * q.z};
            }
            storeQuat(safeNormalize(sum), &frames[i * kPoseFloats + kPositionFloats + 4 * j]);
        }
    }
}

// Pulls the rotations toward endPose with a weight that rises to 1 at the last frame; positions
// are not changed. With n = 24 and blendStart = 0.5, h is 12, so frame 13 gets 1/11 of the end
// pose and frame 23 all of it. A start at or beyond the last frame does nothing.
void blendTowardEnd(std::vector<float>& frames, size_t n, float blendStart, const float* endPose) {
    const auto h = int64_t(std::round(blendStart * float(n)));
    if (h >= int64_t(n) - 1) return;
    for (size_t i = size_t(h) + 1; i < n; ++i) {
        const float o = float(int64_t(i) - h) / float(int64_t(n) - 1 - h);
        const float t = 1.0f - o;
        for (size_t j = 0; j < kJoints; ++j) {
            float* r = &frames[i * kPoseFloats + kPositionFloats + 4 * j];
            const Quat q = quatAt(r);
            Quat e = quatAt(endPose + kPositionFloats + 4 * j);
            if (dot(q, e) < 0.0f) e = {-e.w, -e.x, -e.y, -e.z};
            storeQuat(safeNormalize({t * q.w + o * e.w, t * q.x + o * e.x, t * q.y + o * e.y, t * q.z + o * e.z}), r);
        }
    }
}

}  // namespace

AnimationResult AnimationInference::generateInbetweenNormalized(std::span<const float> start, std::span<const float> end,
                                                                InbetweenFrameCount count, bool collectTiming) {
    InferenceState& s = *state_;
    AnimationResult result;
    if (!s.loaded.load(std::memory_order_acquire)) return result;
    s.abort.store(false, std::memory_order_release);
    const auto began = std::chrono::steady_clock::now();
    if (collectTiming) result.timing.rolloutCount = 1;
    const size_t startFrames = start.size() / kPoseFloats, endFrames = end.size() / kPoseFloats;
    if (startFrames < 1 || endFrames < 1) return result;
    // Only the last five start frames at most are used. The new spans also cut off any floats
    // after the last whole frame.
    const size_t kept = std::min<size_t>(startFrames, 5);
    start = start.subspan((startFrames - kept) * kPoseFloats, kept * kPoseFloats);
    end = end.first(endFrames * kPoseFloats);
    const bool shortRun = count == InbetweenFrameCount::Frames24;
    std::vector<float> frames;
    // The frame counts are tested first because modelInbetween relies on them. The model path
    // yields 24 or 60 frames; the blend yields 26 or 62, as it includes both boundary poses.
    if (!(kept >= 4 && endFrames >= 4 && modelInbetween(s, start, end, shortRun ? 2 : 5, frames)))
        frames = straightBlend(start, end, shortRun ? 26 : 62);
    result.frames = std::move(frames);
    result.frameCount = int32_t(result.frames.size() / kPoseFloats);
    if (collectTiming) finishTimings(result.timing, began);
    return result;
}

AnimationResult AnimationInference::generateInbetween(std::span<const float> start, std::span<const float> end,
                                                      InbetweenFrameCount count, bool collectTiming, bool normalizeStart,
                                                      bool normalizeEnd, int32_t smoothingWindow, float blendStart,
                                                      uint64_t smoothingJointMask) {
    InferenceState& s = *state_;
    if (!s.loaded.load(std::memory_order_acquire)) return {};
    const auto began = std::chrono::steady_clock::now();
    // Kept because end may be redirected to the normalised copy, while the final blend aims at the
    // caller's own pose.
    const std::span<const float> callerEnd = end;
    // These must outlive the calls below, since start and end may become views into them.
    std::vector<float> startFrames, endFrames;
    // A failed normalisation leaves the span on the caller's frames and the work goes on. The
    // start keeps its tail, the end gets four poses from the head, so even a single end frame then
    // meets the model path's minimum of four.
    if (normalizeStart && s.normalizeKeyframeWindow(start, start.size() / kPoseFloats, startFrames, false, 4)) start = startFrames;
    if (normalizeEnd && s.normalizeKeyframeWindow(end, end.size() / kPoseFloats, endFrames, true, 4)) end = endFrames;
    AnimationResult result = generateInbetweenNormalized(start, end, count, collectTiming);
    const size_t n = size_t(result.frameCount);
    if (n >= 1 && smoothingWindow >= 2 && n >= size_t(smoothingWindow))
        smoothJoints(result.frames, n, smoothingWindow, smoothingJointMask);
    // A negative blendStart turns the blend off. The target is the caller's second end frame, so
    // two whole frames are needed. Running after the smoothing lets the last frame keep the
    // target's rotations.
    if (blendStart >= 0.0f && callerEnd.size() >= 2 * kPoseFloats && n != 1 && n > 0)
        blendTowardEnd(result.frames, n, blendStart, callerEnd.data() + kPoseFloats);
    // Replaces the inner total, which leaves out normalisation, smoothing and the end blend.
    if (collectTiming) result.timing.totalMs = millisecondsSince(began);
    return result;
}

}  // namespace lum::pipeline
