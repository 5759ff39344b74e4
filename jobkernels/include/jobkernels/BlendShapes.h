// Records of the two jobs that drive the face's blend-shape weights: the queue played against
// a clock with spring-damped splices and per-channel remaps, and the writer of one stored frame.
#pragma once

#include "jobkernels/EngineTypes.h"

namespace jobkernels {

inline constexpr int32_t kBlendShapesCount = 52;

// Filled by position in braces, so swapping two fields of the same type would still compile and
// silently exchange their values. alignment names the two bytes that bring low to offset 4.
struct BlendShapeRemap {
    uint8_t enabled;
    uint8_t useCurve;
    uint8_t alignment[2];
    float low;
    float high;
    int32_t steps;
    int32_t curveStart;
    int32_t curveLength;
};

// The record reaches the kernel as a void*, so no type check ties the two sides together; both
// must agree on this exact layout. An array takes 16 bytes and a list 8, which is why frames at 32
// is followed by pendingFrames at 40.
struct BlendShapesAnimationJob {
    NativeArray<PropertyStreamHandle> propertyHandles;
    NativeArray<int32_t> propertyIndices;
    NativeList<float> frames;
    NativeList<float> pendingFrames;
    NativeList<float> extraFrames;
    NativeList<float> pendingExtraFrames;
    NativeList<float> playedFrames;
    NativeList<float> playedExtraFrames;
    NativeArray<float> idleFrames;
    NativeArray<float> idleExtraFrames;
    // One byte at offset 112; three bytes of padding follow, so that frameInterval starts at 116.
    bool playing;
    float frameInterval;
    float transitionHalflife;
    int32_t channelCount;
    int32_t extraCount;
    int32_t historyFrames;
    // This, autoInterrupted, time and remapEnabled are arrays although the fuzzer gives each a
    // single cell: the value lies outside the record, which holds only the means to reach it.
    NativeArray<bool> interruptRequested;
    NativeArray<bool> autoInterrupted;
    NativeArray<float> time;
    NativeArray<float> currentValues;
    NativeArray<float> nextValues;
    NativeArray<float> transitionOffsets;
    NativeArray<float> transitionVelocities;
    NativeArray<bool> remapEnabled;
    NativeArray<BlendShapeRemap> channelRemaps;
    NativeArray<float> remapCurves;
    float lastFrameTime;
    float nextFrameTime;
    float damping;
    float dampingStep;
    float decay;
    // The flag at 316 is the last field; three bytes of padding round the record up to 320, a
    // multiple of the 8 bytes its pointers align to.
    bool initialised;
};

// Needs no counts of its own: the lengths travel with the arrays and the list. enabled sits at 56
// and padding fills the record to 64.
struct BlendShapeWriteJob {
    NativeArray<PropertyStreamHandle> propertyHandles;
    NativeArray<int32_t> propertyIndices;
    NativeList<float> frames;
    NativeArray<float> normalizedTime;
    bool enabled;
};

static_assert(sizeof(BlendShapeRemap) == 24 && offsetof(BlendShapeRemap, useCurve) == 1 &&
              offsetof(BlendShapeRemap, low) == 4 && offsetof(BlendShapeRemap, high) == 8 &&
              offsetof(BlendShapeRemap, steps) == 12 && offsetof(BlendShapeRemap, curveStart) == 16 &&
              offsetof(BlendShapeRemap, curveLength) == 20);

// The size alone catches an added or removed field only when padding does not absorb it: a second
// bool after playing would still give 320.
static_assert(sizeof(BlendShapesAnimationJob) == 320);
// The offsets catch what the size misses, such as damping and dampingStep changing places. A field
// given another type of the same size, say float to int32_t, passes both checks, so such a change
// needs care by hand.
static_assert(offsetof(BlendShapesAnimationJob, propertyIndices) == 16 &&
              offsetof(BlendShapesAnimationJob, frames) == 32 && offsetof(BlendShapesAnimationJob, pendingFrames) == 40 &&
              offsetof(BlendShapesAnimationJob, extraFrames) == 48 &&
              offsetof(BlendShapesAnimationJob, pendingExtraFrames) == 56 &&
              offsetof(BlendShapesAnimationJob, playedFrames) == 64 &&
              offsetof(BlendShapesAnimationJob, playedExtraFrames) == 72 &&
              offsetof(BlendShapesAnimationJob, idleFrames) == 80 &&
              offsetof(BlendShapesAnimationJob, idleExtraFrames) == 96 &&
              offsetof(BlendShapesAnimationJob, playing) == 112 &&
              offsetof(BlendShapesAnimationJob, frameInterval) == 116 &&
              offsetof(BlendShapesAnimationJob, transitionHalflife) == 120 &&
              offsetof(BlendShapesAnimationJob, channelCount) == 124 &&
              offsetof(BlendShapesAnimationJob, extraCount) == 128 &&
              offsetof(BlendShapesAnimationJob, historyFrames) == 132 &&
              offsetof(BlendShapesAnimationJob, interruptRequested) == 136 &&
              offsetof(BlendShapesAnimationJob, autoInterrupted) == 152 &&
              offsetof(BlendShapesAnimationJob, time) == 168 && offsetof(BlendShapesAnimationJob, currentValues) == 184 &&
              offsetof(BlendShapesAnimationJob, nextValues) == 200 &&
              offsetof(BlendShapesAnimationJob, transitionOffsets) == 216 &&
              offsetof(BlendShapesAnimationJob, transitionVelocities) == 232 &&
              offsetof(BlendShapesAnimationJob, remapEnabled) == 248 &&
              offsetof(BlendShapesAnimationJob, channelRemaps) == 264 &&
              offsetof(BlendShapesAnimationJob, remapCurves) == 280 &&
              offsetof(BlendShapesAnimationJob, lastFrameTime) == 296 &&
              offsetof(BlendShapesAnimationJob, nextFrameTime) == 300 &&
              offsetof(BlendShapesAnimationJob, damping) == 304 &&
              offsetof(BlendShapesAnimationJob, dampingStep) == 308 && offsetof(BlendShapesAnimationJob, decay) == 312 &&
              offsetof(BlendShapesAnimationJob, initialised) == 316);

// propertyHandles is not listed because the first field starts at 0.
static_assert(sizeof(BlendShapeWriteJob) == 64 && offsetof(BlendShapeWriteJob, propertyIndices) == 16 &&
              offsetof(BlendShapeWriteJob, frames) == 32 && offsetof(BlendShapeWriteJob, normalizedTime) == 40 &&
              offsetof(BlendShapeWriteJob, enabled) == 56);

} // namespace jobkernels
