// Measures how a new baked sequence differs from the old one at the join: hips position,
// bone rotations and their velocities.
#include "Spring.h"
#include "jobkernels/Transitions.h"

namespace jobkernels::detail {
namespace {

constexpr EngineFunction kBindings[] = {EngineFunction::BurstAbort, EngineFunction::QuaternionInverse,
                                        EngineFunction::MallocTracked, EngineFunction::QuaternionToAxisAngleRad};

void execute(void* record) {
    auto& job = *static_cast<CalculateTransitionOffsetsJob*>(record);
    const int32_t n = std::max(job.bonesCount, 0);
    const List<float> oldPositions(job.oldPositions, "oldPositions");
    const List<float> oldRotations(job.oldRotations, "oldRotations");
    // Two frames of three floats each: the first triple lies one dt before the second, and the
    // second is the one compared at the join.
    const float* o = oldPositions.range(0, 6);
    requireLength(job.newPositions, 6, "newPositions");
    const float* p = job.newPositions.data;
    const Vector3 o1{o[0], o[1], o[2]}, o2{o[3], o[4], o[5]}, n1{p[0], p[1], p[2]}, n2{p[3], p[4], p[5]};
    // Offsets are old minus new, so adding one to the new sequence gives back the old pose. An old
    // height of 1.0 against a new 0.9 stores +0.1.
    cell(job.positionOffset, "positionOffset") = o2 - n2;
    // Velocities are differences across the two frames, which needs a non-zero dt. With dt 0.02,
    // an old step of 0.02 and a new step of 0.01 give 1.0 - 0.5 = 0.5.
    cell(job.positionVelocityOffset, "positionVelocityOffset") = (o2 - o1) * (1.0f / job.dt) - (n2 - n1) * (1.0f / job.dt);

    const int64_t frame = 4 * int64_t(n);
    // Both rotation buffers hold two whole frames back to back, so adding `frame` to the start of
    // either gives its second frame.
    const float* old = oldRotations.range(0, 2 * frame);
    requireLength(job.newRotations, 2 * frame, "newRotations");
    requireLength(job.rotationOffsets, n, "rotationOffsets");
    requireLength(job.rotationVelocityOffsets, n, "rotationVelocityOffsets");
    calculateRotationsOffsets(old, old + frame, job.newRotations.data, job.newRotations.data + frame, n, job.dt,
                              job.rotationOffsets.data, job.rotationVelocityOffsets.data);
}

constexpr Bindings kJob{kBindings, int(std::size(kBindings))};

} // namespace
} // namespace jobkernels::detail

JOBKERNELS_PLAIN_ENTRY(cc96d3e714e55b28e238ced4088bc92d, jobkernels::detail::kJob, jobkernels::detail::execute)
