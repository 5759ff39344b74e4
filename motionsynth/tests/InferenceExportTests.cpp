// The LUM_ exports on one pipeline loaded once for the binary.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "motionsynth/include/MotionSynth.h"
#include "motionsynth/tests/TestSupport.h"

namespace {

// Created and loaded on first use, then shared by the tests and never destroyed. The load runs on
// a worker because it is refused on the main thread, and a failure ends the binary.
LumAnimationInference* loadedHandle() {
    static LumAnimationInference* handle = [] {
        LumAnimationInference* h = LUM_Create();
        if (!h || !lum::testing::onWorker([h] { return LUM_LoadModels(h); })) std::abort();
        return h;
    }();
    return handle;
}

// A repeatable signal from -0.15 to just under 0.15. Sample 1, for instance, is 0.3 x 119 / 200 -
// 0.15 = 0.0285.
std::vector<float> speech(size_t n) {
    std::vector<float> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = 0.3f * float((i * 7919) % 200) / 200.0f - 0.15f;
    return s;
}

TEST(SynchronousInterface, RolloutCountsAndNullHandles) {
    // The first rollout covers 18,250 samples and each further 6,000 add one, so 90,250 gives 1 +
    // 72,000 / 6,000 = 13. Even no samples count as one rollout, and the handle may be null.
    for (auto [samples, rollouts] : {std::pair{0, 1}, {18250, 1}, {24249, 1}, {24250, 2}, {30250, 3}, {90250, 13}})
        EXPECT_EQ(LUM_GetEncodedAudioRolloutCount(nullptr, samples), rollouts) << samples;
    int count = 77;
    float out[4];
    EXPECT_FALSE(LUM_NormalizeFullAnimation(nullptr, out, 1, out, 4, &count));
    EXPECT_EQ(count, 77) << "a null pointer writes nothing";
    EXPECT_FALSE(LUM_IsLoaded(nullptr));
    // These calls have nothing to return; the test only needs them to come back.
    LUM_Destroy(nullptr);
    LUM_Abort(nullptr);
    LUM_Reset(nullptr);

    LumAnimationInference* unloaded = LUM_Create();
    ASSERT_NE(unloaded, nullptr);
    EXPECT_FALSE(LUM_LoadModels(unloaded)) << "the main thread may not load";
    const std::vector<float> audio = speech(20000);
    std::vector<int64_t> hubert(36), beats(36);
    int rollouts = 5;
    EXPECT_FALSE(LUM_EncodeAudio(unloaded, audio.data(), int(audio.size()), hubert.data(), beats.data(), 36, &rollouts));
    // With a valid handle a failed call does write the count, replacing the 5 with zero.
    EXPECT_EQ(rollouts, 0);
    LUM_Destroy(unloaded);
}

TEST(SynchronousInterface, EncodeChecksTheCapacityFirst) {
    LumAnimationInference* h = loadedHandle();
    const std::vector<float> audio = speech(24250);
    std::vector<int64_t> hubert(36, -9), beats(36, -9);
    int rollouts = 0;
    // Two rollouts need 36 tokens. With room for 35 the call fails, but it still reports the two
    // rollouts so that the caller can size its buffers, and it leaves the tokens alone.
    EXPECT_FALSE(LUM_EncodeAudio(h, audio.data(), int(audio.size()), hubert.data(), beats.data(), 35, &rollouts));
    EXPECT_EQ(rollouts, 2);
    EXPECT_EQ(hubert[0], -9);
    ASSERT_TRUE(LUM_EncodeAudio(h, audio.data(), int(audio.size()), hubert.data(), beats.data(), 36, &rollouts));
    EXPECT_EQ(rollouts, 2);
    for (int64_t token : hubert) EXPECT_NE(token, -9);

    std::vector<float> out(24 * 427);
    int count = -1;
    const std::vector<float> keys = lum::testing::walkingPose(2);
    const float target[3] = {0.0f, 0.0f, 1.0f};
    // The count is in floats, not frames.
    ASSERT_TRUE(LUM_GenerateBodyFromEncodedAudio(h, hubert.data(), beats.data(), 2, keys.data(), int(keys.size()), target,
                                                 0.0f, 4, 35, 5, 1, out.data(), int(out.size()), &count));
    EXPECT_EQ(count, 24 * 427);
    ASSERT_TRUE(LUM_GenerateBodyFromEncodedAudio(h, hubert.data(), beats.data(), 2, keys.data(), int(keys.size()), target,
                                                 0.0f, 4, 35, 5, 1, out.data(), 0, &count));
    EXPECT_EQ(count, 0) << "a short buffer still succeeds";
    // The token buffers hold only 36 entries each, so this rollout count has to be refused before
    // they are read.
    EXPECT_FALSE(LUM_GenerateBodyFromEncodedAudio(h, hubert.data(), beats.data(), INT_MAX, keys.data(), int(keys.size()),
                                                  target, 0.0f, 4, 35, 5, 1, out.data(), int(out.size()), &count));
    EXPECT_EQ(count, 0);

    std::vector<float> face(24 * 52);
    // The null pointer comes with a count of 500, and the later call has a real pointer with a
    // count of zero. Both mean no keyframes, so the outputs must match.
    ASSERT_TRUE(LUM_GenerateFaceFromEncodedAudio(h, hubert.data(), beats.data(), 2, nullptr, 500, 0, 28, 5, face.data(),
                                                 int(face.size()), &count));
    EXPECT_EQ(count, 24 * 52);
    const std::vector<float> faceKeys = lum::testing::faceFrames(1);
    std::vector<float> withKeys(24 * 52);
    ASSERT_TRUE(LUM_GenerateFaceFromEncodedAudio(h, hubert.data(), beats.data(), 2, faceKeys.data(), 0, 0, 28, 5,
                                                 withKeys.data(), int(withKeys.size()), &count));
    EXPECT_EQ(withKeys, face) << "null keyframes with a count are no keyframes";
}

TEST(SynchronousInterface, InbetweenAndNormalization) {
    LumAnimationInference* h = loadedHandle();
    const std::vector<float> start = lum::testing::walkingPose(4), end = lum::testing::walkingPose(4);
    // 62 frames leave room for the straight blend, which adds two to the 60 requested.
    std::vector<float> a(62 * 427), b(62 * 427);
    int countA = 0, countB = 0;
    // A request for 25 frames is served as 60. Both buffers start as zeros, so comparing them
    // whole also covers the part past the written frames.
    ASSERT_TRUE(LUM_GenerateInbetween(h, start.data(), int(start.size()), end.data(), int(end.size()), 25, 0, 0, -1.0f, 0,
                                      0, a.data(), int(a.size()), &countA));
    ASSERT_TRUE(LUM_GenerateInbetween(h, start.data(), int(start.size()), end.data(), int(end.size()), 60, 0, 0, -1.0f, 0,
                                      0, b.data(), int(b.size()), &countB));
    EXPECT_EQ(countA, 60 * 427);
    EXPECT_EQ(a, b);
    ASSERT_TRUE(LUM_GenerateInbetween(h, start.data(), int(start.size()), end.data(), int(end.size()), 24, 1, 1, 0.5f, 3,
                                      0, a.data(), int(a.size()), &countA));
    EXPECT_EQ(countA, 24 * 427);
    EXPECT_FALSE(LUM_GenerateInbetween(h, nullptr, 100, end.data(), int(end.size()), 24, 0, 0, -1.0f, 0, 0, a.data(),
                                       int(a.size()), &countA));
    EXPECT_EQ(countA, 0);

    const std::vector<float> clip = lum::testing::walkingPose(6);
    std::vector<float> out(6 * 427);
    int count = 0;
    // The input length is given in frames here, while the output capacity is in floats.
    ASSERT_TRUE(LUM_NormalizeFullAnimation(h, clip.data(), 5, out.data(), int(out.size()), &count));
    EXPECT_EQ(count, 5 * 427);
    // Counts times 427 floats that pass INT_MAX are refused, never wrapped: in 32 bits
    // 10,058,473 x 427 wraps to 675 floats and 10,058,477 x 427 to 2,383, more than five
    // whole frames of the clip, which a wrapped count would normalize.
    for (const int refused : {INT_MAX / 400, 10'058'473, 10'058'477, -5}) {
        // Reset on each pass, so that the zero checked below was written by this call.
        count = -1;
        EXPECT_FALSE(LUM_NormalizeFullAnimation(h, clip.data(), refused, out.data(), int(out.size()), &count)) << refused;
        EXPECT_EQ(count, 0) << refused;
    }
}

}  // namespace
