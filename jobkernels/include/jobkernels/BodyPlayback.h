// Records of the jobs that play baked body motion onto the character's rig: the per-bone
// driver that maps the motion's skeleton onto the rig, the job that samples a stored motion
// by normalized time, and the job that plays a queue of streamed frames against a clock.
#pragma once

#include "jobkernels/EngineTypes.h"

namespace jobkernels {

// Two job records share one per-bone driver type and end in the same pair of blended outputs, but
// differ in how frames reach them. One holds its frame lists beside a normalized time; the other
// holds baked, corrected and history lists beside a frame counter and a clock. Values wrapped in a
// NativeArray live behind a pointer and so outlast a copy of the record, while plain fields such
// as the from and to positions belong to the record itself.
struct TransformHandleDriver {
    Vector3 targetPosition;
    Quaternion targetRotation;
    Quaternion basis;
    Vector3 sourcePosition;
    Quaternion sourceRotation;
    // Takes up bytes 72 to 99 so that downscalePosition lands at 100; a change to its length would
    // move the three fields after it.
    uint8_t unread[28];
    // One byte of data and three of padding: the vector after it needs a multiple of four, so 100
    // + 1 rounds up to 104.
    bool downscalePosition;
    Vector3 positionWeights;
    Vector3 defaultLocalPosition;
};

struct TransformHandleDriverJob {
    NativeArray<TransformHandleDriver> drivers;
    NativeArray<TransformStreamHandle> targets;
    NativeList<float> positions;
    // One element here is a whole 16-byte rotation, while CharacterAnimationJob keeps its
    // rotations in float lists, where four components take four elements. An index cannot be
    // carried from one to the other unscaled.
    NativeList<Quaternion> frameRotations;
    NativeArray<float> normalizedTime;
    // Four bytes of padding follow, because the next array begins with an 8-byte pointer: 64 + 12
    // = 76, rounded up to 80.
    Vector3 fromPosition;
    NativeArray<Quaternion> fromRotations;
    Vector3 toPosition;
    NativeArray<Quaternion> toRotations;
    NativeArray<Quaternion> blendedRotations;
    NativeArray<Vector3> blendedRootPosition;
};

struct CharacterAnimationJob {
    NativeArray<TransformHandleDriver> drivers;
    NativeArray<TransformStreamHandle> targets;
    // A list field is one pointer to a header, so growth of the list is seen through this record,
    // but a data pointer fetched before the growth may no longer be valid.
    NativeList<float> bakedPositions;
    NativeList<float> bakedRotations;
    NativeList<float> correctedRotations;
    NativeList<float> positionHistory;
    NativeList<float> rotationHistory;
    NativeArray<int32_t> framesRead;
    NativeArray<float> nextFrameTime;
    NativeArray<float> time;
    Vector3 fromPosition;
    NativeArray<float> fromRotations;
    Vector3 toPosition;
    NativeArray<float> toRotations;
    float fromTime;
    float toTime;
    float frameInterval;
    int32_t historyFrames;
    NativeArray<Quaternion> blendedRotations;
    NativeArray<Vector3> blendedRootPosition;
};

// Driver i starts at i * 128, so driver 2 is at byte 256; another size would misplace every driver
// but the first.
static_assert(sizeof(TransformHandleDriver) == 128);
static_assert(offsetof(TransformHandleDriver, targetRotation) == 12 && offsetof(TransformHandleDriver, basis) == 28 &&
              offsetof(TransformHandleDriver, sourcePosition) == 44 &&
              offsetof(TransformHandleDriver, sourceRotation) == 56 && offsetof(TransformHandleDriver, unread) == 72 &&
              offsetof(TransformHandleDriver, downscalePosition) == 100 &&
              offsetof(TransformHandleDriver, positionWeights) == 104 &&
              offsetof(TransformHandleDriver, defaultLocalPosition) == 116);

static_assert(sizeof(TransformHandleDriverJob) == 160);
static_assert(offsetof(TransformHandleDriverJob, targets) == 16 && offsetof(TransformHandleDriverJob, positions) == 32 &&
              offsetof(TransformHandleDriverJob, frameRotations) == 40 &&
              offsetof(TransformHandleDriverJob, normalizedTime) == 48 &&
              offsetof(TransformHandleDriverJob, fromPosition) == 64 &&
              offsetof(TransformHandleDriverJob, fromRotations) == 80 &&
              offsetof(TransformHandleDriverJob, toPosition) == 96 &&
              offsetof(TransformHandleDriverJob, toRotations) == 112 &&
              offsetof(TransformHandleDriverJob, blendedRotations) == 128 &&
              offsetof(TransformHandleDriverJob, blendedRootPosition) == 144);

// Two arrays take 32 bytes and five lists 40, which puts framesRead at 72; the last array starts
// at 216 and ends at 232.
static_assert(sizeof(CharacterAnimationJob) == 232);
static_assert(offsetof(CharacterAnimationJob, targets) == 16 && offsetof(CharacterAnimationJob, bakedPositions) == 32 &&
              offsetof(CharacterAnimationJob, bakedRotations) == 40 &&
              offsetof(CharacterAnimationJob, correctedRotations) == 48 &&
              offsetof(CharacterAnimationJob, positionHistory) == 56 &&
              offsetof(CharacterAnimationJob, rotationHistory) == 64 &&
              offsetof(CharacterAnimationJob, framesRead) == 72 && offsetof(CharacterAnimationJob, nextFrameTime) == 88 &&
              offsetof(CharacterAnimationJob, time) == 104 && offsetof(CharacterAnimationJob, fromPosition) == 120 &&
              offsetof(CharacterAnimationJob, fromRotations) == 136 &&
              offsetof(CharacterAnimationJob, toPosition) == 152 && offsetof(CharacterAnimationJob, toRotations) == 168 &&
              offsetof(CharacterAnimationJob, fromTime) == 184 && offsetof(CharacterAnimationJob, toTime) == 188 &&
              offsetof(CharacterAnimationJob, frameInterval) == 192 &&
              offsetof(CharacterAnimationJob, historyFrames) == 196 &&
              offsetof(CharacterAnimationJob, blendedRotations) == 200 &&
              offsetof(CharacterAnimationJob, blendedRootPosition) == 216);

} // namespace jobkernels
