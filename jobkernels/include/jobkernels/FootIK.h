// Records of the foot-planting jobs: the per-evaluation solve with contact, locking and pelvis
// assist, and the offline pre-solve of baked source frames.
#pragma once

#include "jobkernels/EngineTypes.h"

namespace jobkernels {

// The solve keeps fixed leg setup, tunable parameters and changing leg state in separate arrays,
// so setup or tuning can be replaced without losing what a leg remembers. FootIKAnimationJob
// refers to all three, along with the source pose, floor height, weight and target arrays. The
// pre-solve has a smaller leg record without stream handles and works on plain float arrays, so it
// needs no animation stream. The two leg records are not interchangeable: one takes 204 bytes, the
// other 84.
struct FootIKParams {
    // Takes up bytes 0 to 7 so that ballHeightOffset falls at 8.
    uint8_t unread[8];
    float ballHeightOffset;
    bool clampToRestHeight;
    float softReachStartRatio;
    bool pelvisAssist;
    float pelvisReachRatio;
    float pelvisMaxDropRatio;
    float pelvisDropRate;
    float pelvisRecoverRate;
    bool footLock;
    // Separate enter and exit thresholds let contact begin at one value and end at another. With a
    // single limit, a signal hovering around it would switch the state back and forth.
    float contactEnterHeight, contactExitHeight;
    float contactEnterSpeed, contactExitSpeed;
    bool smoothSignals;
    float signalRiseRate, signalFallRate;
    float unlockDistanceRatio;
    float lockBlendInTime, lockBlendOutTime;
    bool lockYaw;
    float maxYawDegrees;
    // These two flags sit side by side at 92 and 93, unlike the single flags above, each of which
    // takes four bytes with its padding. The next float falls at 96.
    bool heelContact, toeContact;
    float easeBand;
    float maxAngleDegrees;
    float heelOffsetScale;
    Float2 peakDecayRates;
};

struct FootIKLegData {
    TransformStreamHandle thigh, calf, foot, ball;
    Vector3 kneeAxisThighLocal;
    // Source bones are reached by integer index and the rig's bones by stream handle, so the two
    // skeletons need not share a bone order.
    int32_t sourceRootIndex, sourceThighIndex, sourceCalfIndex, sourceFootIndex;
    Vector3 sourceHipOffset, sourceKneeOffset, sourceAnkleOffset, sourceBallOffset;
    float sourceBallRestHeight;
    float ballRestHeight;
    float heightScale;
    float contactScale;
    float legLength;
    Vector3 heelDirection;
    float heelHeight;
    Vector3 heelOffset;
    // The toe stores direction, offset, height, but the heel above stores direction, height,
    // offset. Following the heel's order here would put the height at 184 and the offset at 188,
    // instead of 196 and 184.
    Vector3 toeDirection;
    Vector3 toeOffset;
    float toeHeight;
    bool hasToe;
};

// Lives behind the legStates pointer, so it can carry over from one evaluation to the next. Filled
// with zeros it reads as no previous ball position, not grounded and not locked.
struct FootIKLegState {
    Vector3 lastSourceBall;
    // Needed because (0, 0, 0) is itself a valid position: without the flag, a zeroed
    // lastSourceBall could not be told from a real one, and the first movement would be measured
    // from the origin.
    bool hasLastSourceBall;
    Float2 smoothedSignals;
    Float2 peakSignals;
    bool grounded;
    // Two components, so no height is kept; the member called y in Float2 is the Z coordinate
    // here.
    Float2 lockedBallXZ;
    bool locked;
    // A zero-filled quaternion is not a rotation, as identity has w = 1, so this value means
    // nothing until it has been written.
    Quaternion lockedFootRotation;
    float lockWeight;
    bool released;
    float reachRatio;
};

struct FootIKAnimationJob {
    NativeArray<FootIKLegData> legs;
    NativeArray<float> floorHeight;
    NativeArray<float> weight;
    NativeArray<FootIKLegState> legStates;
    NativeArray<Vector3> ankleTargets;
    NativeArray<Quaternion> footTargetRotations;
    NativeArray<float> pelvisOffset;
    TransformStreamHandle pelvis;
    bool hasPelvis;
    NativeArray<FootIKParams> parameters;
    NativeArray<Quaternion> sourceRotations;
    NativeArray<Vector3> sourceRootPosition;
    Vector3 sourcePlacementPosition;
    // Starts at 188, which is not a multiple of 16, so vector code must load it unaligned. Giving
    // Quaternion a 16-byte alignment would move this field and trip the assertions below.
    Quaternion sourcePlacementRotation;
    NativeArray<Vector3> ballPositions;
    NativeArray<Vector3> solvedBallPositions;
    NativeArray<Vector3> ballTargets;
};

struct FootIKPreSolveLeg {
    int32_t thighIndex, calfIndex, footIndex;
    Vector3 hipOffset, kneeOffset, ankleOffset, ballOffset;
    float heightOffset, baseHeight, heightScale;
    Vector3 kneeAxis;
};

// Listed in kEntries with the parallel form, so several workers may run on the same arrays at
// once. Each must keep its writes to the elements that belong to the range it was given.
struct FootIKPreSolveJob {
    NativeArray<FootIKPreSolveLeg> legs;
    NativeArray<float> ballHeights;
    NativeArray<float> positions;
    NativeArray<float> rotations;
    Vector3 sourcePlacementPosition;
    Quaternion sourcePlacementRotation;
    // Positions and rotations are flat float arrays, whose lengths alone do not tell where a frame
    // starts. Each stride belongs to its own array and cannot stand in for the other.
    int32_t positionStride;
    int32_t rotationStride;
};

// The alignment is 4 and there is no tail padding: peakDecayRates starts at 108 and ends at 116.
static_assert(sizeof(FootIKParams) == 116);
static_assert(offsetof(FootIKParams, ballHeightOffset) == 8 && offsetof(FootIKParams, clampToRestHeight) == 12 &&
              offsetof(FootIKParams, softReachStartRatio) == 16 && offsetof(FootIKParams, pelvisAssist) == 20 &&
              offsetof(FootIKParams, pelvisReachRatio) == 24 && offsetof(FootIKParams, pelvisMaxDropRatio) == 28 &&
              offsetof(FootIKParams, pelvisDropRate) == 32 && offsetof(FootIKParams, pelvisRecoverRate) == 36 &&
              offsetof(FootIKParams, footLock) == 40 && offsetof(FootIKParams, contactEnterHeight) == 44 &&
              offsetof(FootIKParams, contactExitHeight) == 48 && offsetof(FootIKParams, contactEnterSpeed) == 52 &&
              offsetof(FootIKParams, contactExitSpeed) == 56 && offsetof(FootIKParams, smoothSignals) == 60 &&
              offsetof(FootIKParams, signalRiseRate) == 64 && offsetof(FootIKParams, signalFallRate) == 68 &&
              offsetof(FootIKParams, unlockDistanceRatio) == 72 && offsetof(FootIKParams, lockBlendInTime) == 76 &&
              offsetof(FootIKParams, lockBlendOutTime) == 80 && offsetof(FootIKParams, lockYaw) == 84 &&
              offsetof(FootIKParams, maxYawDegrees) == 88 && offsetof(FootIKParams, heelContact) == 92 &&
              offsetof(FootIKParams, toeContact) == 93 && offsetof(FootIKParams, easeBand) == 96 &&
              offsetof(FootIKParams, maxAngleDegrees) == 100 && offsetof(FootIKParams, heelOffsetScale) == 104 &&
              offsetof(FootIKParams, peakDecayRates) == 108);

// Leg i starts at i * 204. The last flag ends at 201 and three bytes of padding complete the
// record.
static_assert(sizeof(FootIKLegData) == 204);
// sourceThighIndex and sourceCalfIndex are not listed. They fall at 64 and 68 through their
// declared order between the pinned neighbours at 60 and 72, so exchanging them would still
// compile; keep the order.
static_assert(offsetof(FootIKLegData, calf) == 12 && offsetof(FootIKLegData, foot) == 24 &&
              offsetof(FootIKLegData, ball) == 36 && offsetof(FootIKLegData, kneeAxisThighLocal) == 48 &&
              offsetof(FootIKLegData, sourceRootIndex) == 60 && offsetof(FootIKLegData, sourceFootIndex) == 72 &&
              offsetof(FootIKLegData, sourceHipOffset) == 76 && offsetof(FootIKLegData, sourceKneeOffset) == 88 &&
              offsetof(FootIKLegData, sourceAnkleOffset) == 100 && offsetof(FootIKLegData, sourceBallOffset) == 112 &&
              offsetof(FootIKLegData, sourceBallRestHeight) == 124 && offsetof(FootIKLegData, ballRestHeight) == 128 &&
              offsetof(FootIKLegData, heightScale) == 132 && offsetof(FootIKLegData, contactScale) == 136 &&
              offsetof(FootIKLegData, legLength) == 140 && offsetof(FootIKLegData, heelDirection) == 144 &&
              offsetof(FootIKLegData, heelHeight) == 156 && offsetof(FootIKLegData, heelOffset) == 160 &&
              offsetof(FootIKLegData, toeDirection) == 172 && offsetof(FootIKLegData, toeOffset) == 184 &&
              offsetof(FootIKLegData, toeHeight) == 196 && offsetof(FootIKLegData, hasToe) == 200);

// Each bool here is followed by three bytes of padding, because floats come next: locked at 44
// ends at 45, and the rotation starts at 48.
static_assert(sizeof(FootIKLegState) == 76);
static_assert(offsetof(FootIKLegState, hasLastSourceBall) == 12 && offsetof(FootIKLegState, smoothedSignals) == 16 &&
              offsetof(FootIKLegState, peakSignals) == 24 && offsetof(FootIKLegState, grounded) == 32 &&
              offsetof(FootIKLegState, lockedBallXZ) == 36 && offsetof(FootIKLegState, locked) == 44 &&
              offsetof(FootIKLegState, lockedFootRotation) == 48 && offsetof(FootIKLegState, lockWeight) == 64 &&
              offsetof(FootIKLegState, released) == 68 && offsetof(FootIKLegState, reachRatio) == 72);

// sourcePlacementRotation ends at 204, but the array after it holds a pointer and needs a multiple
// of 8, so four bytes of padding put ballPositions at 208.
static_assert(sizeof(FootIKAnimationJob) == 256);
static_assert(offsetof(FootIKAnimationJob, floorHeight) == 16 && offsetof(FootIKAnimationJob, weight) == 32 &&
              offsetof(FootIKAnimationJob, legStates) == 48 && offsetof(FootIKAnimationJob, ankleTargets) == 64 &&
              offsetof(FootIKAnimationJob, footTargetRotations) == 80 && offsetof(FootIKAnimationJob, pelvisOffset) == 96 &&
              offsetof(FootIKAnimationJob, pelvis) == 112 && offsetof(FootIKAnimationJob, hasPelvis) == 124 &&
              offsetof(FootIKAnimationJob, parameters) == 128 && offsetof(FootIKAnimationJob, sourceRotations) == 144 &&
              offsetof(FootIKAnimationJob, sourceRootPosition) == 160 &&
              offsetof(FootIKAnimationJob, sourcePlacementPosition) == 176 &&
              offsetof(FootIKAnimationJob, sourcePlacementRotation) == 188 &&
              offsetof(FootIKAnimationJob, ballPositions) == 208 &&
              offsetof(FootIKAnimationJob, solvedBallPositions) == 224 && offsetof(FootIKAnimationJob, ballTargets) == 240);

static_assert(sizeof(FootIKPreSolveLeg) == 84 && offsetof(FootIKPreSolveLeg, hipOffset) == 12 &&
              offsetof(FootIKPreSolveLeg, kneeOffset) == 24 && offsetof(FootIKPreSolveLeg, ankleOffset) == 36 &&
              offsetof(FootIKPreSolveLeg, ballOffset) == 48 && offsetof(FootIKPreSolveLeg, heightOffset) == 60 &&
              offsetof(FootIKPreSolveLeg, baseHeight) == 64 && offsetof(FootIKPreSolveLeg, heightScale) == 68 &&
              offsetof(FootIKPreSolveLeg, kneeAxis) == 72);

// rotationStride ends at 100; the 8-byte alignment of the array pointers rounds the size up to
// 104.
static_assert(sizeof(FootIKPreSolveJob) == 104 && offsetof(FootIKPreSolveJob, ballHeights) == 16 &&
              offsetof(FootIKPreSolveJob, positions) == 32 && offsetof(FootIKPreSolveJob, rotations) == 48 &&
              offsetof(FootIKPreSolveJob, sourcePlacementPosition) == 64 &&
              offsetof(FootIKPreSolveJob, sourcePlacementRotation) == 76 &&
              offsetof(FootIKPreSolveJob, positionStride) == 92 && offsetof(FootIKPreSolveJob, rotationStride) == 96);

} // namespace jobkernels
