// Moves one or two bones by a world-space offset.
#include "Runtime.h"
#include "jobkernels/Poses.h"

namespace jobkernels::detail {
namespace {

constexpr EngineFunction kWorldOffsetBindings[] = {EngineFunction::BurstAbort, EngineFunction::TransformResolve,
                                                   EngineFunction::TransformGetPosition, EngineFunction::TransformSetPosition};

void worldOffset(void* record, Stream& stream) {
    auto& job = *static_cast<WorldOffsetJob*>(record);
    const Vector3 offset = cell(job.offset, "offset");
    stream.setPosition(job.bone, stream.position(job.bone) + offset);
    if (job.moveSecondBone) stream.setPosition(job.secondBone, stream.position(job.secondBone) + offset);
}

constexpr Bindings kWorldOffset{kWorldOffsetBindings, int(std::size(kWorldOffsetBindings))};

} // namespace
} // namespace jobkernels::detail

JOBKERNELS_ANIMATION_ENTRY(fd085e0d75e4388e5e0e33f8e2c683d6, jobkernels::detail::kWorldOffset, jobkernels::detail::worldOffset, false)
