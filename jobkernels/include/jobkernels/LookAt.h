// Records of the jobs that turn bones toward a point: both eyes toward supplied world points,
// and a weighted, limited and smoothed chain toward a scene object.
#pragma once

#include "jobkernels/EngineTypes.h"

namespace jobkernels {

// The eye job holds its handles and axes by value and gets its points through arrays, while the
// chain job takes arrays of bones and limits and reaches its target through a scene handle. The
// chain's rotation offsets lie behind a pointer and outlast a copy of the record, but its
// initialised flag is in the record, so the two must be reset together.
struct GazeToCameraAnimationJob {
    TransformStreamHandle firstEye;
    TransformStreamHandle secondEye;
    Vector3 firstEyeForward;
    Vector3 secondEyeForward;
    // The second eye comes first here, at 48, the reverse of the handles and axes above.
    NativeArray<Vector3> secondEyeGazePosition;
    NativeArray<Vector3> firstEyeGazePosition;
};

struct LookAtChainJob {
    NativeArray<TransformStreamHandle> bones;
    // Weights and angle limits are matched to bones by index, so these arrays must be as long as
    // bones.
    NativeArray<float> boneWeights;
    NativeArray<float> minAngles;
    NativeArray<float> maxAngles;
    TransformSceneHandle target;
    Vector3 aimAxis;
    Vector3 upAxis;
    float smoothingSpeed;
    NativeArray<bool> enabled;
    NativeArray<float> weight;
    NativeArray<Quaternion> offsets;
    bool initialised;
};

static_assert(sizeof(GazeToCameraAnimationJob) == 80 && offsetof(GazeToCameraAnimationJob, secondEye) == 12 &&
              offsetof(GazeToCameraAnimationJob, firstEyeForward) == 24 &&
              offsetof(GazeToCameraAnimationJob, secondEyeForward) == 36 &&
              offsetof(GazeToCameraAnimationJob, secondEyeGazePosition) == 48 &&
              offsetof(GazeToCameraAnimationJob, firstEyeGazePosition) == 64);

// initialised at 152 is followed by seven bytes of padding.
static_assert(sizeof(LookAtChainJob) == 160 && offsetof(LookAtChainJob, boneWeights) == 16 &&
              offsetof(LookAtChainJob, minAngles) == 32 && offsetof(LookAtChainJob, maxAngles) == 48 &&
              offsetof(LookAtChainJob, target) == 64 && offsetof(LookAtChainJob, aimAxis) == 72 &&
              offsetof(LookAtChainJob, upAxis) == 84 && offsetof(LookAtChainJob, smoothingSpeed) == 96 &&
              offsetof(LookAtChainJob, enabled) == 104 && offsetof(LookAtChainJob, weight) == 120 &&
              offsetof(LookAtChainJob, offsets) == 136 && offsetof(LookAtChainJob, initialised) == 152);

} // namespace jobkernels
