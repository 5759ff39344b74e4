// The ACC_ and ABP_ exports on one controller loaded once for the binary.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "motionsynth/include/MotionSynth.h"
#include "motionsynth/tests/TestSupport.h"

namespace {

// The static initializer runs once, on first use, and later calls return the same handle. Loading
// happens on a worker thread, and a failure aborts the binary since no test here can work without
// the models. Tests must not destroy this handle.
LumGenerationController* loadedController() {
    static LumGenerationController* handle = [] {
        LumGenerationController* h = ACC_Create();
        if (!h || !lum::testing::onWorker([h] { return ACC_LoadModels(h); })) std::abort();
        return h;
    }();
    return handle;
}

// What the C callbacks saw; the callbacks run on the polling thread (here).
struct Seen {
    std::vector<std::string> ids;
    // Context callbacks add to ids and successes but not here or to means, so the vectors run out
    // of step. After two contexts, ids[2] belongs to frameCounts[0].
    std::vector<int> frameCounts;
    std::vector<float> means;
    std::vector<bool> successes;
    // The latest delivered contexts. They are owned here: a newer one replaces and destroys the
    // older, and TearDown destroys the last.
    LumBodyContext* body = nullptr;
    LumFaceContext* face = nullptr;
    std::vector<LumEncodedBatch*> batches;
    std::vector<std::pair<int, int>> slices;  // input count, rate
    std::vector<std::pair<bool, bool>> flags;
};
// Global because the C callbacks receive no user pointer through which they could reach the test.
Seen seen;

// The delivered context belongs to the receiver. The previous one is destroyed before it is
// replaced; on the first delivery that is null, which the destroy call accepts.
void onBodyContext(const char* id, uint64_t, bool success, LumBodyContext* context) {
    seen.ids.push_back(id);
    seen.successes.push_back(success);
    ACC_DestroyBodyGenerationContext(seen.body);
    seen.body = context;
}
void onFaceContext(const char* id, uint64_t, bool success, LumFaceContext* context) {
    seen.ids.push_back(id);
    seen.successes.push_back(success);
    ACC_DestroyFaceGenerationContext(seen.face);
    seen.face = context;
}
void onBody(const char* id, const float*, int, int frameCount, bool success, bool, bool, float mean) {
    seen.ids.push_back(id);
    seen.frameCounts.push_back(frameCount);
    seen.successes.push_back(success);
    seen.means.push_back(mean);
}
void onFace(const char* id, const float*, int, const float*, int, int, int frameCount, bool success, float mean, int, int) {
    seen.ids.push_back(id);
    seen.frameCounts.push_back(frameCount);
    seen.successes.push_back(success);
    seen.means.push_back(mean);
}
// Folds a size check into the success flag: a result of 24 frames must carry 24 * 427 = 10248
// floats to count as successful.
void onInbetween(const char* id, const float*, int floatCount, int frameCount, bool success, float) {
    seen.ids.push_back(id);
    seen.frameCounts.push_back(frameCount);
    seen.successes.push_back(success && floatCount == frameCount * 427);
}
// Takes over the batch; TearDown destroys it, so tests may pass it to generation calls until then.
void onBatch(const char*, LumEncodedBatch* batch, const float*, int count, int rate, bool first, bool last) {
    seen.batches.push_back(batch);
    seen.slices.emplace_back(count, rate);
    seen.flags.emplace_back(first, last);
}

// Waits for a total number of ids since SetUp, not for that many more. There is no timeout, so a
// result that never arrives hangs the test.
void pollFor(LumGenerationController* c, size_t ids) {
    while (seen.ids.size() < ids) {
        ACC_PollCallbacks(c);
        std::this_thread::yield();
    }
}

class ControllerExports : public ::testing::Test {
protected:
    // The tests share one controller, so each starts with an empty record and registers the
    // callbacks again.
    void SetUp() override {
        c = loadedController();
        seen = Seen{};
        ACC_SetBodyContextResultCallback(c, onBodyContext);
        ACC_SetFaceContextResultCallback(c, onFaceContext);
        ACC_SetBodyBatchResultCallback(c, onBody);
        ACC_SetFaceBatchResultCallback(c, onFace);
        ACC_SetInBetweenResultCallback(c, onInbetween);
    }
    void TearDown() override {
        for (LumEncodedBatch* b : seen.batches) ACC_DestroyEncodedBatch(b);
        ACC_DestroyBodyGenerationContext(seen.body);
        ACC_DestroyFaceGenerationContext(seen.face);
    }
    LumGenerationController* c = nullptr;
};

TEST_F(ControllerExports, BatchesFromSpeechDriveBothChains) {
    LumAudioBatchProcessor* processor = ABP_Create(-5, c);  // below 1: 24000
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(ABP_Create(24000, nullptr), nullptr);
    std::vector<float> speech(24000);
    // A sawtooth of 50 samples per period: i % 50 - 25 runs from -25 to 24, giving values from
    // -0.3 to 0.288.
    for (size_t i = 0; i < speech.size(); ++i) speech[i] = 0.3f * float(int(i % 50) - 25) / 25.0f;
    ABP_ProcessAudioDelta(processor, "s", speech.data(), 12000, 24000);
    EXPECT_TRUE(seen.batches.empty()) << "without a callback nothing is encoded";
    ABP_SetBatchCallback(processor, onBatch);
    ABP_ProcessAudioDelta(processor, "s", speech.data() + 12000, 12000, 0);  // rate 0: the previous rate
    ABP_ProcessAudioDelta(processor, "s", nullptr, 100, 24000);
    ABP_Finish(processor, "s");
    ABP_Destroy(processor);
    // The 12000 samples sent before the callback was set still count: 24000 samples make slices of
    // 9600, 9600 and 4800. The call with null data adds nothing, or the last slice would be
    // longer. The short rest is flagged as last.
    ASSERT_EQ(seen.batches.size(), 3u);
    EXPECT_EQ(seen.slices[0], (std::pair{9600, 24000}));
    EXPECT_EQ(seen.slices[2], (std::pair{4800, 24000}));
    EXPECT_EQ(seen.flags[0], (std::pair{true, false}));
    EXPECT_EQ(seen.flags[2], (std::pair{false, true}));

    // 854 floats are two frames of 427. The pose is a temporary that is gone when this statement
    // ends, so its pointer is valid only during the call.
    ACC_RequestBodyGenerationContext(c, nullptr, 3, lum::testing::walkingPose(2).data(), 854, 1);
    ACC_RequestFaceGenerationContext(c, "face", 4, nullptr, 50);
    pollFor(c, 2);
    EXPECT_EQ(seen.ids[0], "") << "a null request id is the empty id";
    ASSERT_NE(seen.body, nullptr);
    ASSERT_NE(seen.face, nullptr);

    const float target[3] = {0.0f, 0.0f, 0.5f};
    const int styles[] = {3, 7};
    const float weights[] = {0.5f, 0.5f};
    // A missing batch and a missing target are each refused with a null return.
    EXPECT_EQ(ACC_GenerateBodyFromBatch(c, "x", seen.body, nullptr, 0, 0, target, 0.0f, 4, 35, 1, 0), nullptr);
    EXPECT_EQ(ACC_GenerateBodyFromBatch(c, "x", seen.body, seen.batches[0], 0, 0, nullptr, 0.0f, 4, 35, 1, 0), nullptr);
    // The returned contexts are handles to results still to come, so b1 can feed the second
    // request before the worker has filled it.
    LumBodyContext* b1 = ACC_GenerateBodyFromBatch(c, "b", seen.body, seen.batches[0], 1, 0, target, 0.0f, 4, 35, 1, 0);
    LumBodyContext* b2 = ACC_GenerateBodyFromBatchMix(c, "b", b1, seen.batches[1], 0, 0, target, 0.0f, 4, 35, styles,
                                                      weights, 2, 1, 1);
    LumFaceContext* f1 = ACC_GenerateFaceFromBatchMix(c, "f", seen.face, seen.batches[0], nullptr, 0, 24000, 1, 0, 4, 28,
                                                      styles, nullptr, 2, 1, 0);
    ASSERT_TRUE(b1 && b2 && f1);
    pollFor(c, 5);
    EXPECT_EQ(seen.ids.size(), 5u) << "the refused calls queued nothing";
    // The first two ids came from the context requests, which record no frame count; hence the
    // offset of 2.
    for (size_t k = 2; k < 5; ++k) {
        EXPECT_TRUE(seen.successes[k]) << k;
        EXPECT_EQ(seen.frameCounts[k - 2], 12) << k;
    }
    EXPECT_EQ(seen.means[0], -1.0f) << "untimed";
    EXPECT_GE(seen.means[1], 0.0f) << "timed";
    // Contexts returned by the generate calls belong to the caller. They are separate from those
    // in seen, which TearDown handles.
    ACC_DestroyBodyGenerationContext(b1);
    ACC_DestroyBodyGenerationContext(b2);
    ACC_DestroyFaceGenerationContext(f1);
}

TEST_F(ControllerExports, InbetweenLengthsAndNullHandles) {
    const std::vector<float> start = lum::testing::walkingPose(4), end = lum::testing::walkingPose(4);
    ACC_StartInBetweenGeneration(c, "short", start.data(), int(start.size()), end.data(), int(end.size()), 24, 0, 0, 0,
                                 -1.0f, 0, 0);
    // The first transition is collected before the second starts, because an in-between request
    // begins a new chain and drops work that is still pending, as ControllerTests shows.
    pollFor(c, 1);
    ACC_StartInBetweenGeneration(c, "long", start.data(), int(start.size()), end.data(), int(end.size()), 30, 0, 0, 0,
                                 -1.0f, 0, 0);
    pollFor(c, 2);
    // The requested 24 frames come back as 24, while a request for 30 yields 60.
    EXPECT_EQ(seen.frameCounts, (std::vector<int>{24, 60}));
    EXPECT_TRUE(seen.successes[0] && seen.successes[1]);

    // Each export takes a null handle: the void ones return, ACC_IsLoaded answers false and
    // generation returns null.
    ACC_Destroy(nullptr);
    ACC_PollCallbacks(nullptr);
    ACC_DestroyEncodedBatch(nullptr);
    ACC_DestroyBodyGenerationContext(nullptr);
    ACC_DestroyFaceGenerationContext(nullptr);
    ABP_Destroy(nullptr);
    ABP_Finish(nullptr, "x");
    EXPECT_FALSE(ACC_IsLoaded(nullptr));
    EXPECT_EQ(ACC_GenerateFaceFromBatch(nullptr, "x", nullptr, nullptr, nullptr, 0, 0, 0, 0, 4, 28, 1, 0), nullptr);
}

}  // namespace
