// The per-bone mapping of a baked motion onto the rig, and the sampling step that both
// body-playback jobs share: interpolate each bone, change basis, map, write.
#pragma once

#include "Runtime.h"
#include "jobkernels/BodyPlayback.h"

namespace jobkernels::detail {

struct DrivenTransform {
    Vector3 position;
    Quaternion rotation;
};

DrivenTransform transform(const TransformHandleDriver& driver, Vector3 sourceLocalPos, Quaternion sourceLocalRotation);

// Bone rotations of the two bracketing frames, 4 floats per bone (x, y, z, w).
struct BracketingFrames {
    Vector3 fromPosition;
    const float* fromRotations;
    Vector3 toPosition;
    const float* toRotations;
};

// Plays N = drivers.length bones at factor f; the caller has checked the frame sizes.
void driveBones(const NativeArray<TransformHandleDriver>& drivers, const NativeArray<TransformStreamHandle>& targets,
                const BracketingFrames& frames, float f, const NativeArray<Quaternion>& blendedRotations,
                const NativeArray<Vector3>& blendedRootPosition, const Stream& stream);

} // namespace jobkernels::detail
