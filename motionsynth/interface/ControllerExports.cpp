// The ACC_ and ABP_ exports: a controller handle is the controller; batches
// and contexts cross as holders of one shared reference each.
#include <algorithm>
#include <atomic>
#include <new>
#include <optional>

#include "motionsynth/audio/AudioGenerationProcessor.h"
#include "motionsynth/controller/GenerationController.h"
#include "motionsynth/include/MotionSynth.h"
#include "motionsynth/interface/Barrier.h"
#include "motionsynth/interface/Holder.h"

using lum::controller::AnimationGenerationController;

// The handle owns the controller by value, so deleting the handle destroys the controller with it.
// Holders given out earlier are separate allocations and still have to be released one by one.
struct LumGenerationController {
    AnimationGenerationController controller;
};
// A named struct rather than an alias of SharedHolder, because C cannot name a template instance
// but can carry a pointer to an opaque struct. The two context holders below follow the same
// pattern.
struct LumEncodedBatch : lum::SharedHolder<lum::EncodedAudioResult> {};
struct LumBodyContext : lum::SharedHolder<lum::pipeline::BodyGenerationContext> {};
struct LumFaceContext : lum::SharedHolder<lum::pipeline::FaceGenerationContext> {};

// The batch lambda installed by ABP_Create captures this object's address, so a handle must stay
// where it was allocated and must not be copied or moved into another object.
struct LumAudioBatchProcessor {
    explicit LumAudioBatchProcessor(int rate, LumGenerationController* bound) : processor(rate), controller(bound) {}
    lum::audio::AudioGenerationProcessor processor;
    // Not owned. It is dereferenced for each batch that gets encoded, so the controller has to
    // outlive this processor.
    LumGenerationController* controller;
    // Read again for every batch. While it is null, finished batches are dropped before they are
    // encoded; they are not kept for a later callback.
    AudioBatchCallback callback = nullptr;
};

namespace {

// Takes a copy that the library owns, so the host may reuse or free its array as soon as the
// export returns, even if the work runs later. The count is in elements, not bytes.
template <class T>
std::vector<T> copied(const T* data, int count) {
    // Besides null, this stops a negative count: with -1 the range below would end before it
    // began.
    if (!data || count <= 0) return {};
    return std::vector<T>(data, data + count);
}

// One StyleWeight per entry, only with both arrays and at least one entry.
std::vector<lum::StyleWeight> styleMix(const int* styles, const float* weights, int count) {
    // Styles and weights are paired by index under one shared count, so both arrays need at least
    // that many entries. Styles {3, 9} with weights {0.25, 0.75} and count 2 give {3, 0.25} and
    // {9, 0.75}. The weights are passed on as they are, without being scaled to a sum of 1. An
    // empty result means that no mix was given.
    std::vector<lum::StyleWeight> mix;
    if (!styles || !weights || count < 1) return mix;
    mix.reserve(size_t(count));
    for (int i = 0; i < count; ++i) mix.push_back({styles[i], weights[i]});
    return mix;
}

// The body half or the face half from the call; the other half holds the
// filler values nobody reads.
lum::AnimationConfig halfConfig(bool body, int steps, int style, std::vector<lum::StyleWeight> mix, int seed) {
    // For example, body true with steps 8, style 12 and seed 7 gives 8 and 12 for the body, and 4
    // and 28 for the face. With body false the face gets 8 and 12, and the body gets 4 and 35.
    // Only the chosen half receives the mix; the seed is set either way, and other fields keep
    // their defaults.
    lum::AnimationConfig config;
    config.denoiseStepsBody = body ? steps : 4;
    config.animationStyle = body ? style : 35;
    config.denoiseStepsFace = body ? 4 : steps;
    config.faceAnimationStyle = body ? 28 : style;
    (body ? config.bodyStyleMix : config.faceStyleMix) = std::move(mix);
    config.seed = seed;
    return config;
}

// An empty array crosses as a null pointer with count 0.
const float* dataOrNull(const std::vector<float>& values) { return values.empty() ? nullptr : values.data(); }

// Shared path of the callback exports. The setter receives the raw function pointer and either
// wraps it in a lambda that flattens the C++ result into C arguments, or passes nullptr on to
// clear the slot. A null pointer must not be wrapped: the lambda would count as a set callback and
// then call through null.
template <class Callback, class Setter>
void setCallback(LumGenerationController* handle, Callback callback, Setter setter) {
    if (!handle) return;
    lum::barrier([&] { setter(handle->controller, callback); });
}

// Common body of the plain and the mix export. The flags count as true for any nonzero value. The
// caller keeps both the context and the batch holder; the successor context comes back in a new
// holder, which has to be released separately from the old one.
LumBodyContext* bodyFromBatch(LumGenerationController* handle, const char* requestId, LumBodyContext* context,
                              LumEncodedBatch* batch, int isFirstBatch, int isFinalBatch, const float* targetPosition,
                              float targetYaw, lum::AnimationConfig config, int collectTiming) {
    // A target position is mandatory here, and three floats are read from it without a count to
    // check against.
    if (!handle || !context || !batch || !targetPosition) return nullptr;
    return lum::barrier<LumBodyContext*>(nullptr, [&] {
        auto successor = handle->controller.generateBodyFromBatch(
            lum::requestIdFrom(requestId), context->ref, batch->ref, isFirstBatch != 0, isFinalBatch != 0,
            std::vector<float>(targetPosition, targetPosition + 3), targetYaw, std::move(config), collectTiming != 0);
        // Null is returned when the controller yields no successor, when the holder cannot be
        // allocated, and when anything was thrown, so the caller cannot tell these cases apart.
        return lum::newHolderAs<LumBodyContext>(std::move(successor));
    });
}

// Face counterpart of bodyFromBatch, with the same ownership: the holders passed in stay with the
// caller and the result is a new one.
LumFaceContext* faceFromBatch(LumGenerationController* handle, const char* requestId, LumFaceContext* context,
                              LumEncodedBatch* batch, const float* samples, int sampleCount, int sampleRate,
                              int isFirstBatch, int isFinalBatch, lum::AnimationConfig config, int collectTiming) {
    // The samples are not part of this check: null samples or a count below 1 reach the controller
    // as an empty vector.
    if (!handle || !context || !batch) return nullptr;
    return lum::barrier<LumFaceContext*>(nullptr, [&] {
        auto successor = handle->controller.generateFaceFromBatch(
            lum::requestIdFrom(requestId), context->ref, batch->ref, copied(samples, sampleCount), sampleRate,
            isFirstBatch != 0, isFinalBatch != 0, std::move(config), collectTiming != 0);
        return lum::newHolderAs<LumFaceContext>(std::move(successor));
    });
}

}  // namespace

extern "C" {

// Returns null if construction throws or memory runs out, so the host has to test the handle
// before relying on it.
LUM_EXPORT LumGenerationController* ACC_Create(void) {
    return lum::barrier<LumGenerationController*>(nullptr, [] { return new LumGenerationController{}; });
}

// Destroy every audio batch processor bound to this controller first, because each keeps a bare
// pointer to it. A null handle does nothing.
LUM_EXPORT void ACC_Destroy(LumGenerationController* controller) {
    lum::barrier([&] { delete controller; });
}

// False covers a null handle, a load that reported failure and a load that threw; only the last
// two involve the controller at all.
LUM_EXPORT bool ACC_LoadModels(LumGenerationController* controller) {
    return lum::barrier(false, [&] { return controller && controller->controller.loadModels(); });
}

LUM_EXPORT void ACC_LoadModelsAsync(LumGenerationController* controller) {
    lum::barrier([&] {
        if (controller) controller->controller.loadModelsAsync();
    });
}

LUM_EXPORT bool ACC_IsLoaded(LumGenerationController* controller) {
    return controller && controller->controller.isLoaded();
}

// The name is parsed before the setter is called, so if parsing throws, the controller keeps its
// current setting.
LUM_EXPORT void ACC_SetAcceleration(LumGenerationController* controller, const char* providerName) {
    lum::barrier([&] {
        if (controller) controller->controller.setAcceleration(lum::parseAccelerationConfig(providerName));
    });
}

// The three arrays are independent: one that is null or has a count below 1 arrives as an empty
// vector, while the others are still copied in full.
LUM_EXPORT void ACC_SetNoiseData(LumGenerationController* controller, const float* bodyNoise, int bodyCount,
                                 const float* faceNoise, int faceCount, const float* extraNoise, int extraCount) {
    lum::barrier([&] {
        if (controller)
            controller->controller.setNoiseData(copied(bodyNoise, bodyCount), copied(faceNoise, faceCount),
                                                copied(extraNoise, extraCount));
    });
}

// There is no return value, so an exception that escapes polling shows up only as the barrier's
// line on stderr.
LUM_EXPORT void ACC_PollCallbacks(LumGenerationController* controller) {
    lum::barrier([&] {
        if (controller) controller->controller.pollCallbacks();
    });
}

LUM_EXPORT void ACC_CancelCurrentGenerationChain(LumGenerationController* controller) {
    lum::barrier([&] {
        if (controller) controller->controller.cancelCurrentGenerationChain();
    });
}

LUM_EXPORT void ACC_SetInBetweenResultCallback(LumGenerationController* controller, InBetweenResultCallback callback) {
    setCallback(controller, callback, [](AnimationGenerationController& c, InBetweenResultCallback cb) {
        if (!cb) return c.setInBetweenResultCallback(nullptr);
        c.setInBetweenResultCallback([cb](const lum::controller::InBetweenAnimationResult& r) {
            // The id and frame pointers reach into the result object, so the receiver has to copy
            // whatever it wants to keep after the callback returns. The second number is a count
            // of floats, the third a count of frames.
            cb(r.requestId.c_str(), dataOrNull(r.result.frames), int(r.result.frames.size()), r.result.frameCount,
               r.success, lum::meanRolloutMs(r.result.timing));
        });
    });
}

LUM_EXPORT void ACC_SetFaceContextResultCallback(LumGenerationController* controller, FaceContextResultCallback callback) {
    setCallback(controller, callback, [](AnimationGenerationController& c, FaceContextResultCallback cb) {
        if (!cb) return c.setFaceContextResultCallback(nullptr);
        c.setFaceContextResultCallback([cb](const lum::controller::FaceContextCreateResult& r) {
            // Each call creates a new holder, which the receiver owns and frees with
            // ACC_DestroyFaceGenerationContext. The pointer is null if the result has no context
            // or the holder could not be allocated, so it needs its own check besides the success
            // flag.
            cb(r.requestId.c_str(), r.requestTag, r.success, lum::newHolderAs<LumFaceContext>(r.context));
        });
    });
}

LUM_EXPORT void ACC_SetBodyContextResultCallback(LumGenerationController* controller, BodyContextResultCallback callback) {
    setCallback(controller, callback, [](AnimationGenerationController& c, BodyContextResultCallback cb) {
        if (!cb) return c.setBodyContextResultCallback(nullptr);
        c.setBodyContextResultCallback([cb](const lum::controller::BodyContextCreateResult& r) {
            // As with the face context, the receiver owns this holder; it is freed with
            // ACC_DestroyBodyGenerationContext.
            cb(r.requestId.c_str(), r.requestTag, r.success, lum::newHolderAs<LumBodyContext>(r.context));
        });
    });
}

LUM_EXPORT void ACC_SetFaceBatchResultCallback(LumGenerationController* controller, FaceBatchResultCallback callback) {
    setCallback(controller, callback, [](AnimationGenerationController& c, FaceBatchResultCallback cb) {
        if (!cb) return c.setFaceBatchResultCallback(nullptr);
        c.setFaceBatchResultCallback([cb](const lum::controller::FaceBatchResult& r) {
            // Carries two arrays, face frames and audio samples, each followed by its own float
            // count. Either can be null with count 0. Both are borrowed from the result for the
            // length of the call.
            cb(r.requestId.c_str(), dataOrNull(r.result.faceFrames), int(r.result.faceFrames.size()),
               dataOrNull(r.samples), int(r.samples.size()), r.sampleRate, r.result.frameCount, r.success,
               lum::meanRolloutMs(r.result.timing), r.isFirstBatch ? 1 : 0, r.isFinalBatch ? 1 : 0);
        });
    });
}

LUM_EXPORT void ACC_SetBodyBatchResultCallback(LumGenerationController* controller, BodyBatchResultCallback callback) {
    setCallback(controller, callback, [](AnimationGenerationController& c, BodyBatchResultCallback cb) {
        if (!cb) return c.setBodyBatchResultCallback(nullptr);
        c.setBodyBatchResultCallback([cb](const lum::controller::BodyBatchResult& r) {
            // The argument order differs from the face callback: here the batch flags come before
            // the timing value, there they come after it.
            cb(r.requestId.c_str(), dataOrNull(r.result.frames), int(r.result.frames.size()), r.result.frameCount,
               r.success, r.isFirstBatch, r.isFinalBatch, lum::meanRolloutMs(r.result.timing));
        });
    });
}

// Both frame arrays are measured in floats, not frames, and are copied before the controller is
// called, so the host need not keep them alive. A failure to start is not returned; the barrier
// only reports it on stderr.
LUM_EXPORT void ACC_StartInBetweenGeneration(LumGenerationController* controller, const char* requestId,
                                             const float* startFrames, int startFloatCount, const float* endFrames,
                                             int endFloatCount, int frameCount, int normalizeStart, int normalizeEnd,
                                             int smoothingWindow, float blendStart, uint64_t smoothingJointMask,
                                             int collectTiming) {
    lum::barrier([&] {
        if (!controller) return;
        controller->controller.startInBetweenGeneration(
            lum::requestIdFrom(requestId), copied(startFrames, startFloatCount), copied(endFrames, endFloatCount),
            lum::inbetweenFrameCountFrom(frameCount), normalizeStart != 0, normalizeEnd != 0, smoothingWindow,
            blendStart, smoothingJointMask, collectTiming != 0);
    });
}

// The tag travels beside the request id, and the context result has a field for each, which lets
// the host match an answer to its request.
LUM_EXPORT void ACC_RequestBodyGenerationContext(LumGenerationController* controller, const char* requestId,
                                                 uint64_t requestTag, const float* keyframes, int keyframeFloatCount,
                                                 int normalizeKeyframes) {
    lum::barrier([&] {
        if (controller)
            controller->controller.requestBodyGenerationContext(lum::requestIdFrom(requestId), requestTag,
                                                                copied(keyframes, keyframeFloatCount),
                                                                normalizeKeyframes != 0);
    });
}

LUM_EXPORT void ACC_RequestFaceGenerationContext(LumGenerationController* controller, const char* requestId,
                                                 uint64_t requestTag, const float* keyframes, int keyframeFloatCount) {
    lum::barrier([&] {
        if (controller)
            controller->controller.requestFaceGenerationContext(lum::requestIdFrom(requestId), requestTag,
                                                                copied(keyframes, keyframeFloatCount));
    });
}

// Passes an empty mix, so the single animation style is the only style information in the
// configuration.
LUM_EXPORT LumBodyContext* ACC_GenerateBodyFromBatch(LumGenerationController* controller, const char* requestId,
                                                     LumBodyContext* context, LumEncodedBatch* batch, int isFirstBatch,
                                                     int isFinalBatch, const float* targetPosition, float targetYaw,
                                                     int denoiseStepsBody, int animationStyle, int seed,
                                                     int collectTiming) {
    return bodyFromBatch(controller, requestId, context, batch, isFirstBatch, isFinalBatch, targetPosition, targetYaw,
                         halfConfig(true, denoiseStepsBody, animationStyle, {}, seed), collectTiming);
}

LUM_EXPORT LumBodyContext* ACC_GenerateBodyFromBatchMix(LumGenerationController* controller, const char* requestId,
                                                        LumBodyContext* context, LumEncodedBatch* batch,
                                                        int isFirstBatch, int isFinalBatch, const float* targetPosition,
                                                        float targetYaw, int denoiseStepsBody, int animationStyle,
                                                        const int* mixStyles, const float* mixWeights, int mixCount,
                                                        int seed, int collectTiming) {
    // This outer barrier is needed although bodyFromBatch has its own: styleMix allocates while
    // the arguments are being evaluated, before the inner barrier is entered, and a failed
    // allocation there would otherwise leave the export.
    return lum::barrier<LumBodyContext*>(nullptr, [&] {
        return bodyFromBatch(controller, requestId, context, batch, isFirstBatch, isFinalBatch, targetPosition,
                             targetYaw, halfConfig(true, denoiseStepsBody, animationStyle, styleMix(mixStyles, mixWeights, mixCount), seed),
                             collectTiming);
    });
}

LUM_EXPORT LumFaceContext* ACC_GenerateFaceFromBatch(LumGenerationController* controller, const char* requestId,
                                                     LumFaceContext* context, LumEncodedBatch* batch,
                                                     const float* samples, int sampleCount, int sampleRate,
                                                     int isFirstBatch, int isFinalBatch, int denoiseStepsFace,
                                                     int faceAnimationStyle, int seed, int collectTiming) {
    return faceFromBatch(controller, requestId, context, batch, samples, sampleCount, sampleRate, isFirstBatch,
                         isFinalBatch, halfConfig(false, denoiseStepsFace, faceAnimationStyle, {}, seed), collectTiming);
}

LUM_EXPORT LumFaceContext* ACC_GenerateFaceFromBatchMix(LumGenerationController* controller, const char* requestId,
                                                        LumFaceContext* context, LumEncodedBatch* batch,
                                                        const float* samples, int sampleCount, int sampleRate,
                                                        int isFirstBatch, int isFinalBatch, int denoiseStepsFace,
                                                        int faceAnimationStyle, const int* mixStyles,
                                                        const float* mixWeights, int mixCount, int seed,
                                                        int collectTiming) {
    // Guards the allocation in styleMix, as in the body variant, since it runs before
    // faceFromBatch is entered.
    return lum::barrier<LumFaceContext*>(nullptr, [&] {
        return faceFromBatch(controller, requestId, context, batch, samples, sampleCount, sampleRate, isFirstBatch,
                             isFinalBatch,
                             halfConfig(false, denoiseStepsFace, faceAnimationStyle, styleMix(mixStyles, mixWeights, mixCount), seed),
                             collectTiming);
    });
}

// The delete has to go through the derived type that newHolderAs allocated, because SharedHolder
// has no virtual destructor. The same holds for the two context exports below. Null is accepted.
LUM_EXPORT void ACC_DestroyEncodedBatch(LumEncodedBatch* batch) { delete batch; }
LUM_EXPORT void ACC_DestroyBodyGenerationContext(LumBodyContext* context) { delete context; }
LUM_EXPORT void ACC_DestroyFaceGenerationContext(LumFaceContext* context) { delete context; }

LUM_EXPORT LumAudioBatchProcessor* ABP_Create(int sampleRate, LumGenerationController* controller) {
    if (!controller) return nullptr;
    return lum::barrier<LumAudioBatchProcessor*>(nullptr, [&] {
        // A rate of 0 or below selects the default input rate instead of failing.
        const int rate = sampleRate < 1 ? lum::audio::AudioGenerationProcessor::kDefaultInputRate : sampleRate;
        auto* handle = new LumAudioBatchProcessor(rate, controller);
        // Every finished batch passes through here: it is encoded by the bound controller, wrapped
        // in a holder and handed to the host's callback together with its input samples.
        handle->processor.setBatchCallback([handle](lum::audio::AudioBatch&& batch) {
            // Taken into a local once, so the null test and the call further down use the same
            // pointer.
            const AudioBatchCallback callback = handle->callback;
            if (!callback) return;
            std::shared_ptr<lum::EncodedAudioResult> encoded;
            try {
                encoded = handle->controller->controller.encodeAudioBatch(batch.samples);
            } catch (...) {
                // A batch the models cannot encode is dropped; the stream goes on.
            }
            // When encoding threw, the reference is still empty, so no holder is made and the
            // return below skips the callback. The host therefore never sees a null batch.
            LumEncodedBatch* holder = lum::newHolderAs<LumEncodedBatch>(std::move(encoded));
            if (!holder) return;
            // The holder now belongs to the host, which frees it with ACC_DestroyEncodedBatch. The
            // id and the samples are only borrowed from the batch.
            callback(batch.requestId.c_str(), holder,
                     dataOrNull(batch.inputSamples), int(batch.inputSamples.size()), batch.sampleRate, batch.isFirst,
                     batch.isLast);
        });
        return handle;
    });
}

LUM_EXPORT void ABP_Destroy(LumAudioBatchProcessor* processor) {
    lum::barrier([&] { delete processor; });
}

// Stored on the handle, not in the processor, so a change applies from the next batch on. Set it
// before feeding audio, or the batches finished until then are lost.
LUM_EXPORT void ABP_SetBatchCallback(LumAudioBatchProcessor* processor, AudioBatchCallback callback) {
    if (processor) processor->callback = callback;
}

LUM_EXPORT void ABP_ProcessAudioDelta(LumAudioBatchProcessor* processor, const char* requestId, const float* samples,
                                      int sampleCount, int sampleRate) {
    lum::barrier([&] {
        // A null id is replaced by an empty string before it reaches the processor.
        if (processor) processor->processor.processAudioDelta(requestId ? requestId : "", samples, sampleCount, sampleRate);
    });
}

LUM_EXPORT void ABP_Finish(LumAudioBatchProcessor* processor, const char* requestId) {
    lum::barrier([&] {
        // Maps a null id just as ABP_ProcessAudioDelta does, so audio fed without an id is
        // finished under the same empty id.
        if (processor) processor->processor.finish(requestId ? requestId : "");
    });
}

LUM_EXPORT void ABP_Reset(LumAudioBatchProcessor* processor) {
    lum::barrier([&] {
        if (processor) processor->processor.reset();
    });
}

}  // extern "C"
