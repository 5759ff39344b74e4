// Motion generation in the background: one pipeline, one worker thread that
// runs requests in queue order, and a result queue that reaches the caller
// only inside `pollCallbacks`, on the caller's thread. The requests queued
// since the last cancellation form the current chain; cancelling drops the
// queued ones and makes the running one's result stale.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "motionsynth/interface/Records.h"
#include "motionsynth/pipeline/AnimationInference.h"

namespace lum::controller {

using pipeline::BodyGenerationContext;
using pipeline::FaceGenerationContext;

struct InBetweenAnimationResult {
    AnimationResult result;
    std::string requestId;
    bool success = true;
};

struct FaceBatchResult {
    AnimationResult result;
    std::string requestId;
    bool success = true;
    std::vector<float> samples;
    int32_t sampleRate = 0;
    bool isFirstBatch = false;
    bool isFinalBatch = false;
};

struct BodyBatchResult {
    AnimationResult result;
    std::string requestId;
    bool success = true;
    bool isFirstBatch = false;
    bool isFinalBatch = false;
};

struct FaceContextCreateResult {
    AnimationResult result;
    std::string requestId;
    uint64_t requestTag = 0;
    bool success = true;
    std::shared_ptr<FaceGenerationContext> context;
};

struct BodyContextCreateResult {
    AnimationResult result;
    std::string requestId;
    uint64_t requestTag = 0;
    bool success = true;
    std::shared_ptr<BodyGenerationContext> context;
};

using ControllerResult = std::variant<InBetweenAnimationResult, FaceBatchResult, BodyBatchResult,
                                      FaceContextCreateResult, BodyContextCreateResult>;

class AnimationGenerationController {
public:
    // Starts the worker; throws when the pipeline or the thread cannot be made.
    AnimationGenerationController();
    ~AnimationGenerationController();
    AnimationGenerationController(const AnimationGenerationController&) = delete;
    AnimationGenerationController& operator=(const AnimationGenerationController&) = delete;

    // Aborts the running generation, stops and joins the worker, then drops
    // the queued requests and undelivered results. Later requests never run.
    void shutdown();

    // On the caller's thread (never the process's main thread).
    bool loadModels();
    void loadModelsAsync();
    bool isLoaded() const;
    void setAcceleration(const AccelerationConfig& config);
    void setNoiseData(std::vector<float> body, std::vector<float> face, std::vector<float> extra);

    void setInBetweenResultCallback(std::function<void(const InBetweenAnimationResult&)> callback);
    void setFaceBatchResultCallback(std::function<void(const FaceBatchResult&)> callback);
    void setBodyBatchResultCallback(std::function<void(const BodyBatchResult&)> callback);
    void setFaceContextResultCallback(std::function<void(const FaceContextCreateResult&)> callback);
    void setBodyContextResultCallback(std::function<void(const BodyContextCreateResult&)> callback);

    // Encodes on the calling thread, beside whatever the worker runs; null
    // when nothing was encoded (not loaded, aborted).
    std::shared_ptr<EncodedAudioResult> encodeAudioBatch(std::span<const float> samples);

    // Queues `work` in the current chain; its result completes `record`.
    void executeOnThread(ControllerResult record, std::function<AnimationResult()> work);
    void cancelCurrentGenerationChain();
    // Delivers every queued record to its callback, in queue order.
    void pollCallbacks();

    void startInBetweenGeneration(std::string requestId, std::vector<float> start, std::vector<float> end,
                                  InbetweenFrameCount count, bool normalizeStart, bool normalizeEnd,
                                  int32_t smoothingWindow, float blendStart, uint64_t smoothingJointMask,
                                  bool collectTiming);
    void requestBodyGenerationContext(std::string requestId, uint64_t requestTag, std::vector<float> keyframes,
                                      bool normalizeKeyframes);
    void requestFaceGenerationContext(std::string requestId, uint64_t requestTag, std::vector<float> keyframes);
    // Return the successor the queued task fills, at once; null (with a
    // failed record queued) for a null context or batch.
    std::shared_ptr<BodyGenerationContext> generateBodyFromBatch(std::string requestId,
                                                                 std::shared_ptr<const BodyGenerationContext> context,
                                                                 std::shared_ptr<const EncodedAudioResult> batch,
                                                                 bool isFirstBatch, bool isFinalBatch,
                                                                 std::vector<float> target, float heading,
                                                                 AnimationConfig settings, bool collectTiming);
    std::shared_ptr<FaceGenerationContext> generateFaceFromBatch(std::string requestId,
                                                                 std::shared_ptr<const FaceGenerationContext> context,
                                                                 std::shared_ptr<const EncodedAudioResult> batch,
                                                                 std::vector<float> samples, int32_t sampleRate,
                                                                 bool isFirstBatch, bool isFinalBatch,
                                                                 AnimationConfig settings, bool collectTiming);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace lum::controller
