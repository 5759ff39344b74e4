// One frame's RBF correction, shared by the RBF job and the streamed-frames job.
#pragma once

#include "Runtime.h"
#include "jobkernels/RBF.h"

namespace jobkernels::detail {

struct RBFSettings {
    int32_t pointsDimension;
    RBFOptions options;
    const float* weights;
    int64_t weightsLength;
    const float* controlPoints;
    int64_t controlPointsLength;
    const int32_t* pointBones;
    int64_t pointBonesLength;
    int32_t pointType;
};

// Corrects frame `frameIndex` of `rotations` (rotationsLength floats) in place.
void applyRBF(float* rotations, int64_t rotationsLength, int64_t frameIndex, int32_t rotationFrameLength,
              const RBFSettings& settings);

} // namespace jobkernels::detail
