// The five small jobs that move pose data between the stream and the renderer's arrays or
// shift bones by supplied offsets.
#include "Runtime.h"
#include "jobkernels/Poses.h"

namespace jobkernels::detail {
namespace {

// --- PoseCaptureJob ---------------------------------------------------------------------

constexpr EngineFunction kCaptureBindings[] = {
    EngineFunction::BurstAbort,       EngineFunction::TransformResolve,          EngineFunction::PropertyResolve,
    EngineFunction::PropertyGetFloat, EngineFunction::TransformGetLocalRotation, EngineFunction::TransformGetLocalPosition,
};

void capture(void* record, Stream& stream) {
    auto& job = *static_cast<PoseCaptureJob*>(record);
    if (job.captureProperties) {
        const int32_t p = std::max(job.propertyIndices.length, 0);
        // One length check covers the plain writes to propertyValues in the loop. A negative index
        // count has been raised to 0, so it copies nothing.
        requireLength(job.propertyValues, p, "propertyValues");
        for (int32_t i = 0; i < p; ++i)
            job.propertyValues.data[i] =
                stream.getFloat(at(job.propertyHandles, at(job.propertyIndices, i, "propertyIndices"), "propertyHandles"));
    }
    if (job.captureExtraBones) {
        requireLength(job.extraRotations, 2, "extraRotations");
        job.extraRotations.data[0] = stream.localRotation(job.extraBoneA);
        job.extraRotations.data[1] = stream.localRotation(job.extraBoneB);
    }
    // Without bones the block is skipped, and rotations and rootPosition keep what they held
    // before the run.
    if (job.bones.data != nullptr && job.bones.length > 0) {
        requireLength(job.rotations, job.bones.length, "rotations");
        cell(job.rootPosition, "rootPosition") = stream.localPosition(job.bones.data[0]);
        for (int32_t i = 0; i < job.bones.length; ++i) job.rotations.data[i] = stream.localRotation(job.bones.data[i]);
    }
}

// --- PoseApplyJob -----------------------------------------------------------------------

constexpr EngineFunction kApplyBindings[] = {
    EngineFunction::BurstAbort, EngineFunction::TransformResolve, EngineFunction::TransformSetLocalPosition,
    EngineFunction::TransformSetLocalRotation, EngineFunction::TransformSetLocalScale,
};

// Copies one record of ten floats per enabled bone into the stream. Disabled bones and bones with
// an unusable handle are skipped quietly, whereas the Stream setters would abort the job on such a
// handle, so the handle tests are made here first.
void apply(void* record, Stream& stream) {
    auto& job = *static_cast<PoseApplyJob*>(record);
    // An invalid stream ends the job without an error; the first setter would otherwise fail on
    // it.
    if (!streamValid(stream.raw())) return;
    const int32_t h = std::max(job.bones.length, 0);
    requireLength(job.bones, h, "bones");
    requireLength(job.enabled, h, "enabled");
    // Widening to 64 bits before multiplying keeps the product from overflowing for large bone
    // counts.
    requireLength(job.transforms, 10 * int64_t(h), "transforms");
    for (int32_t i = 0; i < h; ++i) {
        if (!job.enabled.data[i]) continue;
        // This has to be a reference: the resolved handle is stored back into job.bones, so a
        // later run can skip the resolve while the stream's binding version stays the same.
        TransformStreamHandle& handle = job.bones.data[i];
        if (handle.bindingVersion == 0 || handle.handleIndex == -1) continue;
        if (handle.bindingVersion != stream.raw().bindingVersion || handle.skeletonIndex == -1) {
            // Resolving works on a copy, so a handle that ends in the abort below leaves its array
            // entry as it was.
            TransformStreamHandle resolved = handle;
            slot<TransformResolveFn>(EngineFunction::TransformResolve)(&resolved, &stream.raw());
            if (resolved.handleIndex != -1 && resolved.skeletonIndex == -1)
                fail(kInvalidOperation, "The TransformStreamHandle cannot be resolved.");
            handle = resolved;
            if (handle.skeletonIndex == -1) continue;
        }
        // Record i starts at float 10 * i and holds position (0 to 2), rotation as x, y, z, w (3
        // to 6) and scale (7 to 9). Bone 2 therefore reads floats 20 to 29.
        const float* t = job.transforms.data + 10 * int64_t(i);
        stream.setLocalPosition(handle, {t[0], t[1], t[2]});
        stream.setLocalRotation(handle, {t[3], t[4], t[5], t[6]});
        stream.setLocalScale(handle, {t[7], t[8], t[9]});
    }
}

// --- LocalPositionWriteJob --------------------------------------------------------------

constexpr EngineFunction kLocalPositionBindings[] = {EngineFunction::BurstAbort, EngineFunction::TransformResolve,
                                                     EngineFunction::TransformSetLocalPosition};

void writeLocalPosition(void* record, Stream& stream) {
    auto& job = *static_cast<LocalPositionWriteJob*>(record);
    // Picks the odd slot at or just below index, with 0 as the floor: 5 gives 5, 4 gives 3, and 0
    // gives -1, which becomes 0. The subtraction is done in 64 bits so that the lowest int32 value
    // cannot wrap around.
    const int64_t k = std::max<int64_t>(job.index % 2 != 0 ? job.index : int64_t(job.index) - 1, 0);
    stream.setLocalPosition(job.target, {0, at(job.values, k, "values"), 0});
}

// --- WorldOffsetJob ---------------------------------------------------------------------

constexpr EngineFunction kWorldOffsetBindings[] = {EngineFunction::BurstAbort, EngineFunction::TransformResolve,
                                                   EngineFunction::TransformGetPosition, EngineFunction::TransformSetPosition};

void worldOffset(void* record, Stream& stream) {
    auto& job = *static_cast<WorldOffsetJob*>(record);
    const Vector3 offset = cell(job.offset, "offset");
    stream.setPosition(job.bone, stream.position(job.bone) + offset);
    // The second bone is read after the first has been written, so whatever the first move did to
    // it is already part of the position the offset is added to.
    if (job.moveSecondBone) stream.setPosition(job.secondBone, stream.position(job.secondBone) + offset);
}

// --- PoseOffsetJob ----------------------------------------------------------------------

constexpr EngineFunction kPoseOffsetBindings[] = {
    EngineFunction::BurstAbort,           EngineFunction::TransformResolve,
    EngineFunction::TransformSetLocalPosition, EngineFunction::TransformSetLocalRotation,
    EngineFunction::TransformGetLocalRotation, EngineFunction::TransformGetLocalPosition,
    EngineFunction::TransformGetPosition, EngineFunction::TransformSetPosition,
};

void poseOffset(void* record, Stream& stream) {
    auto& job = *static_cast<PoseOffsetJob*>(record);
    // The world position has to be taken before the root moves, since the follower's shift is the
    // difference between the two readings.
    const Vector3 p0 = stream.position(job.root);
    stream.setLocalPosition(job.root, stream.localPosition(job.root) + cell(job.offset, "offset"));
    if (job.moveFollower) {
        const Vector3 p1 = stream.position(job.root);
        // The offset is given in the root's local space, so the follower gets the measured world
        // move instead. Under an unrotated parent with scale 2, a local offset of (0, 0.1, 0)
        // moves the follower by (0, 0.2, 0).
        stream.setPosition(job.follower, stream.position(job.follower) + (p1 - p0));
    }
    const int32_t pairs = std::max(job.rotationPairs.length, 0);
    requireLength(job.rotationPairs, pairs, "rotationPairs");
    for (int32_t i = 0; i < pairs; ++i) {
        const RotationOffsetPair& pair = job.rotationPairs.data[i];
        // The handles of a disabled pair are not touched, so they may be invalid without aborting
        // the job.
        if (!pair.enabled) continue;
        stream.setLocalRotation(pair.parent, stream.localRotation(pair.parent) * pair.parentOffset);
        // For a child directly under the parent, the leading inverse cancels the turn just given
        // to the parent: P * A * inverse(A) * C * B equals P * C * B. The child's world rotation
        // thus changes by childOffset alone.
        stream.setLocalRotation(pair.child,
                                inverseQuaternion(pair.parentOffset) * stream.localRotation(pair.child) * pair.childOffset);
    }
}

// The counts come from the arrays themselves, so adding an engine function to a list above is
// enough to have it bound and checked.
constexpr Bindings kCapture{kCaptureBindings, int(std::size(kCaptureBindings))};
constexpr Bindings kApply{kApplyBindings, int(std::size(kApplyBindings))};
constexpr Bindings kLocalPosition{kLocalPositionBindings, int(std::size(kLocalPositionBindings))};
constexpr Bindings kWorldOffset{kWorldOffsetBindings, int(std::size(kWorldOffsetBindings))};
constexpr Bindings kPoseOffset{kPoseOffsetBindings, int(std::size(kPoseOffsetBindings))};

} // namespace
} // namespace jobkernels::detail

JOBKERNELS_ANIMATION_ENTRY(d88da09242a5d10253d48e27a3a09bb2, jobkernels::detail::kCapture, jobkernels::detail::capture, false)
JOBKERNELS_ANIMATION_ENTRY(bc13f5f37152ea350bdec131b4b1d976, jobkernels::detail::kApply, jobkernels::detail::apply, false)
JOBKERNELS_ANIMATION_ENTRY(192b4a44411773805a00cbfd9f723b8e, jobkernels::detail::kLocalPosition,
                           jobkernels::detail::writeLocalPosition, false)
JOBKERNELS_ANIMATION_ENTRY(fd085e0d75e4388e5e0e33f8e2c683d6, jobkernels::detail::kWorldOffset,
                           jobkernels::detail::worldOffset, false)
JOBKERNELS_ANIMATION_ENTRY(972dc25bb3b1fce96beeef9789757462, jobkernels::detail::kPoseOffset,
                           jobkernels::detail::poseOffset, false)
