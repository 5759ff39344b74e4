#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "motionsynth/pipeline/AnimationInference.h"
#include "motionsynth/tests/TestSupport.h"

namespace lum::pipeline {
namespace {

TEST(AudioEncoding, RolloutCounts) {
    struct Case {
        int32_t samples, rollouts;
    };
    for (const auto& c : {Case{0, 1}, Case{-7, 1}, Case{INT32_MIN, 1}, Case{18250, 1}, Case{24249, 1}, Case{24250, 2},
                          Case{30250, 3}, Case{36250, 4}, Case{90250, 13}, Case{INT32_MAX, 357911}}) {
        EXPECT_EQ(AnimationInference::encodedRolloutCount(c.samples), c.rollouts) << c.samples;
    }
}

class LoadedPipeline : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pipeline_ = new AnimationInference;
        ASSERT_TRUE(testing::onWorker([] { return pipeline_->loadModels(); }));
    }
    static void TearDownTestSuite() {
        delete pipeline_;
        pipeline_ = nullptr;
    }
    static AnimationInference* pipeline_;
};
AnimationInference* LoadedPipeline::pipeline_ = nullptr;

std::vector<float> speech(size_t count, size_t from = 0) {
    std::vector<float> samples(count);
    for (size_t s = 0; s < count; ++s) samples[s] = float(0.5 * std::sin(0.013 * double(from + s)) + 0.1 * std::sin(0.4 * double(from + s)));
    return samples;
}

TEST(AudioEncoding, NothingBeforeTheModelsAreLoaded) {
    AnimationInference pipeline;
    const auto result = pipeline.encodeAudio(speech(20000));
    EXPECT_EQ(result.rolloutCount, 0);
    EXPECT_TRUE(result.hubertTokens.empty());
}

TEST_F(LoadedPipeline, WindowsStartEvery6000SamplesAndPadWithZeros) {
    const auto audio = speech(24250);
    const auto whole = pipeline_->encodeAudio(audio);
    ASSERT_EQ(whole.rolloutCount, 2);
    ASSERT_EQ(whole.hubertTokens.size(), 36u);
    ASSERT_EQ(whole.beatsTokens.size(), 36u);
    // Rollout 1 is the window of samples 6000 … 24249 on its own.
    const auto second = pipeline_->encodeAudio(std::span(audio).subspan(6000));
    ASSERT_EQ(second.rolloutCount, 1);
    EXPECT_TRUE(std::equal(second.hubertTokens.begin(), second.hubertTokens.end(), whole.hubertTokens.begin() + 18));
    EXPECT_TRUE(std::equal(second.beatsTokens.begin(), second.beatsTokens.end(), whole.beatsTokens.begin() + 18));

    // A short buffer is its samples followed by zeros; a longer one is cut.
    auto padded = speech(10000);
    const auto shortRun = pipeline_->encodeAudio(padded);
    padded.resize(18250, 0.0f);
    const auto paddedRun = pipeline_->encodeAudio(padded);
    EXPECT_EQ(shortRun.hubertTokens, paddedRun.hubertTokens);
    EXPECT_EQ(shortRun.beatsTokens, paddedRun.beatsTokens);
    const auto longer = speech(20000);
    EXPECT_EQ(pipeline_->encodeAudio(longer).hubertTokens,
              pipeline_->encodeAudio(std::span(longer).first(18250)).hubertTokens);

    const auto silence = pipeline_->encodeAudio({});
    EXPECT_EQ(silence.rolloutCount, 1);
    EXPECT_EQ(silence.hubertTokens.size(), 18u);
}

TEST_F(LoadedPipeline, AnAbortBeforeTheCallDoesNotStopIt) {
    pipeline_->abort();
    EXPECT_EQ(pipeline_->encodeAudio(speech(30250)).rolloutCount, 3);
}

}  // namespace
}  // namespace lum::pipeline
