/* A stand-in renderer for the motion synthesis library, written in C against
 * its header: it opens the library with dlopen, loads the models on a thread
 * of its own, streams speech through ABP_ into the ACC_ body and face chains
 * and polls for the results on a polling thread, as the renderer does.
 *
 * host <library> [seconds of speech] [repeats]
 * Prints one summary line per repeat and exits 0 when every batch came back
 * with frames of the expected shape. */
#include <dlfcn.h>
#include <math.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "motionsynth/include/MotionSynth.h"

/* Each pointer takes its type from the header's declaration, so a changed signature shows up when
   this file is compiled. RESOLVE in main fills in the same p_ names. */
#define BIND(name) static __typeof__(&name) p_##name
BIND(ACC_Create);
BIND(ACC_Destroy);
BIND(ACC_LoadModels);
BIND(ACC_IsLoaded);
BIND(ACC_PollCallbacks);
BIND(ACC_SetBodyContextResultCallback);
BIND(ACC_SetFaceContextResultCallback);
BIND(ACC_SetBodyBatchResultCallback);
BIND(ACC_SetFaceBatchResultCallback);
BIND(ACC_RequestBodyGenerationContext);
BIND(ACC_RequestFaceGenerationContext);
BIND(ACC_GenerateBodyFromBatch);
BIND(ACC_GenerateFaceFromBatch);
BIND(ACC_DestroyEncodedBatch);
BIND(ACC_DestroyBodyGenerationContext);
BIND(ACC_DestroyFaceGenerationContext);
BIND(ABP_Create);
BIND(ABP_Destroy);
BIND(ABP_SetBatchCallback);
BIND(ABP_ProcessAudioDelta);
BIND(ABP_Finish);

/* A pose frame is 61 joints times 3 position floats plus 61 times 4 rotation floats: 183 + 244 =
   427. A delta of 480 samples at 24000 Hz is 20 ms. */
enum { kPoseFloats = 427, kFaceFloats = 52, kRate = 24000, kDelta = 480 };

/* Set once in main before the other threads start, so they read it without the lock. */
static LumGenerationController* controller;
/* Guards bodyContext and faceContext, which are replaced both by the context callbacks and by the
   feeding thread. */
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static LumBodyContext* bodyContext;
static LumFaceContext* faceContext;
/* These counters run on across rounds; main takes their values before a round and waits for the
   difference. */
static atomic_int contextsReady, batchesSent, bodyResults, faceResults, failures, finalSeen;
static atomic_int stopPolling;

static int fail(const char* what) {
    fprintf(stderr, "host: %s\n", what);
    return 1;
}

static void onBodyContext(const char* id, uint64_t tag, bool success, LumBodyContext* context) {
    (void)id;
    /* The tag must be the one main sent with the body request; the face request uses 8. */
    if (!success || !context || tag != 7) atomic_fetch_add(&failures, 1);
    pthread_mutex_lock(&lock);
    /* Frees the context left from the round before, which is null in the first round. */
    p_ACC_DestroyBodyGenerationContext(bodyContext);
    bodyContext = context;
    pthread_mutex_unlock(&lock);
    /* Raised last, when the context is in place, because main starts feeding audio as soon as it
       sees the count. It is raised on failure too, or main would wait forever. */
    atomic_fetch_add(&contextsReady, 1);
}

static void onFaceContext(const char* id, uint64_t tag, bool success, LumFaceContext* context) {
    (void)id;
    if (!success || !context || tag != 8) atomic_fetch_add(&failures, 1);
    pthread_mutex_lock(&lock);
    p_ACC_DestroyFaceGenerationContext(faceContext);
    faceContext = context;
    pthread_mutex_unlock(&lock);
    atomic_fetch_add(&contextsReady, 1);
}

static void onBodyBatch(const char* id, const float* frames, int floatCount, int frameCount, bool success,
                        bool isFirst, bool isFinal, float meanMs) {
    (void)isFirst;
    (void)meanMs;
    /* A batch is 12 frames, so 12 * 427 = 5124 floats. The pointer is tested here, and the loop
       below reads nothing once ok is 0. */
    int ok = success && strcmp(id, "utterance") == 0 && frameCount == 12 && floatCount == 12 * kPoseFloats && frames;
    for (int i = 0; ok && i < floatCount; ++i) ok = isfinite(frames[i]);
    if (!ok) atomic_fetch_add(&failures, 1);
    if (isFinal) atomic_fetch_add(&finalSeen, 1);
    /* Must come after failures and finalSeen: main wakes on this count and then reads both. */
    atomic_fetch_add(&bodyResults, 1);
}

static void onFaceBatch(const char* id, const float* frames, int floatCount, const float* samples, int sampleCount,
                        int sampleRate, int frameCount, bool success, float meanMs, int isFirst, int isFinal) {
    (void)id;
    (void)samples;
    (void)meanMs;
    (void)isFirst;
    (void)isFinal;
    int ok = success && frameCount == 12 && floatCount == 12 * kFaceFloats && sampleRate == kRate && sampleCount > 0;
    /* NaN fails both comparisons, so this range check rejects it as well. */
    for (int i = 0; ok && i < floatCount; ++i) ok = frames[i] >= 0.0f && frames[i] <= 1.0f;
    if (!ok) atomic_fetch_add(&failures, 1);
    atomic_fetch_add(&faceResults, 1);
}

/* Runs on the feeding thread, inside ABP_ProcessAudioDelta and ABP_Finish. */
static void onAudioBatch(const char* id, LumEncodedBatch* batch, const float* input, int inputCount, int rate,
                         bool isFirst, bool isLast) {
    static const float target[3] = {0.0f, 0.0f, 0.0f};
    /* Held over both requests and the swap, so that a context callback cannot free a context while
       it is being used. */
    pthread_mutex_lock(&lock);
    /* The returned context is the starting point of the next batch, which is how the batches of
       one utterance are chained. */
    LumBodyContext* nextBody = p_ACC_GenerateBodyFromBatch(controller, id, bodyContext, batch, isFirst, isLast, target,
                                                           0.0f, 4, 35, 11, 1);
    LumFaceContext* nextFace = p_ACC_GenerateFaceFromBatch(controller, id, faceContext, batch, input, inputCount, rate,
                                                           isFirst, isLast, 4, 28, 12, 1);
    /* The old contexts are freed after the calls that read them and before the pointers are
       overwritten, or they would leak. */
    p_ACC_DestroyBodyGenerationContext(bodyContext);
    p_ACC_DestroyFaceGenerationContext(faceContext);
    bodyContext = nextBody;
    faceContext = nextFace;
    pthread_mutex_unlock(&lock);
    /* The callback owns the batch and frees it once, after both the body and the face request have
       taken it. */
    p_ACC_DestroyEncodedBatch(batch);
    atomic_fetch_add(&batchesSent, 1);
}

static void* loadModels(void* unused) {
    (void)unused;
    /* The result travels through pthread_join as a pointer: non-null means loaded. */
    return p_ACC_LoadModels(controller) ? (void*)1 : NULL;
}

static void* poll(void* unused) {
    (void)unused;
    struct timespec pause = {0, 200000};
    while (!atomic_load(&stopPolling)) {
        p_ACC_PollCallbacks(controller);
        nanosleep(&pause, NULL);
    }
    /* One more poll after the stop flag picks up results that were queued during the last pause. */
    p_ACC_PollCallbacks(controller);
    return NULL;
}

static double now(void) {
    struct timespec t;
    /* The monotonic clock does not jump when the system time is set, so differences can be trusted
       as durations. */
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* Sleeps 0.1 ms between looks and has no time limit, so whatever raises the counter must do so for
   failed results too. */
static void waitFor(atomic_int* counter, int value) {
    struct timespec pause = {0, 100000};
    while (atomic_load(counter) < value) nanosleep(&pause, NULL);
}

int main(int argc, char** argv) {
    if (argc < 2) return fail("usage: host <library> [seconds] [repeats]");
    const double seconds = argc > 2 ? atof(argv[2]) : 1.0;
    const int repeats = argc > 3 ? atoi(argv[3]) : 1;
    /* RTLD_NOW makes an unresolved symbol fail here and not in the middle of a run. RTLD_LOCAL
       keeps the library's names out of the global scope, so calls go through the p_ pointers. */
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) return fail(dlerror());
/* dlsym returns an object pointer, which ISO C does not convert to a function pointer; writing
   through void** is the usual POSIX way round that. A missing name ends main. */
#define RESOLVE(name) \
    if (!(*(void**)&p_##name = dlsym(library, #name))) return fail("missing " #name)
    RESOLVE(ACC_Create);
    RESOLVE(ACC_Destroy);
    RESOLVE(ACC_LoadModels);
    RESOLVE(ACC_IsLoaded);
    RESOLVE(ACC_PollCallbacks);
    RESOLVE(ACC_SetBodyContextResultCallback);
    RESOLVE(ACC_SetFaceContextResultCallback);
    RESOLVE(ACC_SetBodyBatchResultCallback);
    RESOLVE(ACC_SetFaceBatchResultCallback);
    RESOLVE(ACC_RequestBodyGenerationContext);
    RESOLVE(ACC_RequestFaceGenerationContext);
    RESOLVE(ACC_GenerateBodyFromBatch);
    RESOLVE(ACC_GenerateFaceFromBatch);
    RESOLVE(ACC_DestroyEncodedBatch);
    RESOLVE(ACC_DestroyBodyGenerationContext);
    RESOLVE(ACC_DestroyFaceGenerationContext);
    RESOLVE(ABP_Create);
    RESOLVE(ABP_Destroy);
    RESOLVE(ABP_SetBatchCallback);
    RESOLVE(ABP_ProcessAudioDelta);
    RESOLVE(ABP_Finish);

    controller = p_ACC_Create();
    if (!controller) return fail("no controller");
    pthread_t loader;
    void* loaded = NULL;
    pthread_create(&loader, NULL, loadModels, NULL);
    /* Joined at once: the separate thread is there because the models refuse the main thread, not
       to load in parallel. */
    pthread_join(loader, &loaded);
    if (!loaded || !p_ACC_IsLoaded(controller)) return fail("models did not load");
    /* All four callbacks are set before polling starts and before the first request, so no result
       can arrive without a receiver. */
    p_ACC_SetBodyContextResultCallback(controller, onBodyContext);
    p_ACC_SetFaceContextResultCallback(controller, onFaceContext);
    p_ACC_SetBodyBatchResultCallback(controller, onBodyBatch);
    p_ACC_SetFaceBatchResultCallback(controller, onFaceBatch);
    pthread_t poller;
    pthread_create(&poller, NULL, poll, NULL);

    /* A standing pose: identity rotations, joints one step above their parent. */
    float keyframes[2 * kPoseFloats];
    memset(keyframes, 0, sizeof keyframes);
    for (int f = 0; f < 2; ++f) {
        float* frame = keyframes + f * kPoseFloats;
        frame[1] = 0.9f;
        for (int j = 1; j < 61; ++j) frame[3 * j + 1] = 0.05f;
        /* Rotations start after the 183 position floats with w first, so 1 there is the identity.
           Joint 60 begins at 423 and ends at 426, the last float of the frame. */
        for (int j = 0; j < 61; ++j) frame[183 + 4 * j] = 1.0f;
    }
    float faceKeyframes[kFaceFloats];
    for (int i = 0; i < kFaceFloats; ++i) faceKeyframes[i] = 0.1f;

    const int sampleCount = (int)(seconds * kRate);
    /* Asks for at least one float, since malloc(0) may return null. */
    float* speech = malloc(sizeof(float) * (size_t)(sampleCount > 0 ? sampleCount : 1));
    for (int i = 0; i < sampleCount; ++i) speech[i] = 0.4f * sinf(0.02f * (float)i) + 0.1f * sinf(0.31f * (float)i);

    int status = 0;
    for (int round = 0; round < repeats && status == 0; ++round) {
        /* Read before the requests go out: the polling thread may answer at once, and a later
           reading would wait for two contexts too many. */
        const int before = atomic_load(&contextsReady);
        p_ACC_RequestBodyGenerationContext(controller, "utterance", 7, keyframes, 2 * kPoseFloats, 0);
        p_ACC_RequestFaceGenerationContext(controller, "utterance", 8, faceKeyframes, kFaceFloats);
        /* Both contexts must be there before audio flows, because onAudioBatch hands them straight
           to the generators. */
        waitFor(&contextsReady, before + 2);

        const double start = now();
        const int sentBefore = atomic_load(&batchesSent);
        const int bodyBefore = atomic_load(&bodyResults), faceBefore = atomic_load(&faceResults);
        LumAudioBatchProcessor* processor = p_ABP_Create(kRate, controller);
        if (!processor) return fail("no batch processor");
        p_ABP_SetBatchCallback(processor, onAudioBatch);
        for (int at = 0; at < sampleCount; at += kDelta) {
            /* The last piece may be short: 1000 samples go out as 480, 480 and 40. */
            const int count = sampleCount - at < kDelta ? sampleCount - at : kDelta;
            p_ABP_ProcessAudioDelta(processor, "utterance", speech + at, count, kRate);
        }
        p_ABP_Finish(processor, "utterance");
        p_ABP_Destroy(processor);
        /* Batches are delivered inside ProcessAudioDelta and Finish, on this thread, so the number
           is final here. Each one owes one body and one face result. */
        const int sent = atomic_load(&batchesSent) - sentBefore;
        waitFor(&bodyResults, bodyBefore + sent);
        waitFor(&faceResults, faceBefore + sent);
        const double elapsed = now() - start;
        printf("host: %.2f s of speech, %d batches, body and face in %.1f ms, %d failures\n", seconds, sent, elapsed,
               atomic_load(&failures));
        /* failures and finalSeen are totals over all rounds, hence round + 1: one final body batch
           per utterance. */
        if (sent < 1 || atomic_load(&failures) != 0 || atomic_load(&finalSeen) != round + 1) status = 1;
    }

    /* The poller has to end first, since its callbacks use the contexts and the controller. The
       contexts and the controller go next, and the library is closed last because the p_ pointers
       lead into it. */
    atomic_store(&stopPolling, 1);
    pthread_join(poller, NULL);
    pthread_mutex_lock(&lock);
    p_ACC_DestroyBodyGenerationContext(bodyContext);
    p_ACC_DestroyFaceGenerationContext(faceContext);
    pthread_mutex_unlock(&lock);
    p_ACC_Destroy(controller);
    free(speech);
    dlclose(library);
    return status == 0 ? 0 : fail("a batch came back wrong");
}
