// Body, face and in-between generation and normalization on the synthetic
// packs. The models are loaded once for the whole binary (ctest runs it as
// one entry); every test leaves the pipeline as it found it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "motionsynth/pipeline/AnimationInference.h"
#include "motionsynth/pipeline/InferenceState.h"
#include "motionsynth/pipeline/PoseConversions.h"
#include "motionsynth/tests/TestSupport.h"

namespace lum::pipeline {

// The function-local static runs its initializer once, on the first call, so later tests share the
// loaded models and also any state an earlier test left behind. The object is never deleted, so no
// destructor runs for it at exit.
AnimationInference& loadedPipeline() {
    static AnimationInference* pipeline = [] {
        auto* p = new AnimationInference;
        // Loading goes through a worker thread. A failed load ends the whole binary, because no
        // test here can run without the models.
        if (!testing::onWorker([p] { return p->loadModels(); })) std::abort();
        return p;
    }();
    return *pipeline;
}

namespace {

// Builds 18 tokens per rollout for each stream from a fixed formula, so equal arguments give equal
// tokens. With a salt of zero or more, the first stream stays within -1 to 1023 and the second
// within -2 to 1027. For example, i = 1 with salt 0 gives 36 and 9, while i = 0 with salt 5 gives
// 4 and 13.
EncodedAudioResult tokens(int32_t rollouts, int64_t salt = 0) {
    EncodedAudioResult encoded;
    for (int32_t i = 0; i < 18 * rollouts; ++i) {
        encoded.hubertTokens.push_back((i * 37 + salt) % 1025 - 1);
        encoded.beatsTokens.push_back((i * 11 + 3 * salt) % 1030 - 2);
    }
    encoded.rolloutCount = rollouts;
    return encoded;
}

// Three floats are needed here: the refusal test below passes two and gets no frames.
const std::vector<float> kTarget{1.5f, 0.0f, 2.0f};

AnimationConfig seeded(int32_t seed) {
    AnimationConfig config;
    config.seed = seed;
    return config;
}

// The span points into t and checks no bounds, so t must outlive it and r must be an existing row.
std::span<const float> row(const TensorF& t, size_t r) { return {t.data.data() + r * kFeatureFloats, kFeatureFloats}; }

TEST(BodyGeneration, ContextHistoryRepeatsTheLastKeyframes) {
    AnimationInference& p = loadedPipeline();
    const std::vector<float> frames = testing::walkingPose(6);
    struct Case {
        size_t floats;
        std::vector<size_t> history;  // rows of the keyframes, oldest first
    };
    // 900 floats are two whole frames plus 46 left over, and the remainder is dropped, so the case
    // expects the same rows as 854. With fewer than four frames the last one is repeated, so three
    // frames give 0, 1, 2, 2. With six frames only the last four count.
    for (const auto& c : {Case{427, {0, 0, 0, 0}}, Case{854, {0, 1, 1, 1}}, Case{900, {0, 1, 1, 1}},
                          Case{3 * 427, {0, 1, 2, 2}}, Case{6 * 427, {2, 3, 4, 5}}}) {
        const auto context = p.createBodyContext({frames.data(), c.floats}, false);
        ASSERT_NE(context, nullptr);
        ASSERT_EQ(context->history.shape, (std::vector<int64_t>{1, 4, 558})) << c.floats;
        const size_t n = c.floats / 427;
        // n is the count of whole frames, so the expected features are computed without the later
        // frames that the buffer also holds.
        const ConvertedFrames own = convertPoseFrames(frames, n);  // the features of exactly those frames
        for (size_t r = 0; r < 4; ++r) {
            const auto expected = row(own.rows, c.history[r]);
            const auto got = row(context->history, r);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin())) << c.floats << " row " << r;
        }
        // The reference positions are the first 183 floats of the oldest frame, even when the
        // history no longer includes that frame, as in the six-frame case.
        EXPECT_EQ(context->referencePositions, std::vector<float>(frames.begin(), frames.begin() + 183));
        // The ground point follows the newest whole frame instead: for 900 floats that is frame 1,
        // starting at float 427.
        EXPECT_EQ(context->groundPoint[0], frames[(n - 1) * 427]);
        EXPECT_FALSE(context->generatorValid);
    }
    // Less than a frame makes a context that was never generated.
    const auto empty = p.createBodyContext({frames.data(), 426}, false);
    // One float short of a frame is not a null result. The caller gets a context with an empty
    // history, and generating from it returns zero frames.
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->history.data.empty());
    BodyGenerationContext successor;
    EXPECT_EQ(p.generateBodyFromContext(*empty, successor, tokens(1), kTarget, 0.0f, seeded(1), false).frameCount, 0);
}

// Three rollouts of 12 frames make 36 frames, and 36 x 427 is 15,372 floats. The successor always
// holds four history rows of 558 features, 2,232 floats, however many rollouts ran, and the
// reference positions pass through unchanged.
TEST(BodyGeneration, ChainsCarryTwelveFramesPerRolloutAndTheirState) {
    AnimationInference& p = loadedPipeline();
    const auto context = p.createBodyContext(testing::walkingPose(5), true);
    ASSERT_NE(context, nullptr);
    BodyGenerationContext successor;
    const AnimationResult result = p.generateBodyFromContext(*context, successor, tokens(3), kTarget, 0.5f, seeded(9), true);
    ASSERT_EQ(result.frameCount, 36);
    EXPECT_EQ(result.frames.size(), 15372u);
    // ASSERT stops at the first bad value, where EXPECT would report thousands of them.
    for (float v : result.frames) ASSERT_TRUE(std::isfinite(v));
    EXPECT_TRUE(successor.generatorValid);
    EXPECT_EQ(successor.history.data.size(), 2232u);
    EXPECT_EQ(successor.referencePositions, context->referencePositions);
    EXPECT_EQ(result.timing.rolloutCount, 3);
    EXPECT_GT(result.timing.totalMs, 0.0);
}

TEST(BodyGeneration, EqualSeedsGiveBitEqualFrames) {
    AnimationInference& p = loadedPipeline();
    // Generates one rollout from a fresh context and then two more from the successor it filled.
    // The second call therefore starts from the generator state saved by the first, and its own
    // seed should have no effect. The result is 12 + 24 = 36 frames.
    auto chain = [&](int32_t firstSeed, int32_t secondSeed) {
        const auto context = p.createBodyContext(testing::walkingPose(4), false);
        BodyGenerationContext first, second;
        std::vector<float> frames = p.generateBodyFromContext(*context, first, tokens(1), kTarget, 0.0f, seeded(firstSeed), false).frames;
        const auto more = p.generateBodyFromContext(first, second, tokens(2, 5), kTarget, 0.0f, seeded(secondSeed), false).frames;
        frames.insert(frames.end(), more.begin(), more.end());
        return frames;
    };
    const std::vector<float> a = chain(42, 1), b = chain(42, 999);
    ASSERT_EQ(a.size(), 36u * 427);
    // Comparing bytes is stricter than comparing floats, since 0.0 and -0.0 would differ here.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * 4), 0) << "the saved generator outranks the seed";
    // A different first seed has to show in the frames; otherwise the equality above would hold
    // even if seeds were ignored altogether.
    EXPECT_NE(chain(43, 1), a);
}

// Each refusal returns zero frames, and the same successor is passed to all of them so that the
// checks at the end cover every one.
TEST(BodyGeneration, RefusesWithoutRunningAndLeavesTheSuccessor) {
    AnimationInference& p = loadedPipeline();
    const auto context = p.createBodyContext(testing::walkingPose(4), false);
    BodyGenerationContext successor;
    const std::vector<float> shortTarget{1.0f, 2.0f};
    EXPECT_EQ(p.generateBodyFromContext(*context, successor, tokens(1), shortTarget, 0.0f, seeded(1), false).frameCount, 0);
    EncodedAudioResult few = tokens(2);
    // Two rollouts need 2 x 18 = 36 tokens, so 35 is one too few.
    few.hubertTokens.resize(35);
    EXPECT_EQ(p.generateBodyFromContext(*context, successor, few, kTarget, 0.0f, seeded(1), false).frameCount, 0);

    // The context has to exist before this call, because creating one clears the abort flag.
    p.abort();
    EXPECT_EQ(p.generateBodyFromContext(*context, successor, tokens(1), kTarget, 0.0f, seeded(1), false).frameCount, 0);
    EXPECT_TRUE(p.state().abort.load()) << "continuing a context does not clear the flag";
    EXPECT_TRUE(successor.history.data.empty());
    EXPECT_FALSE(successor.generatorValid);
    // A new context clears it again.
    ASSERT_NE(p.createBodyContext(testing::walkingPose(1), false), nullptr);
    // This also matters to the tests that follow: they share the pipeline, and a flag left set
    // would make generation from an existing context return nothing.
    EXPECT_FALSE(p.state().abort.load());
}

// The 36 tokens cover two rollouts, giving 24 frames, but not the 54 tokens that three would need.
// Missing keyframes and a rollout count of zero are refused as well.
TEST(BodyGeneration, OneShotNeedsKeyframesAndTokens) {
    AnimationInference& p = loadedPipeline();
    const EncodedAudioResult t = tokens(2);
    const std::vector<float> keys = testing::walkingPose(3);
    EXPECT_EQ(p.generateBodyFromEncodedAudio(t.hubertTokens, t.beatsTokens, 2, keys, kTarget, 0.0f, seeded(3), false).frameCount, 24);
    EXPECT_EQ(p.generateBodyFromEncodedAudio(t.hubertTokens, t.beatsTokens, 3, keys, kTarget, 0.0f, seeded(3), false).frameCount, 0);
    EXPECT_EQ(p.generateBodyFromEncodedAudio(t.hubertTokens, t.beatsTokens, 2, {}, kTarget, 0.0f, seeded(3), false).frameCount, 0);
    EXPECT_EQ(p.generateBodyFromEncodedAudio(t.hubertTokens, t.beatsTokens, 0, keys, kTarget, 0.0f, seeded(3), false).frameCount, 0);
}

TEST(FaceGeneration, ContextsAndWeightsInRange) {
    AnimationInference& p = loadedPipeline();
    const std::vector<float> keys = testing::faceFrames(2);
    // 51 floats are one short of a face frame, so the history has zero rows. Unlike the body, the
    // face can still be generated from such a context, as the call further down shows.
    const auto shortContext = p.createFaceContext({keys.data(), 51});
    ASSERT_NE(shortContext, nullptr);
    EXPECT_EQ(shortContext->history.shape, (std::vector<int64_t>{1, 0, 52}));
    const auto two = p.createFaceContext(keys);
    ASSERT_EQ(two->history.data.size(), 208u);
    // Two keyframes fill four rows as 0, 1, 1, 1, so the row index is capped at 1.
    for (size_t r = 0; r < 4; ++r)
        EXPECT_TRUE(std::equal(keys.begin() + std::ptrdiff_t(std::min<size_t>(r, 1) * 52),
                               keys.begin() + std::ptrdiff_t(std::min<size_t>(r, 1) * 52 + 52),
                               two->history.data.begin() + std::ptrdiff_t(r * 52)))
            << r;

    FaceGenerationContext successor;
    const AnimationResult result = p.generateFaceFromContext(*shortContext, successor, tokens(2), seeded(4), false);
    ASSERT_EQ(result.frameCount, 24);
    ASSERT_EQ(result.faceFrames.size(), 1248u);
    // Written as two comparisons, the check also fails for NaN.
    for (float v : result.faceFrames) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
    EXPECT_EQ(successor.history.shape, (std::vector<int64_t>{1, 4, 52}));
    // The successor keeps the last four of the 24 frames. They begin at frame 20, which is float
    // 20 x 52 = 1,040, or 624 + 416.
    EXPECT_TRUE(std::equal(successor.history.data.begin(), successor.history.data.end(), result.faceFrames.begin() + 624 + 416));
    EXPECT_TRUE(successor.generatorValid);

    // Zero steps run the default four.
    AnimationConfig zero = seeded(4), four = seeded(4);
    zero.denoiseStepsFace = 0;
    four.denoiseStepsFace = 4;
    FaceGenerationContext a, b;
    // Both calls read the same context but write separate successors, so neither result depends on
    // which argument is evaluated first.
    EXPECT_EQ(p.generateFaceFromContext(*two, a, tokens(1), zero, false).faceFrames,
              p.generateFaceFromContext(*two, b, tokens(1), four, false).faceFrames);

    // The context was created earlier, so nothing clears the flag before the refused call.
    p.abort();
    FaceGenerationContext untouched;
    EXPECT_EQ(p.generateFaceFromContext(*two, untouched, tokens(1), seeded(4), false).frameCount, 0);
    EXPECT_TRUE(p.state().abort.load());
    EXPECT_FALSE(untouched.generatorValid);
    const EncodedAudioResult t = tokens(1);
    // The face needs no keyframes even in one-shot form, and one rollout still gives 12 frames.
    EXPECT_EQ(p.generateFaceFromEncodedAudio(t.hubertTokens, t.beatsTokens, 1, {}, seeded(4), false).frameCount, 12);
    EXPECT_FALSE(p.state().abort.load()) << "one-shot generation clears the flag";
}

TEST(Inbetween, ModelPathFramesAndStraightBlend) {
    AnimationInference& p = loadedPipeline();
    const std::vector<float> start = testing::walkingPose(4), end = testing::walkingPose(8);
    // Skips the first four of the eight frames, which leaves four end frames. The three-frame run
    // below is too short for the model and takes the blend.
    const std::vector<float> endRun(end.begin() + 4 * 427, end.end());
    EXPECT_EQ(p.generateInbetweenNormalized(start, endRun, InbetweenFrameCount::Frames24, false).frameCount, 24);
    EXPECT_EQ(p.generateInbetweenNormalized(start, endRun, InbetweenFrameCount::Frames60, false).frameCount, 60);

    const std::vector<float> threeEnd(endRun.begin(), endRun.begin() + 3 * 427);
    // The blend returns two frames more than requested because it includes both boundary
    // keyframes: 24 becomes 26 and 60 becomes 62. Its first frame is the last start frame, and its
    // last frame is the first end frame.
    for (auto [count, frames] : {std::pair{InbetweenFrameCount::Frames24, 26}, std::pair{InbetweenFrameCount::Frames60, 62}}) {
        const AnimationResult blend = p.generateInbetweenNormalized(start, threeEnd, count, false);
        // ASSERT is needed here, since the loops below index up to the last expected frame.
        ASSERT_EQ(blend.frameCount, frames);
        for (size_t k = 0; k < 427; ++k) EXPECT_NEAR(blend.frames[k], start[3 * 427 + k], 1e-6f) << "first frame " << k;
        for (size_t k = 0; k < 427; ++k) EXPECT_NEAR(blend.frames[size_t(frames - 1) * 427 + k], threeEnd[k], 1e-6f) << k;
    }
    // More than five start frames: only the last five count.
    const std::vector<float> seven = testing::walkingPose(7);
    // Dropping two of the seven frames leaves the five that count.
    const std::vector<float> lastFive(seven.begin() + 2 * 427, seven.end());
    EXPECT_EQ(p.generateInbetweenNormalized(seven, endRun, InbetweenFrameCount::Frames24, false).frames,
              p.generateInbetweenNormalized(lastFive, endRun, InbetweenFrameCount::Frames24, false).frames);
    EXPECT_EQ(p.generateInbetweenNormalized({}, endRun, InbetweenFrameCount::Frames24, true).frameCount, 0);
}

TEST(Inbetween, AModelThatIsNotOpenFallsBackToTheBlendWithALine) {
    AnimationInference& p = loadedPipeline();
    // Taking the session out of the shared pipeline makes the model look as if it were not open.
    // It has to go back before the test ends, or later tests would get the blend in place of the
    // model.
    auto saved = std::move(p.state().sessions[kInbetweenC5]);
    const std::vector<float> start = testing::walkingPose(4), end = testing::walkingPose(4);
    ::testing::internal::CaptureStderr();
    const AnimationResult result = p.generateInbetweenNormalized(start, end, InbetweenFrameCount::Frames24, false);
    const std::string log = ::testing::internal::GetCapturedStderr();
    p.state().sessions[kInbetweenC5] = std::move(saved);
    // 26 frames rather than 24 show that the blend ran, although four start and four end frames
    // are otherwise enough for the model.
    EXPECT_EQ(result.frameCount, 26);
    EXPECT_NE(log.find("straight blend"), std::string::npos) << log;
}

TEST(Inbetween, SmoothingAndEndBlend) {
    AnimationInference& p = loadedPipeline();
    const std::vector<float> start = testing::walkingPose(4), end = testing::walkingPose(6);
    // Varies the smoothing window, the blend start and the joint mask, and keeps everything else
    // fixed so that results can be compared exactly.
    auto run = [&](int32_t window, float blend, uint64_t mask) {
        return p.generateInbetween(start, end, InbetweenFrameCount::Frames24, false, false, false, window, blend, mask).frames;
    };
    // A window of zero and a negative blend start turn both steps off, which makes this the
    // reference for the runs below.
    const std::vector<float> plain = run(0, -1.0f, 0);
    ASSERT_EQ(plain.size(), 24u * 427);
    EXPECT_EQ(run(1, -1.0f, 0), plain);
    EXPECT_EQ(run(-3, -1.0f, 0), plain);
    // A window longer than the 24 generated frames leaves them unchanged, as do windows of one or
    // less.
    EXPECT_EQ(run(25, -1.0f, 0), plain);
    // The default mask smooths joints 5 to 8 only.
    const std::vector<float> smoothed = run(5, -1.0f, 0);
    for (size_t i = 0; i < 24; ++i)
        for (size_t j = 0; j < kJoints; ++j) {
            // Each frame has 183 floats of positions followed by four floats per joint. Joint 5 of
            // frame 1 starts at 427 + 183 + 20 = 630.
            const size_t at = i * 427 + 183 + 4 * j;
            const bool same = std::equal(plain.begin() + std::ptrdiff_t(at), plain.begin() + std::ptrdiff_t(at + 4),
                                         smoothed.begin() + std::ptrdiff_t(at));
            // Joints 5 to 8 may differ from the plain run, so only the others are compared.
            if (j < 5 || j > 8) EXPECT_TRUE(same) << i << "/" << j;
        }
    // blendStart 0 ends on the second end keyframe as given.
    const std::vector<float> blended = run(0, 0.0f, 0);
    // Signs are ignored because a quaternion and its negation describe the same rotation. Frame 23
    // is the last of the 24.
    for (size_t k = 183; k < 427; ++k) EXPECT_NEAR(std::fabs(blended[23 * 427 + k]), std::fabs(end[427 + k]), 1e-5f) << k;
    EXPECT_TRUE(std::equal(blended.begin(), blended.begin() + 427, plain.begin())) << "the first frame is not blended";
    // 23/24 of 24 frames is frame 23, the last one, so no later frame remains to be blended.
    EXPECT_EQ(run(0, 23.0f / 24.0f, 0), plain);
    // The end blend aims at the second end keyframe. With only one, a blend start of zero changes
    // nothing and the result equals the plain normalized call.
    const std::vector<float> oneEnd(end.begin(), end.begin() + 427);
    EXPECT_EQ(p.generateInbetween(start, oneEnd, InbetweenFrameCount::Frames24, false, false, false, 0, 0.0f, 0).frames,
              p.generateInbetweenNormalized(start, oneEnd, InbetweenFrameCount::Frames24, false).frames);
}

TEST(Normalization, ClipsRunInWholeChunks) {
    // The smallest run is 16 frames, and each further chunk adds 12. 17 frames therefore need 28,
    // and 29 need 40.
    for (auto [in, out] : {std::pair<size_t, size_t>{5, 16}, {16, 16}, {17, 28}, {28, 28}, {29, 40}})
        EXPECT_EQ(normalizedFrameCount(in), out) << in;
}

TEST(Normalization, FrameCountsAndOffsets) {
    AnimationInference& p = loadedPipeline();
    struct Case {
        size_t in;
        int32_t out;
    };
    // Fewer than five frames give nothing. Longer clips are run at the padded length but cut back
    // to their own: 17 frames run as 28 and return 17.
    for (const auto& c : {Case{4, 0}, Case{5, 5}, Case{16, 16}, Case{17, 17}}) {
        const std::vector<float> clip = testing::walkingPose(c.in);
        const AnimationResult result = p.normalizeFullAnimation(clip);
        ASSERT_EQ(result.frameCount, c.out) << c.in;
        // Floats 3 to 182 of each output frame are compared with the clip's first frame, not with
        // the input frame of the same index.
        for (int32_t i = 0; i < result.frameCount; ++i)
            EXPECT_TRUE(std::equal(result.frames.begin() + i * 427 + 3, result.frames.begin() + i * 427 + 183, clip.begin() + 3))
                << "joint offsets of frame " << i;
    }
    EXPECT_EQ(p.normalizeStartKeyframes(testing::walkingPose(1)).frameCount, 1);
    // Start keyframes are capped at 12, and a single one is accepted, unlike in a full clip.
    EXPECT_EQ(p.normalizeStartKeyframes(testing::walkingPose(20)).frameCount, 12);
    EXPECT_EQ(p.normalizeStartKeyframes({}).frameCount, 0);
    std::vector<float> head;
    // Three frames go in and four come out, so this window can be longer than its input.
    ASSERT_TRUE(p.state().normalizeKeyframeWindow(testing::walkingPose(3), 3, head, true, 4));
    EXPECT_EQ(head.size(), 4u * 427);
}

// Run by ctest with LUM_AUDIO_DIAG_DIR set to an absolute folder.
TEST(Diagnostics, OneFilePerContinuedBodyRollout) {
    const char* dir = std::getenv("LUM_AUDIO_DIAG_DIR");
    if (!dir) GTEST_SKIP() << "needs LUM_AUDIO_DIAG_DIR";
    // Files from an earlier run would satisfy the existence checks below. Everything in the folder
    // is deleted, so it must hold nothing worth keeping.
    std::filesystem::remove_all(dir);
    AnimationInference& p = loadedPipeline();
    const auto context = p.createBodyContext(testing::walkingPose(4), false);
    BodyGenerationContext successor;
    ASSERT_EQ(p.generateBodyFromContext(*context, successor, tokens(2), kTarget, 0.0f, seeded(1), false).frameCount, 24);
    const std::string first = std::string(dir) + "/rollout_0000.bin";
    std::ifstream in(first, std::ios::binary);
    ASSERT_TRUE(in) << first;
    // Ten words make the 40-byte header: the tag, then the nine values listed below.
    uint32_t header[10];
    in.read(reinterpret_cast<char*>(header), sizeof header);
    EXPECT_EQ(std::memcmp(header, "ADGv", 4), 0);
    const uint32_t expected[] = {2, 80 * 72, 18, 18250, 2232, 2048, 2, 1, 2};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), header + 1));
    in.seekg(0, std::ios::end);
    // The arrays add up to 28,295 four-byte values, and 36 eight-byte values follow. With the
    // header that is 40 + 113,180 + 288 = 113,508 bytes.
    EXPECT_EQ(size_t(in.tellg()), 40 + 4 * (5760 + 18250 + 2232 + 2048 + 5) + 8 * 36);
    EXPECT_TRUE(std::filesystem::exists(std::string(dir) + "/rollout_0001.bin"));
    // Masking with all permission bits makes the comparison exact: any group or other access fails
    // it.
    EXPECT_EQ(std::filesystem::status(first).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // One-shot generation writes none.
    const EncodedAudioResult t = tokens(1);
    // Only the side effect matters here, so the result is dropped. The two files above are
    // numbered 0 and 1, which makes 2 the next number.
    p.generateBodyFromEncodedAudio(t.hubertTokens, t.beatsTokens, 1, testing::walkingPose(2), kTarget, 0.0f, seeded(1), false);
    EXPECT_FALSE(std::filesystem::exists(std::string(dir) + "/rollout_0002.bin"));
}

TEST(Diagnostics, ARelativeFolderWritesNothing) {
    const char* dir = std::getenv("LUM_AUDIO_DIAG_DIR");
    // An absolute folder skips this test, so it needs a separate run from the one that checks the
    // files.
    if (!dir || dir[0] == '/') GTEST_SKIP() << "needs a relative LUM_AUDIO_DIAG_DIR";
    AnimationInference& p = loadedPipeline();
    const auto context = p.createBodyContext(testing::walkingPose(4), false);
    BodyGenerationContext successor;
    ::testing::internal::CaptureStderr();
    // Generation itself must not suffer from a bad diagnostics folder.
    EXPECT_EQ(p.generateBodyFromContext(*context, successor, tokens(2), kTarget, 0.0f, seeded(1), false).frameCount, 24);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(std::filesystem::exists(dir));
    // Two rollouts ran but only one line was logged, so the problem is reported once and not for
    // each rollout.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// Run by ctest with LUM_BODY_HISTORY_OVERRIDE naming a file the test writes.
TEST(HistoryOverride, OnlyAWholeFileWithTheRightHeaderCounts) {
    const char* path = std::getenv("LUM_BODY_HISTORY_OVERRIDE");
    if (!path) GTEST_SKIP() << "needs LUM_BODY_HISTORY_OVERRIDE";
    // Builds a 16-byte header, the tag and three words, followed by 4 x 558 + 7 = 2,239 floats of
    // 0.25, for 8,972 bytes in all. cut removes bytes from the end.
    auto file = [](uint32_t version, size_t cut) {
        std::string bytes("BHv1");
        for (uint32_t word : {version, 4u, 558u}) bytes.append(reinterpret_cast<const char*>(&word), 4);
        for (int v = 0; v < 4 * 558 + 3 + 4; ++v) {
            const float value = 0.25f;
            bytes.append(reinterpret_cast<const char*>(&value), 4);
        }
        return bytes.substr(0, bytes.size() - cut);
    };
    AnimationInference& p = loadedPipeline();
    const std::vector<float> keys = testing::walkingPose(2);
    struct Case {
        const char* what;
        std::string bytes;
        bool applies;
    };
    // Each refused case departs from the whole file in a single way.
    const Case cases[] = {
        {"whole file", file(1, 0), true},
        {"version 2", file(2, 0), false},
        {"one byte short", file(1, 1), false},
        {"header only", file(1, 0).substr(0, 16), false},
    };
    for (const auto& c : cases) {
        // The file is rewritten before each context is created, and the outcome has to follow it,
        // so its contents must be read anew for every context.
        testing::writeFile(path, c.bytes);
        const auto context = p.createBodyContext(keys, false);
        ASSERT_NE(context, nullptr);
        // 0.25 serves as the marker of the override. A refused file still yields a context, built
        // from the keyframes.
        EXPECT_EQ(context->history.data[100] == 0.25f, c.applies) << c.what;
        EXPECT_EQ(context->groundPoint[0] == 0.25f, c.applies) << c.what;
    }
    std::filesystem::remove(path);
    EXPECT_NE(p.createBodyContext(keys, false)->history.data[100], 0.25f) << "a missing file is ignored";
}

}  // namespace
}  // namespace lum::pipeline
