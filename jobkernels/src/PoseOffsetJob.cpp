// Offsets a root bone, carries a follower along and turns parent and child pairs with compensation.
#include "Runtime.h"
#include "jobkernels/Poses.h"

namespace jobkernels::detail {
namespace {

// The follower and the root need the world position functions as well as the local ones, so both
// sets are bound.
constexpr EngineFunction kPoseOffsetBindings[] = {
    EngineFunction::BurstAbort,           EngineFunction::TransformResolve,
    EngineFunction::TransformSetLocalPosition, EngineFunction::TransformSetLocalRotation,
    EngineFunction::TransformGetLocalRotation, EngineFunction::TransformGetLocalPosition,
    EngineFunction::TransformGetPosition, EngineFunction::TransformSetPosition,
};

void poseOffset(void* record, Stream& stream) {
    auto& job = *static_cast<PoseOffsetJob*>(record);
    // Read before the root is written; taken later, p1 - p0 would be zero and the follower would
    // stay behind.
    const Vector3 p0 = stream.position(job.root);
    stream.setLocalPosition(job.root, stream.localPosition(job.root) + cell(job.offset, "offset"));
    if (job.moveFollower) {
        const Vector3 p1 = stream.position(job.root);
        stream.setPosition(job.follower, stream.position(job.follower) + (p1 - p0));
    }
    const int32_t pairs = std::max(job.rotationPairs.length, 0);
    requireLength(job.rotationPairs, pairs, "rotationPairs");
    for (int32_t i = 0; i < pairs; ++i) {
        const RotationOffsetPair& pair = job.rotationPairs.data[i];
        if (!pair.enabled) continue;
        // The parent is turned first, and the child's local rotation then takes the inverse of the
        // same offset on its left. With a parentOffset of 30 degrees about X, a direct child is
        // turned back by 30 degrees about X before its own childOffset applies.
        stream.setLocalRotation(pair.parent, stream.localRotation(pair.parent) * pair.parentOffset);
        stream.setLocalRotation(pair.child,
                                inverseQuaternion(pair.parentOffset) * stream.localRotation(pair.child) * pair.childOffset);
    }
}

constexpr Bindings kPoseOffset{kPoseOffsetBindings, int(std::size(kPoseOffsetBindings))};

} // namespace
} // namespace jobkernels::detail

JOBKERNELS_ANIMATION_ENTRY(972dc25bb3b1fce96beeef9789757462, jobkernels::detail::kPoseOffset, jobkernels::detail::poseOffset, false)
