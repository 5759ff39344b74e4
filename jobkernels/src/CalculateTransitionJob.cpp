// Bakes the join offsets into the new frames, decaying them one spring step per frame.
#include "Spring.h"
#include "jobkernels/Transitions.h"

namespace jobkernels::detail {
namespace {

constexpr EngineFunction kBindings[] = {EngineFunction::BurstAbort, EngineFunction::MallocTracked,
                                        EngineFunction::QuaternionToAxisAngleRad, EngineFunction::QuaternionAngleAxis};

void execute(void* record) {
    auto& job = *static_cast<CalculateTransitionJob*>(record);
    const List<float> positions(job.positions, "positions");
    const List<float> rotations(job.rotations, "rotations");
    // The count is cut to the whole position triples present and written back to the record, so 10
    // floats allow at most 3 frames. Zero or less ends the job before the offset arrays are
    // checked.
    job.frameCount = std::min(job.frameCount, positions.length() / 3);
    if (job.frameCount <= 0) return;
    // A negative bone count becomes 0, so the length checks below then ask for no elements.
    const int32_t n = std::max(job.bonesCount, 0);
    requireLength(job.rotationOffsets, n, "rotationOffsets");
    requireLength(job.rotationVelocityOffsets, n, "rotationVelocityOffsets");
    // One frame takes four floats per bone, so 20 bones over 30 frames need 2400 floats. The
    // product is formed in 64 bits so that large counts cannot wrap before the range is checked.
    float* frames = rotations.range(0, 4 * int64_t(n) * job.frameCount);
    const TransitionOffsets offsets{cell(job.positionOffset, "positionOffset"), job.rotationOffsets.data,
                                    cell(job.positionVelocityOffset, "positionVelocityOffset"),
                                    job.rotationVelocityOffsets.data};
    calculateTransition(job.positionHalflife, job.rotationHalflife, job.dt, n, positions.data(), frames, job.frameCount,
                        offsets);
}

constexpr Bindings kJob{kBindings, int(std::size(kBindings))};

} // namespace
} // namespace jobkernels::detail

JOBKERNELS_PLAIN_ENTRY(cd266392b69149f2097099049e195271, jobkernels::detail::kJob, jobkernels::detail::execute)
