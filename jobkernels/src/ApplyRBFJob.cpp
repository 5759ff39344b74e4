// Corrects every frame of a rotation buffer with the RBF mapping.
#include "RBF.h"

namespace jobkernels::detail {
namespace {

// Runs one RBF mapping over a flat float buffer, frame by frame and in place. The settings are
// gathered once from the job's arrays as pointers and lengths, without copying, and shared by all
// frames.
constexpr EngineFunction kBindings[] = {EngineFunction::BurstAbort, EngineFunction::QuaternionInverse,
                                        EngineFunction::MallocTracked, EngineFunction::FreeTracked};

void execute(void* record) {
    auto& job = *static_cast<ApplyRBFJob*>(record);
    // An empty buffer ends the job before the frame length is checked, so an unset length does no
    // harm there. Otherwise it must be positive, because it is the divisor below.
    if (job.rotations.length <= 0) return;
    if (job.rotationFrameLength <= 0) outOfRange("rotationFrameLength");
    requireLength(job.rotations, job.rotations.length, "rotations");
    const RBFSettings settings{job.pointsDimension,      job.rbfOptions,           job.weights.data,
                               job.weights.length,       job.controlPoints.data,   job.controlPoints.length,
                               job.pointBones.data,      job.pointBones.length,    job.pointType};
    // The division drops a partial frame: 250 floats at 100 per frame give 2 frames, and none
    // starts in the last 50.
    const int64_t frames = job.rotations.length / job.rotationFrameLength;
    for (int64_t f = 0; f < frames; ++f)
        applyRBF(job.rotations.data, job.rotations.length, f, job.rotationFrameLength, settings);
}

constexpr Bindings kJob{kBindings, int(std::size(kBindings))};

} // namespace
} // namespace jobkernels::detail

JOBKERNELS_PLAIN_ENTRY(349b45cefbeb41b23c1c32244e427117, jobkernels::detail::kJob, jobkernels::detail::execute)
