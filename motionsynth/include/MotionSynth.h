/* The C interface of libMotionSynth for hosts.
 *
 * Handles are opaque: the library allocates them in a create function and
 * frees them in the matching destroy function; destroying null does nothing.
 * No function lets an exception or a crash reach the caller for bad
 * arguments: null pointers and negative counts give the neutral result. */
#ifndef LUMORA_MOTIONSYNTH_H
#define LUMORA_MOTIONSYNTH_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Skeleton ----
 * The 61 joints of every pose frame: each joint's parent (the root has -1);
 * parents come before their children. Hosts and the library read this one
 * table. */
#define LUM_SKELETON_JOINT_COUNT 61
#define LUM_SKELETON_PARENTS_INITIALIZER \
    {-1, 0, 1, 2, 3, 4, 5, 6, 7,  \
     5, 9, 10, 11,  \
     12, 13, 14, 12, 16, 17, 12, 19, 20, 21, 12, 23, 24, 25, 12, 27, 28, 29,  \
     5, 31, 32, 33,  \
     34, 35, 36, 34, 38, 39, 34, 41, 42, 43, 34, 45, 46, 47, 34, 49, 50, 51,  \
     0, 53, 54, 55, 0, 57, 58, 59}
static const int8_t LUM_SKELETON_PARENTS[LUM_SKELETON_JOINT_COUNT] = LUM_SKELETON_PARENTS_INITIALIZER;

/* ---- Sample-rate converter ----
 * Mono float audio from one integer rate to another, block by block. Each
 * block restarts the output frame grid: feed blocks whose lengths are
 * multiples of origFreq / gcd(origFreq, newFreq) for a seamless stream (other
 * lengths drop the fraction of a frame at each boundary). A converter is
 * single-threaded: calls on one handle must not overlap. */
typedef struct LumSampleRateConverter LumSampleRateConverter;

/* windowKind 1 = Kaiser (beta used), any other value = Hann. Null when a rate
 * is not positive, lowpassFilterWidth < 1, rolloff is not positive, or the
 * kernel cannot be built. */
LumSampleRateConverter* ASR_Create(int origFreq, int newFreq, int lowpassFilterWidth, int windowKind, double rolloff,
                                   double beta);
void ASR_Destroy(LumSampleRateConverter* converter);
/* Forgets the carried history, as after creation. */
void ASR_Reset(LumSampleRateConverter* converter);
/* ceil(newFreq / origFreq * inputCount); 0 for null or inputCount <= 0. */
int ASR_GetMaxOutputLength(const LumSampleRateConverter* converter, int inputCount);
/* Converts inputCount samples as one block and writes min(outputCapacity,
 * produced) samples; returns the count written. A surplus beyond
 * outputCapacity is lost (size output with ASR_GetMaxOutputLength). A null
 * input is an empty block. */
int ASR_Process(LumSampleRateConverter* converter, const float* input, int inputCount, float* output,
                int outputCapacity);

/* ---- Synchronous generation ----
 * One pipeline; every call runs on the caller's thread and returns when the
 * work is done. Calls on one handle must not overlap, except LUM_Abort and
 * LUM_IsLoaded. Body, in-between and normalised frames are 427 floats each
 * (61 joint positions, then 61 quaternions w, x, y, z); face frames are 52
 * weights. Tokens are 18 per rollout in each of two streams. Results are
 * copied into caller buffers: min(capacity, produced) floats are written and
 * their number stored in *outCount. Size an in-between buffer for 62 frames
 * (the straight blend of a long transition) and a generation buffer for 12
 * frames per rollout. */
typedef struct LumAnimationInference LumAnimationInference;

LumAnimationInference* LUM_Create(void);
void LUM_Destroy(LumAnimationInference* inference);
/* Loads on the calling thread, which must not be the process's main thread. */
bool LUM_LoadModels(LumAnimationInference* inference);
void LUM_LoadModelsAsync(LumAnimationInference* inference);
bool LUM_IsLoaded(LumAnimationInference* inference);
/* "auto", "cpu", "gpu"/"dml", "npu"/"qnn" or a provider name; ignored once loaded. */
void LUM_SetAcceleration(LumAnimationInference* inference, const char* providerName);
void LUM_SetNoiseData(LumAnimationInference* inference, const float* bodyNoise, int bodyCount, const float* faceNoise,
                      int faceCount, const float* extraNoise, int extraCount);
int LUM_GetEncodedAudioRolloutCount(LumAnimationInference* inference, int sampleCount);
/* Samples at 15000 Hz. False with *outRolloutCount = the rollouts needed when
 * tokenCapacity is below 18 per rollout. */
bool LUM_EncodeAudio(LumAnimationInference* inference, const float* samples, int sampleCount, int64_t* hubertTokens,
                     int64_t* beatsTokens, int tokenCapacity, int* outRolloutCount);
bool LUM_GenerateBodyFromEncodedAudio(LumAnimationInference* inference, const int64_t* hubertTokens,
                                      const int64_t* beatsTokens, int rolloutCount, const float* keyframes,
                                      int keyframeFloatCount, const float* targetPosition, float targetYaw,
                                      int denoiseStepsBody, int animationStyle, int seed, int normalizeKeyframes,
                                      float* out, int outCapacity, int* outCount);
bool LUM_GenerateFaceFromEncodedAudio(LumAnimationInference* inference, const int64_t* hubertTokens,
                                      const int64_t* beatsTokens, int rolloutCount, const float* faceKeyframes,
                                      int faceKeyframeFloatCount, int denoiseStepsFace, int faceAnimationStyle,
                                      int seed, float* out, int outCapacity, int* outCount);
/* frameCount 24 selects the short transition, any other value the long one. */
bool LUM_GenerateInbetween(LumAnimationInference* inference, const float* startFrames, int startFloatCount,
                           const float* endFrames, int endFloatCount, int frameCount, int normalizeStart,
                           int normalizeEnd, float blendStart, int smoothingWindow, uint64_t smoothingJointMask,
                           float* out, int outCapacity, int* outCount);
bool LUM_NormalizeFullAnimation(LumAnimationInference* inference, const float* frames, int frameCount, float* out,
                                int outCapacity, int* outCount);
void LUM_Abort(LumAnimationInference* inference);
void LUM_Reset(LumAnimationInference* inference);

/* ---- Asynchronous generation ----
 * A controller runs requests in order on its own worker; results reach the
 * registered callbacks only inside ACC_PollCallbacks, on the polling thread.
 * Any thread may call any ACC_ function. Batch and context holders handed out
 * by the library are owned by the receiver and released exactly once with
 * their destroy function; passing one to a call does not consume it. */
typedef struct LumGenerationController LumGenerationController;
typedef struct LumEncodedBatch LumEncodedBatch;
typedef struct LumBodyContext LumBodyContext;
typedef struct LumFaceContext LumFaceContext;

typedef void (*InBetweenResultCallback)(const char* requestId, const float* frames, int floatCount, int frameCount,
                                        bool success, float meanMsPerRollout);
typedef void (*BodyContextResultCallback)(const char* requestId, uint64_t requestTag, bool success,
                                          LumBodyContext* context);
typedef void (*FaceContextResultCallback)(const char* requestId, uint64_t requestTag, bool success,
                                          LumFaceContext* context);
typedef void (*FaceBatchResultCallback)(const char* requestId, const float* faceFrames, int faceFloatCount,
                                        const float* samples, int sampleCount, int sampleRate, int frameCount,
                                        bool success, float meanMsPerRollout, int isFirstBatch, int isFinalBatch);
typedef void (*BodyBatchResultCallback)(const char* requestId, const float* frames, int floatCount, int frameCount,
                                        bool success, bool isFirstBatch, bool isFinalBatch, float meanMsPerRollout);

LumGenerationController* ACC_Create(void);
void ACC_Destroy(LumGenerationController* controller);
bool ACC_LoadModels(LumGenerationController* controller);
void ACC_LoadModelsAsync(LumGenerationController* controller);
bool ACC_IsLoaded(LumGenerationController* controller);
void ACC_SetAcceleration(LumGenerationController* controller, const char* providerName);
void ACC_SetNoiseData(LumGenerationController* controller, const float* bodyNoise, int bodyCount,
                      const float* faceNoise, int faceCount, const float* extraNoise, int extraCount);
void ACC_PollCallbacks(LumGenerationController* controller);
void ACC_CancelCurrentGenerationChain(LumGenerationController* controller);
void ACC_SetInBetweenResultCallback(LumGenerationController* controller, InBetweenResultCallback callback);
void ACC_SetFaceContextResultCallback(LumGenerationController* controller, FaceContextResultCallback callback);
void ACC_SetBodyContextResultCallback(LumGenerationController* controller, BodyContextResultCallback callback);
void ACC_SetFaceBatchResultCallback(LumGenerationController* controller, FaceBatchResultCallback callback);
void ACC_SetBodyBatchResultCallback(LumGenerationController* controller, BodyBatchResultCallback callback);
void ACC_StartInBetweenGeneration(LumGenerationController* controller, const char* requestId, const float* startFrames,
                                  int startFloatCount, const float* endFrames, int endFloatCount, int frameCount,
                                  int normalizeStart, int normalizeEnd, int smoothingWindow, float blendStart,
                                  uint64_t smoothingJointMask, int collectTiming);
void ACC_RequestBodyGenerationContext(LumGenerationController* controller, const char* requestId, uint64_t requestTag,
                                      const float* keyframes, int keyframeFloatCount, int normalizeKeyframes);
void ACC_RequestFaceGenerationContext(LumGenerationController* controller, const char* requestId, uint64_t requestTag,
                                      const float* keyframes, int keyframeFloatCount);
/* Return the successor context at once (usable for the next batch before its
 * generation ran), or null for a null handle, context, batch or target. */
LumBodyContext* ACC_GenerateBodyFromBatch(LumGenerationController* controller, const char* requestId,
                                          LumBodyContext* context, LumEncodedBatch* batch, int isFirstBatch,
                                          int isFinalBatch, const float* targetPosition, float targetYaw,
                                          int denoiseStepsBody, int animationStyle, int seed, int collectTiming);
LumBodyContext* ACC_GenerateBodyFromBatchMix(LumGenerationController* controller, const char* requestId,
                                             LumBodyContext* context, LumEncodedBatch* batch, int isFirstBatch,
                                             int isFinalBatch, const float* targetPosition, float targetYaw,
                                             int denoiseStepsBody, int animationStyle, const int* mixStyles,
                                             const float* mixWeights, int mixCount, int seed, int collectTiming);
LumFaceContext* ACC_GenerateFaceFromBatch(LumGenerationController* controller, const char* requestId,
                                          LumFaceContext* context, LumEncodedBatch* batch, const float* samples,
                                          int sampleCount, int sampleRate, int isFirstBatch, int isFinalBatch,
                                          int denoiseStepsFace, int faceAnimationStyle, int seed, int collectTiming);
LumFaceContext* ACC_GenerateFaceFromBatchMix(LumGenerationController* controller, const char* requestId,
                                             LumFaceContext* context, LumEncodedBatch* batch, const float* samples,
                                             int sampleCount, int sampleRate, int isFirstBatch, int isFinalBatch,
                                             int denoiseStepsFace, int faceAnimationStyle, const int* mixStyles,
                                             const float* mixWeights, int mixCount, int seed, int collectTiming);
void ACC_DestroyEncodedBatch(LumEncodedBatch* batch);
void ACC_DestroyBodyGenerationContext(LumBodyContext* context);
void ACC_DestroyFaceGenerationContext(LumFaceContext* context);

/* ---- Audio batch processor ----
 * Cuts speech deltas at any rate into the encoder's 15 kHz batches, encodes
 * each through the bound controller on the calling thread and hands it to the
 * callback with the input-rate audio of its hop. Single-threaded; the
 * controller must outlive the processor; the callback must not destroy the
 * processor that calls it. */
typedef struct LumAudioBatchProcessor LumAudioBatchProcessor;
typedef void (*AudioBatchCallback)(const char* requestId, LumEncodedBatch* batch, const float* inputSamples,
                                   int inputCount, int sampleRate, bool isFirst, bool isLast);

/* sampleRate below 1 means 24000; null for a null controller. */
LumAudioBatchProcessor* ABP_Create(int sampleRate, LumGenerationController* controller);
void ABP_Destroy(LumAudioBatchProcessor* processor);
void ABP_SetBatchCallback(LumAudioBatchProcessor* processor, AudioBatchCallback callback);
/* sampleRate <= 0 keeps the current rate. */
void ABP_ProcessAudioDelta(LumAudioBatchProcessor* processor, const char* requestId, const float* samples,
                           int sampleCount, int sampleRate);
void ABP_Finish(LumAudioBatchProcessor* processor, const char* requestId);
void ABP_Reset(LumAudioBatchProcessor* processor);

#ifdef __cplusplus
}
#endif

#endif
