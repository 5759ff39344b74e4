// Radial-basis-function pose correction: the options record and the job that corrects every
// frame of a rotation buffer.
#pragma once

#include "jobkernels/EngineTypes.h"

namespace jobkernels {

// Describes an RBF mapping and the buffer it is applied to. The options and the job store kernel,
// distance and point type as plain int32_t, so the enums only name known values and a record can
// carry a number that has no enumerator. Weights, control points and point bones are handles to
// data kept elsewhere.
enum class RBFKernelType : int32_t { Gaussian = 0, Multiquadric = 1, InverseMultiquadric = 2, ThinPlate = 3, Linear = 4 };
enum class RBFDistanceType : int32_t { Euclidean = 0, Angular = 2 };
enum class CharacterRBFPointType : int32_t { QuaternionPoint = 0, EncodedPoint = 2 };

struct RBFOptions {
    int32_t kernelType;
    // The double forces 8-byte alignment, which leaves four bytes of padding after kernelType and
    // makes ApplyRBFJob place rbfOptions at 32.
    double epsilon;
    uint8_t unread[8];
    int32_t distanceType;
    uint8_t unreadFlags[4];
};

struct ApplyRBFJob {
    // Counted in floats, not in bones, since the job divides the length of rotations by it.
    int32_t rotationFrameLength;
    NativeArray<float> rotations;
    int32_t pointsDimension;
    RBFOptions rbfOptions;
    NativeArray<float> weights;
    NativeArray<float> controlPoints;
    NativeArray<int32_t> pointBones;
    int32_t pointType;
};

static_assert(sizeof(RBFOptions) == 32 && offsetof(RBFOptions, epsilon) == 8 && offsetof(RBFOptions, unread) == 16 &&
              offsetof(RBFOptions, distanceType) == 24 && offsetof(RBFOptions, unreadFlags) == 28);
static_assert(sizeof(ApplyRBFJob) == 120 && offsetof(ApplyRBFJob, rotations) == 8 &&
              offsetof(ApplyRBFJob, pointsDimension) == 24 && offsetof(ApplyRBFJob, rbfOptions) == 32 &&
              offsetof(ApplyRBFJob, weights) == 64 && offsetof(ApplyRBFJob, controlPoints) == 80 &&
              offsetof(ApplyRBFJob, pointBones) == 96 && offsetof(ApplyRBFJob, pointType) == 112);

} // namespace jobkernels
