// The record of the job that bakes streamed body motion into the playback queues, splicing new
// motion in along a spring and correcting every frame with the RBF mapping.
#pragma once

#include "jobkernels/RBF.h"

namespace jobkernels {

// Gathers a whole bake in one record: incoming motion, splice and clock values, spring offsets,
// two complete RBF set-ups and the output lists. Lengths and half-lives are stored inline, while
// flags, times and offsets sit behind arrays, so what is written through those does not depend on
// this copy of the record. The RBF corrections have offset and velocity arrays of their own, apart
// from those of the motion splice. Field order is part of the contract with whoever fills the
// record.
struct StreamedFramesJob {
    float frameInterval;
    NativeArray<float> playTime;
    NativeList<float> incomingPositions;
    NativeList<float> incomingRotations;
    NativeArray<bool> transitionRequested;
    NativeArray<int32_t> spliceFrame;
    NativeArray<int32_t> frameOffset;
    NativeArray<float> startTime;
    int32_t bonesCount;
    float positionHalflife;
    float rotationHalflife;
    // These four arrays come in the same order as in CalculateTransitionOffsetsJob, but not as in
    // InertializeAnimatorJob, which puts the position velocity second. Rotation offsets are
    // quaternions, whereas their velocities are three-component vectors.
    NativeArray<Vector3> positionOffset;
    NativeArray<Quaternion> rotationOffsets;
    NativeArray<Vector3> positionVelocityOffset;
    NativeArray<Vector3> rotationVelocityOffsets;
    int32_t positionFrameLength;
    int32_t rotationFrameLength;
    NativeArray<bool> rbfChanged;
    NativeArray<Quaternion> rbfRotationOffsets;
    NativeArray<Vector3> rbfRotationVelocityOffsets;
    // Dimension and point type sit behind arrays here, while ApplyRBFJob stores them as plain
    // integers. They must be read out of the arrays before they can fill such a field.
    NativeArray<int32_t> pointsDimension;
    NativeArray<int32_t> pointType;
    NativeArray<bool> useRbf;
    NativeArray<RBFOptions> rbfOptions;
    NativeList<float> weights;
    NativeList<float> controlPoints;
    NativeList<int32_t> pointBones;
    // The previous set-up repeats the current one in a different order: its dimension and point
    // type come last instead of first. Copying the current block over this one byte by byte would
    // therefore mix up the fields.
    NativeArray<bool> usePreviousRbf;
    NativeArray<RBFOptions> previousRbfOptions;
    NativeList<float> previousWeights;
    NativeList<float> previousControlPoints;
    NativeList<int32_t> previousPointBones;
    NativeArray<int32_t> previousPointsDimension;
    NativeArray<int32_t> previousPointType;
    NativeList<float> bakedPositions;
    NativeList<float> bakedRotations;
    NativeList<float> correctedRotations;
};

// The last list starts at 432 and takes 8 bytes, half the size of an array handle, so turning a
// list into an array or back moves everything behind it.
static_assert(sizeof(StreamedFramesJob) == 440);
static_assert(offsetof(StreamedFramesJob, playTime) == 8 && offsetof(StreamedFramesJob, incomingPositions) == 24 &&
              offsetof(StreamedFramesJob, incomingRotations) == 32 &&
              offsetof(StreamedFramesJob, transitionRequested) == 40 && offsetof(StreamedFramesJob, spliceFrame) == 56 &&
              offsetof(StreamedFramesJob, frameOffset) == 72 && offsetof(StreamedFramesJob, startTime) == 88 &&
              offsetof(StreamedFramesJob, bonesCount) == 104 && offsetof(StreamedFramesJob, positionHalflife) == 108 &&
              offsetof(StreamedFramesJob, rotationHalflife) == 112 && offsetof(StreamedFramesJob, positionOffset) == 120 &&
              offsetof(StreamedFramesJob, rotationOffsets) == 136 &&
              offsetof(StreamedFramesJob, positionVelocityOffset) == 152 &&
              offsetof(StreamedFramesJob, rotationVelocityOffsets) == 168 &&
              offsetof(StreamedFramesJob, positionFrameLength) == 184 &&
              offsetof(StreamedFramesJob, rotationFrameLength) == 188 && offsetof(StreamedFramesJob, rbfChanged) == 192 &&
              offsetof(StreamedFramesJob, rbfRotationOffsets) == 208 &&
              offsetof(StreamedFramesJob, rbfRotationVelocityOffsets) == 224 &&
              offsetof(StreamedFramesJob, pointsDimension) == 240 && offsetof(StreamedFramesJob, pointType) == 256 &&
              offsetof(StreamedFramesJob, useRbf) == 272 && offsetof(StreamedFramesJob, rbfOptions) == 288 &&
              offsetof(StreamedFramesJob, weights) == 304 && offsetof(StreamedFramesJob, controlPoints) == 312 &&
              offsetof(StreamedFramesJob, pointBones) == 320 && offsetof(StreamedFramesJob, usePreviousRbf) == 328 &&
              offsetof(StreamedFramesJob, previousRbfOptions) == 344 &&
              offsetof(StreamedFramesJob, previousWeights) == 360 &&
              offsetof(StreamedFramesJob, previousControlPoints) == 368 &&
              offsetof(StreamedFramesJob, previousPointBones) == 376 &&
              offsetof(StreamedFramesJob, previousPointsDimension) == 384 &&
              offsetof(StreamedFramesJob, previousPointType) == 400 &&
              offsetof(StreamedFramesJob, bakedPositions) == 416 && offsetof(StreamedFramesJob, bakedRotations) == 424 &&
              offsetof(StreamedFramesJob, correctedRotations) == 432);

} // namespace jobkernels
