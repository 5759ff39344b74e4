// Records of the job that makes character bones follow the bones of a separate, virtual rig.
#pragma once

#include "jobkernels/EngineTypes.h"

namespace jobkernels {

// Pairs a source bone with a target bone and gives each a primary and a secondary axis, so that
// differently oriented rigs can be matched. The job record holds an array of these drivers next to
// the arrays of target positions and weights. Drivers lie 92 bytes apart, so number 2 starts at
// byte 184.
struct VirtualBoneToCharacterBoneDriver {
    bool drivePosition;
    Vector3 positionOffset;
    Vector3 targetPrimaryAxis;
    Vector3 targetSecondaryAxis;
    Vector3 sourcePrimaryAxis;
    Vector3 sourceSecondaryAxis;
    TransformStreamHandle source;
    TransformStreamHandle target;
    // An index rather than a weight, so several drivers can name the same entry.
    int32_t weightIndex;
};

struct VirtualBoneDriverJob {
    NativeArray<VirtualBoneToCharacterBoneDriver> drivers;
    NativeArray<Vector3> targetWorldPositions;
    NativeArray<float> weights;
};

// The bool is padded to four bytes, five vectors of 12 bytes end at 64, and two handles end at 88.
static_assert(sizeof(VirtualBoneToCharacterBoneDriver) == 92 &&
              offsetof(VirtualBoneToCharacterBoneDriver, positionOffset) == 4 &&
              offsetof(VirtualBoneToCharacterBoneDriver, targetPrimaryAxis) == 16 &&
              offsetof(VirtualBoneToCharacterBoneDriver, targetSecondaryAxis) == 28 &&
              offsetof(VirtualBoneToCharacterBoneDriver, sourcePrimaryAxis) == 40 &&
              offsetof(VirtualBoneToCharacterBoneDriver, sourceSecondaryAxis) == 52 &&
              offsetof(VirtualBoneToCharacterBoneDriver, source) == 64 &&
              offsetof(VirtualBoneToCharacterBoneDriver, target) == 76 &&
              offsetof(VirtualBoneToCharacterBoneDriver, weightIndex) == 88);
static_assert(sizeof(VirtualBoneDriverJob) == 48 && offsetof(VirtualBoneDriverJob, targetWorldPositions) == 16 &&
              offsetof(VirtualBoneDriverJob, weights) == 32);

} // namespace jobkernels
