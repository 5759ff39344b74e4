// Bakes streamed body motion into the playback queues: at most 30 frames per evaluation,
// spliced onto what is baked along a spring, corrected with the RBF mapping, and re-derived
// with a blend when the RBF settings change.
#include "RBF.h"
#include "Spring.h"
#include "jobkernels/StreamedFrames.h"

namespace jobkernels::detail {
namespace {

// Helpers reach the engine through these slots, so one that uses a further engine function needs
// its entry added here.
constexpr EngineFunction kBindings[] = {
    EngineFunction::BurstAbort,    EngineFunction::QuaternionInverse,       EngineFunction::MallocTracked,
    EngineFunction::QuaternionToAxisAngleRad, EngineFunction::QuaternionAngleAxis, EngineFunction::FreeTracked,
    EngineFunction::GetOrCreateSharedMemory,
};

// Bounds the work and the temporary buffers of one evaluation; frames beyond it stay in the
// incoming lists for the next one.
constexpr int32_t kBatchFrames = 30;

// Views over one job's data for a single evaluation. Members initialise in declaration order, so
// job and n must stay ahead of what is built from them. Constructing it already checks the five
// lists and the start time, and aborts if one is malformed.
struct Baker {
    StreamedFramesJob& job;
    int32_t n = std::max(job.bonesCount, 0);
    // Floats in one rotation frame: 20 bones give 80. It is 0 without bones, which the divisions
    // by r below have to guard against.
    int64_t r = 4 * int64_t(n);
    List<float> incomingPositions{job.incomingPositions, "incomingPositions"};
    List<float> incomingRotations{job.incomingRotations, "incomingRotations"};
    List<float> bakedPositions{job.bakedPositions, "bakedPositions"};
    List<float> bakedRotations{job.bakedRotations, "bakedRotations"};
    List<float> correctedRotations{job.correctedRotations, "correctedRotations"};
    float& startTime = cell(job.startTime, "startTime");

    int64_t playingFrame(float t) const {
        // Index into the baked queue, whose frame 0 plays at startTime. With startTime 2.0 and an
        // interval of 0.5, time 3.2 gives 2.4 and so frame 2. A time before the start gives 0.
        return truncClamped(std::max(t - startTime, 0.0f) / job.frameInterval, 0, std::numeric_limits<int32_t>::max());
    }

    // One flag picks the whole set, so old and new settings are not mixed. The result points into
    // the job's lists without copying them, so use it before they are resized.
    RBFSettings settings(bool previous) const {
        const NativeList<float>& weights = previous ? job.previousWeights : job.weights;
        const NativeList<float>& points = previous ? job.previousControlPoints : job.controlPoints;
        const NativeList<int32_t>& bones = previous ? job.previousPointBones : job.pointBones;
        const List<float> w(weights, previous ? "previousWeights" : "weights");
        const List<float> c(points, previous ? "previousControlPoints" : "controlPoints");
        const List<int32_t> b(bones, previous ? "previousPointBones" : "pointBones");
        return {cell(previous ? job.previousPointsDimension : job.pointsDimension, "pointsDimension"),
                cell(previous ? job.previousRbfOptions : job.rbfOptions, "rbfOptions"),
                w.data(),
                w.length(),
                c.data(),
                c.length(),
                b.data(),
                b.length(),
                cell(previous ? job.previousPointType : job.pointType, "pointType")};
    }

    void correct(float* frames, int64_t length, int64_t frame, const RBFSettings& s) const {
        if (r > 0) applyRBF(frames, length, frame, int32_t(r), s);
    }

    // The RBF-change spring applied to one frame.
    void blend(float* frame) const {
        const float y = springDamping(job.rotationHalflife);
        doRotationFrameTransition(job.frameInterval, y, y * job.frameInterval, springDecay(y * job.frameInterval), n,
                                  frame, job.rbfRotationOffsets.data, job.rbfRotationVelocityOffsets.data);
    }

    // Returns false when the evaluation must stop (the request waits for a second frame).
    bool splice(float now) {
        // Six floats are two position frames, the least that gives a velocity. The request is
        // cleared only after this test, so it stays pending for the next evaluation.
        if (incomingPositions.length() < 6) return false;
        cell(job.transitionRequested, "transitionRequested") = false;
        const int64_t d = playingFrame(now);
        int32_t& spliceFrame = cell(job.spliceFrame, "spliceFrame");
        int64_t s = d;
        if (spliceFrame >= 0) {
            // frameOffset brings the requested frame into the baked queue's own numbering. A
            // negative spliceFrame skips this and splices at the playing frame.
            const int64_t c = int64_t(spliceFrame) - cell(job.frameOffset, "frameOffset");
            int64_t b = c;
            if (d > c) {
                // Playback has already passed the requested frame, so the incoming frames that
                // should have been shown by now are dropped, but two are kept for the splice. With
                // c = 10, d = 13 and 8 incoming frames, 3 go; with 4 incoming, only 2 do.
                const int64_t k = std::min<int64_t>(d - c, incomingPositions.length() / 3 - 2);
                if (k >= 1) {
                    incomingPositions.removeFront(3 * k);
                    incomingRotations.removeFront(r * k);
                }
                b = d;
            }
            // Pulls a splice point beyond the queue back to its last frame pair, unless playback
            // is further on. With 12 baked frames, b = 20 and d = 5, s becomes 10.
            s = std::min(b, std::max<int64_t>(d, bakedPositions.length() / 3 - 2));
        }
        // A requested frame applies to one splice only.
        spliceFrame = -1;

        const bool inputsHoldPair = incomingPositions.length() >= 6 && incomingRotations.length() >= 2 * r;
        const bool bakedHoldPair = s >= 0 && bakedPositions.length() >= 3 * (s + 2) &&
                                   bakedRotations.length() >= saturatingProduct(r, s + 2);
        // Without a full pair on both sides there is nothing to join, so the queues restart. Frame
        // 0 will then be the next frame baked, hence the new start time; a start still in the
        // future is kept. Returning true lets baking go on in this evaluation.
        if (!inputsHoldPair || !bakedHoldPair) {
            bakedPositions.clear();
            bakedRotations.clear();
            correctedRotations.clear();
            startTime = std::max(now, startTime);
            return true;
        }
        const float* o = bakedPositions.range(3 * s, 6);
        const float* p = incomingPositions.range(0, 6);
        const Vector3 o1{o[0], o[1], o[2]}, o2{o[3], o[4], o[5]}, n1{p[0], p[1], p[2]}, n2{p[3], p[4], p[5]};
        cell(job.positionOffset, "positionOffset") = o2 - n2;
        // Velocity is the difference between the two frames over the interval, old minus new, so
        // the spring starts with the old motion's speed.
        cell(job.positionVelocityOffset, "positionVelocityOffset") =
            (o2 - o1) * (1.0f / job.frameInterval) - (n2 - n1) * (1.0f / job.frameInterval);
        const float* old = bakedRotations.range(r * s, 2 * r);
        const float* fresh = incomingRotations.range(0, 2 * r);
        calculateRotationsOffsets(old, old + r, fresh, fresh + r, n, job.frameInterval, job.rotationOffsets.data,
                                  job.rotationVelocityOffsets.data);
        // The old frames s and s + 1 stay and all later ones go. The first two incoming frames
        // match that pair and are removed below, so the next baked frame lands at s + 2.
        bakedPositions.keepFirst(3 * (s + 2));
        bakedRotations.keepFirst(r * (s + 2));
        correctedRotations.keepFirst(r * (s + 2));
        incomingPositions.removeFront(6);
        incomingRotations.removeFront(2 * r);
        return true;
    }

    void bakeBatch(bool rbfChanged) {
        const int64_t p = std::min<int64_t>(3 * kBatchFrames, incomingPositions.length());
        const int64_t q = std::min<int64_t>(kBatchFrames * r, incomingRotations.length());
        const int32_t frames = int32_t(std::min<int64_t>(incomingPositions.length() / 3, kBatchFrames));
        // Each position frame needs its rotations. This is tested before the buffers are allocated
        // and before any queue changes.
        if (q < frames * r) outOfRange("incomingRotations");
        // The minimum of one float avoids a request for zero bytes, which the rotation buffer
        // would otherwise make when there are no bones.
        auto* positions = static_cast<float*>(
            allocateTracked(std::max<int64_t>(p, 1) * int64_t(sizeof(float)), int32_t(alignof(float)), kTempAllocatorLabel));
        auto* rotations = static_cast<float*>(
            allocateTracked(std::max<int64_t>(q, 1) * int64_t(sizeof(float)), int32_t(alignof(float)), kTempAllocatorLabel));
        std::memcpy(positions, incomingPositions.data(), size_t(p) * sizeof(float));
        if (q > 0) std::memcpy(rotations, incomingRotations.data(), size_t(q) * sizeof(float));

        const TransitionOffsets offsets{cell(job.positionOffset, "positionOffset"), job.rotationOffsets.data,
                                        cell(job.positionVelocityOffset, "positionVelocityOffset"),
                                        job.rotationVelocityOffsets.data};
        calculateTransition(job.positionHalflife, job.rotationHalflife, job.frameInterval, n, positions, rotations, frames,
                            offsets);
        bakedPositions.append(positions, p);
        // Must happen before the correction below, which changes this buffer in place.
        // bakedRotations keeps the uncorrected frames so that rbfChange can derive them again
        // under other settings.
        bakedRotations.append(rotations, q);
        incomingPositions.removeFront(p);
        incomingRotations.removeFront(q);

        const int64_t rotationFrames = r > 0 ? q / r : 0;
        // While a change is pending, the batch still gets the previous settings, so the corrected
        // queue is consistent up to the switch. rbfChange then measures its blend from those
        // frames.
        const bool usePrevious = rbfChanged && cell(job.usePreviousRbf, "usePreviousRbf");
        const bool useCurrent = !rbfChanged && cell(job.useRbf, "useRbf");
        if (usePrevious || useCurrent) {
            const RBFSettings s = settings(usePrevious);
            for (int64_t f = 0; f < rotationFrames; ++f) correct(rotations, q, f, s);
        }
        // Runs even when no RBF is applied, so what is left of an earlier change keeps decaying
        // across batches.
        for (int64_t f = 0; f < rotationFrames; ++f) blend(rotations + f * r);
        correctedRotations.append(rotations, q);
        freeTracked(rotations, kTempAllocatorLabel);
        freeTracked(positions, kTempAllocatorLabel);
    }

    void rbfChange() {
        cell(job.rbfChanged, "rbfChanged") = false;
        const int64_t j = playingFrame(cell(job.playTime, "playTime"));
        const int64_t k = saturatingProduct(j + 2, r);
        // Frames j and j + 1 must exist to measure a pose and its velocity. Otherwise the blend
        // starts again from a zero offset. This also keeps r = 0 away from the division below.
        if (correctedRotations.length() < k || r == 0) {
            for (int32_t i = 0; i < n; ++i) {
                job.rbfRotationOffsets.data[i] = kIdentity;
                job.rbfRotationVelocityOffsets.data[i] = {0, 0, 0};
            }
            return;
        }
        auto* frames = static_cast<float*>(
            allocateTracked(2 * r * int64_t(sizeof(float)), int32_t(alignof(float)), kTempAllocatorLabel));
        // Works on a copy of the uncorrected playing pair, so bakedRotations stays as it is. When
        // the RBF is now off, the pair is used uncorrected.
        std::memcpy(frames, bakedRotations.range(j * r, 2 * r), size_t(2 * r) * sizeof(float));
        const bool useCurrent = cell(job.useRbf, "useRbf");
        const RBFSettings current = useCurrent ? settings(false) : RBFSettings{};
        if (useCurrent) {
            correct(frames, r, 0, current);
            correct(frames + r, r, 0, current);
        }
        const float* shown = correctedRotations.range(j * r, 2 * r);
        // The frames as shown so far are the old motion and the newly derived ones the new, so the
        // offsets carry the visible pose over to the new settings.
        calculateRotationsOffsets(shown, shown + r, frames, frames + r, n, job.frameInterval, job.rbfRotationOffsets.data,
                                  job.rbfRotationVelocityOffsets.data);
        // Frames up to j + 1 stay as shown, and the rest are replaced with uncorrected ones and
        // derived again. With j = 4 and r = 80, k is 480 and the work starts at frame 6.
        correctedRotations.keepFirst(k);
        if (bakedRotations.length() > k) correctedRotations.append(bakedRotations.data() + k, bakedRotations.length() - k);
        const int64_t total = correctedRotations.length() / r;
        for (int64_t f = j + 2; f < total; ++f) {
            // Correction comes before the blend because the offsets were measured between
            // corrected frames.
            if (useCurrent) correct(correctedRotations.data(), correctedRotations.length(), f, current);
            blend(correctedRotations.data() + f * r);
        }
    }
};

void processAnimation(void* record, Stream&) {
    auto& job = *static_cast<StreamedFramesJob*>(record);
    const float now = cell(job.playTime, "playTime");
    if (now < 0.0f) return;
    Baker baker{job};
    // Read once up front, because bakeBatch needs the value before rbfChange clears the cell.
    const bool rbfChanged = cell(job.rbfChanged, "rbfChanged");
    if (baker.incomingPositions.empty() && !rbfChanged) return;
    job.positionFrameLength = 3;
    job.rotationFrameLength = int32_t(baker.r);
    // Later loops index these four arrays through raw data pointers, so their lengths are checked
    // here, before any list changes.
    requireLength(job.rotationOffsets, baker.n, "rotationOffsets");
    requireLength(job.rbfRotationOffsets, baker.n, "rbfRotationOffsets");
    requireLength(job.rotationVelocityOffsets, baker.n, "rotationVelocityOffsets");
    requireLength(job.rbfRotationVelocityOffsets, baker.n, "rbfRotationVelocityOffsets");

    // The order matters: the splice settles where new frames go, the bake fills both rotation
    // queues, and the RBF change then covers the fresh frames too. A splice that has to wait
    // returns before rbfChange, leaving that flag set for a later evaluation.
    if (cell(job.transitionRequested, "transitionRequested") && !baker.splice(now)) return;
    if (!baker.incomingPositions.empty()) baker.bakeBatch(rbfChanged);
    if (rbfChanged) baker.rbfChange();
}

constexpr Bindings kJob{kBindings, int(std::size(kBindings))};

} // namespace
} // namespace jobkernels::detail

// statics is true because this kernel allocates: its lists can grow and it takes temporary
// buffers.
JOBKERNELS_ANIMATION_ENTRY(e5ba04bcf9fa07a18cc67f8e4cf3c27e, jobkernels::detail::kJob,
                           jobkernels::detail::processAnimation, true)
