// Records of the jobs that hide pose switches: the inertializer after the pose source, and
// the two plain jobs that join a new baked sequence onto an old one along a spring.
#pragma once

#include "jobkernels/EngineTypes.h"

namespace jobkernels {

// Carries the state of three ways to smooth a pose switch. The inertializer keeps pose history,
// raw poses, offsets and velocities behind arrays, with no inline scalar, so its state lasts from
// one run to the next outside the record. The other two jobs form a pair: one record has the old
// and new sequences from which offsets can be taken, the other has the same four offset arrays
// plus half-lives and the sequence to adjust. The offsets therefore have to be filled before the
// second job uses them.
struct InertializeAnimatorJob {
    NativeArray<TransformStreamHandle> bones;
    NativeArray<bool> captureRequested;
    NativeArray<bool> correctVelocityPending;
    NativeArray<float> positionHalflife;
    NativeArray<float> rotationHalflife;
    NativeArray<Quaternion> lastRotations;
    NativeArray<Quaternion> previousRotations;
    NativeArray<Vector3> hipsPositionHistory;
    NativeArray<float> dtHistory;
    NativeArray<int32_t> historyCount;
    NativeArray<Quaternion> lastRawRotations;
    NativeArray<Vector3> lastRawHipsPosition;
    NativeArray<Vector3> positionOffset;
    NativeArray<Vector3> positionVelocityOffset;
    NativeArray<Quaternion> rotationOffsets;
    NativeArray<Vector3> rotationVelocityOffsets;
};

// The new motion comes as fixed arrays and the old motion as lists, so the two sides differ in
// handle size, 16 bytes against 8, and cannot trade places.
struct CalculateTransitionOffsetsJob {
    NativeArray<Vector3> positionOffset;
    NativeArray<Quaternion> rotationOffsets;
    NativeArray<Vector3> positionVelocityOffset;
    NativeArray<Vector3> rotationVelocityOffsets;
    NativeArray<float> newPositions;
    NativeArray<float> newRotations;
    NativeList<float> oldPositions;
    NativeList<float> oldRotations;
    int32_t bonesCount;
    float dt;
};

// The first 64 bytes equal those of CalculateTransitionOffsetsJob, so the four arrays filled there
// can be passed on in the same order.
struct CalculateTransitionJob {
    NativeArray<Vector3> positionOffset;
    NativeArray<Quaternion> rotationOffsets;
    NativeArray<Vector3> positionVelocityOffset;
    NativeArray<Vector3> rotationVelocityOffsets;
    float positionHalflife;
    float rotationHalflife;
    float dt;
    int32_t bonesCount;
    int32_t frameCount;
    NativeList<float> positions;
    NativeList<float> rotations;
};

// Sixteen array handles of 16 bytes each make 256, without padding. Two neighbours with the same
// element type, such as lastRotations and previousRotations, could be swapped without changing the
// size; only the offset checks below would notice.
static_assert(sizeof(InertializeAnimatorJob) == 256);
static_assert(offsetof(InertializeAnimatorJob, captureRequested) == 16 &&
              offsetof(InertializeAnimatorJob, correctVelocityPending) == 32 &&
              offsetof(InertializeAnimatorJob, positionHalflife) == 48 &&
              offsetof(InertializeAnimatorJob, rotationHalflife) == 64 &&
              offsetof(InertializeAnimatorJob, lastRotations) == 80 &&
              offsetof(InertializeAnimatorJob, previousRotations) == 96 &&
              offsetof(InertializeAnimatorJob, hipsPositionHistory) == 112 &&
              offsetof(InertializeAnimatorJob, dtHistory) == 128 && offsetof(InertializeAnimatorJob, historyCount) == 144 &&
              offsetof(InertializeAnimatorJob, lastRawRotations) == 160 &&
              offsetof(InertializeAnimatorJob, lastRawHipsPosition) == 176 &&
              offsetof(InertializeAnimatorJob, positionOffset) == 192 &&
              offsetof(InertializeAnimatorJob, positionVelocityOffset) == 208 &&
              offsetof(InertializeAnimatorJob, rotationOffsets) == 224 &&
              offsetof(InertializeAnimatorJob, rotationVelocityOffsets) == 240);

static_assert(sizeof(CalculateTransitionOffsetsJob) == 120);
static_assert(offsetof(CalculateTransitionOffsetsJob, rotationOffsets) == 16 &&
              offsetof(CalculateTransitionOffsetsJob, positionVelocityOffset) == 32 &&
              offsetof(CalculateTransitionOffsetsJob, rotationVelocityOffsets) == 48 &&
              offsetof(CalculateTransitionOffsetsJob, newPositions) == 64 &&
              offsetof(CalculateTransitionOffsetsJob, newRotations) == 80 &&
              offsetof(CalculateTransitionOffsetsJob, oldPositions) == 96 &&
              offsetof(CalculateTransitionOffsetsJob, oldRotations) == 104 &&
              offsetof(CalculateTransitionOffsetsJob, bonesCount) == 112 && offsetof(CalculateTransitionOffsetsJob, dt) == 116);

static_assert(sizeof(CalculateTransitionJob) == 104);
// Five 4-byte values run from 64 to 83, and four bytes of padding bring the first list to 88.
static_assert(offsetof(CalculateTransitionJob, positionHalflife) == 64 &&
              offsetof(CalculateTransitionJob, rotationHalflife) == 68 && offsetof(CalculateTransitionJob, dt) == 72 &&
              offsetof(CalculateTransitionJob, bonesCount) == 76 && offsetof(CalculateTransitionJob, frameCount) == 80 &&
              offsetof(CalculateTransitionJob, positions) == 88 && offsetof(CalculateTransitionJob, rotations) == 96);

} // namespace jobkernels
