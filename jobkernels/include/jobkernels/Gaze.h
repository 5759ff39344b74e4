// Records of the eye-gaze jobs: the gaze that the face's eye blend shapes express, turned into
// a point the eyes look at, smoothed, sometimes sent to the camera, then written back.
#pragma once

#include "jobkernels/EngineTypes.h"

namespace jobkernels {

// The job record holds four property handles and one geometry block for each of two eyes, then the
// limits for looking at the camera, then pointers to switches, a clock and the gaze state. That
// state sits behind a pointer and so can carry over between evaluations. The random state and the
// initialised flag sit in the record itself, so their progress is kept only if the same record is
// passed in again; a fresh copy goes on from whatever values were copied.
struct GazeEyeJobData {
    TransformStreamHandle eye;
    TransformStreamHandle eyeParent;
    TransformStreamHandle pivot;
    bool usePivot;
    Vector3 forwardAxis;
    Vector3 upAxis;
    Quaternion restLocalRotation;
    float pivotForwardOffset;
    float eyeForwardOffset;
    // These five run in, out, up, down, neutral, while the property handles in the job run down,
    // in, out, up, so one index cannot serve both.
    Vector3 inPosition;
    Vector3 outPosition;
    Vector3 upPosition;
    Vector3 downPosition;
    Vector3 neutralPosition;
};

struct BlendShapesGazeJobState {
    // The second eye comes first in both pairs, the reverse of the job record. Filling them as
    // first, second would exchange the eyes, and no type would catch it.
    Vector3 secondEyeTarget;
    Vector3 firstEyeTarget;
    Vector3 secondEyeGaze;
    Vector3 firstEyeGaze;
    bool lookingAtCamera;
    // These two are points on a clock, while the job's look durations and intervals are spans. If
    // the clock restarts and this state is kept, the stored times lie ahead of it.
    float lookEndTime;
    float nextLookTime;
};

struct GazeBlendShapesAnimationJob {
    PropertyStreamHandle firstEyeDown, firstEyeIn, firstEyeOut, firstEyeUp;
    PropertyStreamHandle secondEyeDown, secondEyeIn, secondEyeOut, secondEyeUp;
    GazeEyeJobData firstEye;
    GazeEyeJobData secondEye;
    TransformSceneHandle camera;
    float maxCameraAngle;
    float gazeSpeed;
    float minLookDuration, maxLookDuration;
    float minLookInterval, maxLookInterval;
    float gazeDistance;
    // The switch is read through a pointer, so it can be flipped without rebuilding the record; a
    // bool element is one byte.
    NativeArray<bool> enabled;
    NativeArray<float> time;
    NativeArray<BlendShapesGazeJobState> state;
    NativeArray<bool> lookAtCameraEnabled;
    uint32_t randomState;
    bool initialised;
};

// The job embeds this block twice by value, at 128 and 276, so growth counts double: one more
// float would move camera from 424 to 432.
static_assert(sizeof(GazeEyeJobData) == 148);
static_assert(offsetof(GazeEyeJobData, eyeParent) == 12 && offsetof(GazeEyeJobData, pivot) == 24 &&
              offsetof(GazeEyeJobData, usePivot) == 36 && offsetof(GazeEyeJobData, forwardAxis) == 40 &&
              offsetof(GazeEyeJobData, upAxis) == 52 && offsetof(GazeEyeJobData, restLocalRotation) == 64 &&
              offsetof(GazeEyeJobData, pivotForwardOffset) == 80 && offsetof(GazeEyeJobData, eyeForwardOffset) == 84 &&
              offsetof(GazeEyeJobData, inPosition) == 88 && offsetof(GazeEyeJobData, outPosition) == 100 &&
              offsetof(GazeEyeJobData, upPosition) == 112 && offsetof(GazeEyeJobData, downPosition) == 124 &&
              offsetof(GazeEyeJobData, neutralPosition) == 136);

static_assert(sizeof(BlendShapesGazeJobState) == 60);
static_assert(offsetof(BlendShapesGazeJobState, firstEyeTarget) == 12 &&
              offsetof(BlendShapesGazeJobState, secondEyeGaze) == 24 &&
              offsetof(BlendShapesGazeJobState, firstEyeGaze) == 36 &&
              offsetof(BlendShapesGazeJobState, lookingAtCamera) == 48 &&
              offsetof(BlendShapesGazeJobState, lookEndTime) == 52 && offsetof(BlendShapesGazeJobState, nextLookTime) == 56);

// gazeDistance ends at 460 and the next array's pointer needs 464; at the end, initialised stops
// at 533 and padding brings the size to 536.
static_assert(sizeof(GazeBlendShapesAnimationJob) == 536);
// Some handles are held by declared order alone: firstEyeOut and firstEyeUp at 32 and 48,
// secondEyeIn and secondEyeOut at 80 and 96.
static_assert(offsetof(GazeBlendShapesAnimationJob, firstEyeIn) == 16 &&
              offsetof(GazeBlendShapesAnimationJob, secondEyeDown) == 64 &&
              offsetof(GazeBlendShapesAnimationJob, secondEyeUp) == 112 &&
              offsetof(GazeBlendShapesAnimationJob, firstEye) == 128 &&
              offsetof(GazeBlendShapesAnimationJob, secondEye) == 276 &&
              offsetof(GazeBlendShapesAnimationJob, camera) == 424 &&
              offsetof(GazeBlendShapesAnimationJob, maxCameraAngle) == 432 &&
              offsetof(GazeBlendShapesAnimationJob, gazeSpeed) == 436 &&
              offsetof(GazeBlendShapesAnimationJob, minLookDuration) == 440 &&
              offsetof(GazeBlendShapesAnimationJob, maxLookDuration) == 444 &&
              offsetof(GazeBlendShapesAnimationJob, minLookInterval) == 448 &&
              offsetof(GazeBlendShapesAnimationJob, maxLookInterval) == 452 &&
              offsetof(GazeBlendShapesAnimationJob, gazeDistance) == 456 &&
              offsetof(GazeBlendShapesAnimationJob, enabled) == 464 && offsetof(GazeBlendShapesAnimationJob, time) == 480 &&
              offsetof(GazeBlendShapesAnimationJob, state) == 496 &&
              offsetof(GazeBlendShapesAnimationJob, lookAtCameraEnabled) == 512 &&
              offsetof(GazeBlendShapesAnimationJob, randomState) == 528 &&
              offsetof(GazeBlendShapesAnimationJob, initialised) == 532);

} // namespace jobkernels
