// Records of the jobs that move poses between the stream and the renderer: the pose track's
// recorder and player, capture, apply and offset jobs, the pose blend and the best-frame search.
#pragma once

#include "jobkernels/EngineTypes.h"

namespace jobkernels {

// Lays out the pose jobs' data as flat blocks of fields. A job gets its record as an untyped
// pointer and casts it, as the kernel of BestFrameSearchJob does, so the order and padding of the
// fields are a contract with whoever fills the record. Arrays and lists are handles: the poses
// themselves live outside the record. Recorder and player both hold a track with its window
// length, while capture and blend begin with the same layout. The static_asserts below pin that
// contract, so a moved field stops the build instead of shifting data.
struct PoseRecordingJob {
    NativeArray<TransformStreamHandle> bones;
    NativeList<float> track;
    NativeArray<PropertyStreamHandle> propertyHandles;
    NativeArray<int32_t> propertyIndices;
    TransformStreamHandle extraBoneA, extraBoneB;
    bool recordProperties;
    bool recordExtraBones;
    NativeArray<float> clock;
    int32_t windowSeconds;
};

// Holds the same kinds of data as PoseRecordingJob but in another order, and both records take 112
// bytes. A size check alone could not tell them apart, and one must not be cast to the other:
// offset 16 is the track in the recorder and the bones here.
struct PoseTrackPlaybackJob {
    NativeArray<float> normalizedTime;
    NativeArray<TransformStreamHandle> bones;
    NativeList<float> track;
    int32_t windowSeconds;
    NativeArray<PropertyStreamHandle> propertyHandles;
    NativeArray<int32_t> propertyIndices;
    TransformStreamHandle extraBoneA, extraBoneB;
    bool playProperties;
    bool playExtraBones;
};

// The extra-bone flag comes before the property flag here, the reverse of the recorder and the
// player. Both are one-byte bools side by side, so swapping them would keep the size and upset
// only the offset checks.
struct PoseCaptureJob {
    NativeArray<PropertyStreamHandle> propertyHandles;
    NativeArray<int32_t> propertyIndices;
    TransformStreamHandle extraBoneA, extraBoneB;
    bool captureExtraBones;
    bool captureProperties;
    NativeArray<float> propertyValues;
    NativeArray<Quaternion> extraRotations;
    NativeArray<TransformStreamHandle> bones;
    NativeArray<Quaternion> rotations;
    NativeArray<Vector3> rootPosition;
};

struct PoseApplyJob {
    NativeArray<TransformStreamHandle> bones;
    NativeArray<float> transforms;
    NativeArray<bool> enabled;
};

struct LocalPositionWriteJob {
    NativeArray<float> values;
    int32_t index;
    TransformStreamHandle target;
};

struct WorldOffsetJob {
    TransformStreamHandle bone;
    NativeArray<Vector3> offset;
    bool moveSecondBone;
    TransformStreamHandle secondBone;
};

// Element type of PoseOffsetJob's rotationPairs, so its size is also the array stride: pair 2
// starts at byte 136. A change of size would misplace every pair after the first.
struct RotationOffsetPair {
    bool enabled;
    // Holds bytes 1 to 8 so that the fields after it keep their offsets. The block ends at 9 and
    // the handle that follows needs 4-byte alignment, which puts parent at 12.
    uint8_t unread[8];
    TransformStreamHandle parent;
    TransformStreamHandle child;
    Quaternion parentOffset;
    Quaternion childOffset;
};

struct PoseOffsetJob {
    NativeArray<RotationOffsetPair> rotationPairs;
    TransformStreamHandle root;
    NativeArray<Vector3> offset;
    bool moveFollower;
    TransformStreamHandle follower;
};

// The first 144 bytes match PoseCaptureJob in offsets and element types, with the captured values
// read as targets: propertyValues lines up with propertyTargets, rotations with boneTargets,
// rootPosition with rootTarget. A change to that part of either record breaks the match. Seven
// more arrays of 16 bytes follow, which gives 144 + 112 = 256.
struct PoseBlendJob {
    NativeArray<PropertyStreamHandle> propertyHandles;
    NativeArray<int32_t> propertyIndices;
    TransformStreamHandle extraBoneA, extraBoneB;
    bool blendExtraBones;
    bool blendProperties;
    NativeArray<float> propertyTargets;
    NativeArray<Quaternion> extraBoneTargets;
    NativeArray<TransformStreamHandle> bones;
    NativeArray<Quaternion> boneTargets;
    NativeArray<Vector3> rootTarget;
    NativeArray<float> streamWeight;
    // Has bool elements in spite of its name, so an element is one byte and holds no fraction; the
    // float array is amount.
    NativeArray<bool> followAmount;
    NativeArray<float> amount;
    NativeArray<bool> modeSwitch;
    NativeArray<float> modeWeight;
    NativeArray<float> scaleForMax;
    NativeArray<uint8_t> propertyModes;
};

// The lengths of the two query arrays serve as the frame strides of the two candidate arrays. The
// results are offsets in floats, not frame numbers: with 40 floats per pose, a bestPoseOffset of
// 80 means frame 2. Both are -1 when no frame was chosen.
struct BestFrameSearchJob {
    NativeArray<float> queryFeatures;
    NativeArray<float> queryPose;
    NativeArray<float> candidateFeatures;
    NativeArray<float> candidatePoses;
    NativeArray<int32_t> bestFeatureOffset;
    NativeArray<int32_t> bestPoseOffset;
};

// The clock array needs 8-byte alignment, so the two flags at 80 and 81 are followed by six bytes
// of padding. A further bool would fit there without moving anything, while a wider field would
// trip these checks.
static_assert(sizeof(PoseRecordingJob) == 112 && offsetof(PoseRecordingJob, track) == 16 &&
              offsetof(PoseRecordingJob, propertyHandles) == 24 && offsetof(PoseRecordingJob, propertyIndices) == 40 &&
              offsetof(PoseRecordingJob, extraBoneA) == 56 && offsetof(PoseRecordingJob, extraBoneB) == 68 &&
              offsetof(PoseRecordingJob, recordProperties) == 80 && offsetof(PoseRecordingJob, recordExtraBones) == 81 &&
              offsetof(PoseRecordingJob, clock) == 88 && offsetof(PoseRecordingJob, windowSeconds) == 104);
static_assert(sizeof(PoseTrackPlaybackJob) == 112 && offsetof(PoseTrackPlaybackJob, bones) == 16 &&
              offsetof(PoseTrackPlaybackJob, track) == 32 && offsetof(PoseTrackPlaybackJob, windowSeconds) == 40 &&
              offsetof(PoseTrackPlaybackJob, propertyHandles) == 48 &&
              offsetof(PoseTrackPlaybackJob, propertyIndices) == 64 && offsetof(PoseTrackPlaybackJob, extraBoneA) == 80 &&
              offsetof(PoseTrackPlaybackJob, extraBoneB) == 92 && offsetof(PoseTrackPlaybackJob, playProperties) == 104 &&
              offsetof(PoseTrackPlaybackJob, playExtraBones) == 105);
static_assert(sizeof(PoseCaptureJob) == 144 && offsetof(PoseCaptureJob, propertyIndices) == 16 &&
              offsetof(PoseCaptureJob, extraBoneA) == 32 && offsetof(PoseCaptureJob, extraBoneB) == 44 &&
              offsetof(PoseCaptureJob, captureExtraBones) == 56 && offsetof(PoseCaptureJob, captureProperties) == 57 &&
              offsetof(PoseCaptureJob, propertyValues) == 64 && offsetof(PoseCaptureJob, extraRotations) == 80 &&
              offsetof(PoseCaptureJob, bones) == 96 && offsetof(PoseCaptureJob, rotations) == 112 &&
              offsetof(PoseCaptureJob, rootPosition) == 128);
static_assert(sizeof(PoseApplyJob) == 48 && offsetof(PoseApplyJob, transforms) == 16 && offsetof(PoseApplyJob, enabled) == 32);
// The index fills bytes 16 to 19 and the 12-byte handle follows directly, so this record has no
// padding.
static_assert(sizeof(LocalPositionWriteJob) == 32 && offsetof(LocalPositionWriteJob, index) == 16 &&
              offsetof(LocalPositionWriteJob, target) == 20);
static_assert(sizeof(WorldOffsetJob) == 48 && offsetof(WorldOffsetJob, offset) == 16 &&
              offsetof(WorldOffsetJob, moveSecondBone) == 32 && offsetof(WorldOffsetJob, secondBone) == 36);
static_assert(sizeof(RotationOffsetPair) == 68 && offsetof(RotationOffsetPair, unread) == 1 &&
              offsetof(RotationOffsetPair, parent) == 12 && offsetof(RotationOffsetPair, child) == 24 &&
              offsetof(RotationOffsetPair, parentOffset) == 36 && offsetof(RotationOffsetPair, childOffset) == 52);
static_assert(sizeof(PoseOffsetJob) == 64 && offsetof(PoseOffsetJob, root) == 16 && offsetof(PoseOffsetJob, offset) == 32 &&
              offsetof(PoseOffsetJob, moveFollower) == 48 && offsetof(PoseOffsetJob, follower) == 52);
static_assert(sizeof(PoseBlendJob) == 256 && offsetof(PoseBlendJob, extraBoneA) == 32 &&
              offsetof(PoseBlendJob, extraBoneB) == 44 && offsetof(PoseBlendJob, blendExtraBones) == 56 &&
              offsetof(PoseBlendJob, blendProperties) == 57 && offsetof(PoseBlendJob, propertyTargets) == 64 &&
              offsetof(PoseBlendJob, extraBoneTargets) == 80 && offsetof(PoseBlendJob, bones) == 96 &&
              offsetof(PoseBlendJob, boneTargets) == 112 && offsetof(PoseBlendJob, rootTarget) == 128 &&
              offsetof(PoseBlendJob, streamWeight) == 144 && offsetof(PoseBlendJob, followAmount) == 160 &&
              offsetof(PoseBlendJob, amount) == 176 && offsetof(PoseBlendJob, modeSwitch) == 192 &&
              offsetof(PoseBlendJob, modeWeight) == 208 && offsetof(PoseBlendJob, scaleForMax) == 224 &&
              offsetof(PoseBlendJob, propertyModes) == 240);
static_assert(sizeof(BestFrameSearchJob) == 96 && offsetof(BestFrameSearchJob, queryPose) == 16 &&
              offsetof(BestFrameSearchJob, candidateFeatures) == 32 && offsetof(BestFrameSearchJob, candidatePoses) == 48 &&
              offsetof(BestFrameSearchJob, bestFeatureOffset) == 64 && offsetof(BestFrameSearchJob, bestPoseOffset) == 80);

} // namespace jobkernels
