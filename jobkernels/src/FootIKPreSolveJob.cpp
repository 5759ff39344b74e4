// Moves each leg of each baked source frame so that the ball of the foot reaches the height
// given for that frame; frames are spread over the job system's workers.
#include "FootIKSolve.h"
#include "jobkernels/FootIK.h"

namespace jobkernels::detail {
namespace {

constexpr EngineFunction kBindings[] = {EngineFunction::BurstAbort, EngineFunction::GetWorkStealingRange,
                                        EngineFunction::MatrixTRS, EngineFunction::MatrixGetRotation};

Quaternion load(const float* p) { return {p[0], p[1], p[2], p[3]}; }
void store(float* p, Quaternion q) { p[0] = q.x, p[1] = q.y, p[2] = q.z, p[3] = q.w; }

// Writes only to the rotations of frame f, which is what lets different workers solve different
// frames at the same time.
void solveFrame(void* record, int32_t f) {
    auto& job = *static_cast<FootIKPreSolveJob*>(record);
    const int32_t legs = job.legs.length;
    requireLength(job.legs, legs, "legs");
    const int64_t rotationBase = int64_t(f) * job.rotationStride;
    const auto bone = [&](int32_t b) -> float* {
        // With a positive stride a bone must fit inside its own frame: a stride of 80 accepts
        // bones 0 to 19. A larger index would reach into the next frame, which another worker may
        // be writing.
        if (b < 0 || (job.rotationStride > 0 && 4 * int64_t(b) + 4 > job.rotationStride)) outOfRange("rotations");
        requireLength(job.rotations, rotationBase + 4 * int64_t(b) + 4, "rotations");
        if (rotationBase < 0) outOfRange("rotations");
        return job.rotations.data + rotationBase + 4 * int64_t(b);
    };
    const int64_t positionBase = int64_t(f) * job.positionStride;
    if (positionBase < 0) outOfRange("positions");
    requireLength(job.positions, positionBase + 3, "positions");
    const float* rp = job.positions.data + positionBase;
    const Vector3 root = job.sourcePlacementPosition + rotate(job.sourcePlacementRotation, changeBasisX(Vector3{rp[0], rp[1], rp[2]}));
    // Bone 0 is the parent of every thigh, so its world rotation starts each leg's chain.
    const Quaternion w = job.sourcePlacementRotation * changeBasisX(load(bone(0)));

    for (int32_t l = 0; l < legs; ++l) {
        const FootIKPreSolveLeg& leg = job.legs.data[l];
        float* thighFloats = bone(leg.thighIndex);
        float* calfFloats = bone(leg.calfIndex);
        float* footFloats = bone(leg.footIndex);
        const Quaternion t = w * changeBasisX(load(thighFloats));
        const Quaternion c = t * changeBasisX(load(calfFloats));
        const Quaternion ft = c * changeBasisX(load(footFloats));
        const Vector3 hip = root + rotate(w, leg.hipOffset);
        const Vector3 knee = hip + rotate(t, leg.kneeOffset);
        const Vector3 ankle = knee + rotate(c, leg.ankleOffset);
        const Vector3 ball = ankle + rotate(ft, leg.ballOffset);
        const float height = at(job.ballHeights, int64_t(f) * legs + l, "ballHeights");
        // Undoes the scale and offset of the given height, so heightScale must not be zero. Height
        // 0.22, offset 0.1, scale 1.2 and base 0.02 give 0.02 + 0.12 / 1.2 = 0.12.
        const float b = leg.baseHeight + (height - leg.heightOffset) / leg.heightScale;
        Quaternion calfDelta, thighDelta;
        // The foot keeps its world rotation, so raising the ankle by the ball's height error
        // raises the ball by the same amount. A leg that cannot be solved keeps its stored
        // rotations.
        if (!solveTwoBone(hip, knee, ankle, ankle + Vector3{0, b - ball.y, 0}, rotate(t, leg.kneeAxis), 1, 1, calfDelta,
                          thighDelta))
            continue;
        const Quaternion t2 = thighDelta * t;
        // The calf takes its own bend first and then the thigh's turn, as its parent carries it.
        const Quaternion c2 = thighDelta * calfDelta * c;
        // Rotations are stored relative to the parent, so each is divided by the parent's new
        // world rotation. The foot uses its old world rotation, which cancels the leg's turn and
        // keeps its orientation.
        store(thighFloats, changeBasisX(inverseQuaternion(w) * t2));
        store(calfFloats, changeBasisX(inverseQuaternion(t2) * c2));
        store(footFloats, changeBasisX(inverseQuaternion(c2) * ft));
    }
}

constexpr Bindings kJob{kBindings, int(std::size(kBindings))};

} // namespace
} // namespace jobkernels::detail

JOBKERNELS_PARALLEL_ENTRY(6e6ebf720dc2bd86fefec87d30505229, jobkernels::detail::kJob, jobkernels::detail::solveFrame)
