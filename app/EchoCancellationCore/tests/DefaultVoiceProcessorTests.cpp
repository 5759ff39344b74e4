/*
 * Runs DefaultVoiceProcessor between a recording canceller and a real post-processor with a
 * recording filter. Chain wires these together and Block supplies views, so a test can see whether
 * samples went to the canceller, took the pass-through path or were dropped. The fake canceller
 * never calls the post-processor, so every entry in delivered comes from the pass-through path.
 */
#include "EchoCancellationCore/DefaultVoiceProcessor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ConcurrencyKit/TaskHandle.h"
#include "Foundation/JSONCoding.h"

using namespace lumora::echocancellationcore;
using namespace lumora::platform::audio;
using lumora::audioutils::SampleBufferView;

namespace {

// A canceller that takes fixed frames and records what it was handed.
struct FramedCanceller final : EchoCanceller {
    // Decides whether the processor cuts packets; it has to be set before the processor is
    // constructed.
    std::optional<int> frames;
    // Tests change these between views to steer the processor's choice of path.
    bool ready = true, failed = false;
    std::vector<int> captureCounts, referenceCounts;
    explicit FramedCanceller(std::optional<int> frames) : frames(frames) {}
    std::optional<int> frameLength() const override { return frames; }
    bool isReady() const override { return ready; }
    bool isFailed() const override { return failed; }
    lumora::concurrencykit::Task<void> prepare() override { co_return; }
    void configure(int) override {}
    void stop() override {}
    void processReference(const float*, int count) override { referenceCounts.push_back(count); }
    void processCapture(const float*, int count, const AudioTimeStamp&) override { captureCounts.push_back(count); }
    void setFailureHandler(FailureHandler) override {}
    void recover() override {}
};

// Records the filter calls and the consumer's blocks.
struct RecordingFilter final : AudioFilter {
    std::vector<std::pair<std::size_t, std::size_t>> calls;  // processed, reference sizes
    void reset() override {}
    void stop() override {}
    void process(std::span<float> processed, std::span<const float>, std::span<const float> reference) override {
        calls.emplace_back(processed.size(), reference.size());
    }
    void setSuppressionLevel(NoiseSuppressionLevel) override {}
};

// The processor is built last because its constructor asks the canceller for its frame length. The
// consumer captures this, so a Chain must not be copied or moved.
struct Chain {
    std::shared_ptr<RecordingFilter> filter = std::make_shared<RecordingFilter>();
    std::vector<int> delivered;
    std::shared_ptr<PostProcessor> post;
    std::shared_ptr<FramedCanceller> echo;
    std::unique_ptr<DefaultVoiceProcessor> processor;
    explicit Chain(std::optional<int> frames) {
        post = std::make_shared<PostProcessor>(voiceProcessingFormat(), std::vector<std::shared_ptr<AudioFilter>>{filter},
                                               VoiceProcessingConsumer{[this](const SampleBufferView& v) { delivered.push_back(v.frameCount); }});
        echo = std::make_shared<FramedCanceller>(frames);
        processor = std::make_unique<DefaultVoiceProcessor>("default", voiceProcessingFormat(), echo, post);
    }
};

// The list points to the buffer and the buffer to the samples, all within this object, so a copy
// would still point into the original. Samples must also be declared before buffer, which takes
// their address.
struct Block {
    std::vector<float> samples;
    AudioBuffer buffer;
    BufferList list;
    AudioTimeStamp time;
    StreamDescription format;
    Block(int frames, StreamDescription format = voiceProcessingFormat().streamDescription())
        : samples(static_cast<std::size_t>(frames), 0.1F), buffer{1, static_cast<std::uint32_t>(frames * 4), samples.data()},
          list{1, &buffer}, format(format) {}
    SampleBufferView view() { return {&list, static_cast<int>(samples.size()), &time, format}; }
};

}  // namespace

TEST(DefaultVoiceProcessor, RefusesViewsOutsideTheProcessingFormat) {
    Chain chain(std::nullopt);
    chain.processor->configure(1600);
    auto int32 = AudioFormat(CommonFormat::int32, 16000, 1, false).streamDescription();
    // Right sample type but wrong rate; the next block has the right rate but the wrong type, so
    // each check is exercised alone.
    Block other48(480, AudioFormat(CommonFormat::float32, 48000, 1, false).streamDescription());
    Block integer(160, int32);
    chain.processor->processCapture(other48.view());
    chain.processor->processCapture(integer.view());
    chain.processor->processReference(integer.view());
    const auto metrics = chain.processor->statistics()->metrics();
    // Drops are counted in samples, 640 in total, not as two views.
    EXPECT_EQ(metrics.droppedCaptureSamples, 480 + 160);
    EXPECT_EQ(metrics.droppedReferenceSamples, 160);
    EXPECT_TRUE(chain.echo->captureCounts.empty());
    EXPECT_TRUE(chain.delivered.empty());
}

TEST(DefaultVoiceProcessor, BypassTakesThePassThroughPathCappedByTheConfiguredLength) {
    Chain chain(std::nullopt);
    chain.processor->setBypassed(true);
    Block block(300);
    chain.processor->processCapture(block.view());
    // The pass-through buffer is still empty, so there is no room for a single sample.
    EXPECT_TRUE(chain.delivered.empty());  // before configure
    chain.processor->configure(256);
    chain.processor->processCapture(block.view());
    // The smaller of 300 available and 256 configured samples.
    EXPECT_EQ(chain.delivered, std::vector<int>{256});
    EXPECT_EQ(chain.filter->calls.back(), std::make_pair(std::size_t{256}, std::size_t{0}));
    // Blocks that go around the canceller do not count as capture frames.
    EXPECT_EQ(chain.processor->statistics()->metrics().captureFrames, 0);

    chain.echo->failed = true;  // a failed canceller does not stop the microphone either
    // With bypass off, the failed canceller is the sole reason left for the pass-through path.
    chain.processor->setBypassed(false);
    chain.processor->processCapture(block.view());
    EXPECT_EQ(chain.delivered.size(), 2U);
}

TEST(DefaultVoiceProcessor, FramedCancellersGetWholeFrames) {
    Chain chain(160);
    // The 1,600 does not set the packet size; that comes from the canceller's 160.
    chain.processor->configure(1600);
    Block block(400);
    chain.processor->processCapture(block.view());
    // 400 samples make two packets of 160 and leave 80 waiting.
    EXPECT_EQ(chain.echo->captureCounts, (std::vector<int>{160, 160}));
    Block more(80);
    chain.processor->processCapture(more.view());
    EXPECT_EQ(chain.echo->captureCounts.size(), 3U);  // the 80 pending joined the next view
    chain.processor->processReference(block.view());
    // Reference has a packetizer of its own, so the capture samples do not affect its split: again
    // two packets, with 80 left over.
    EXPECT_EQ(chain.echo->referenceCounts, (std::vector<int>{160, 160}));
    const auto metrics = chain.processor->statistics()->metrics();
    EXPECT_EQ(metrics.captureFrames, 3);
    EXPECT_EQ(metrics.referenceFrames, 2);
    // 160 samples at 16,000 Hz last 10 ms.
    EXPECT_EQ(metrics.latency, std::chrono::milliseconds(10));
}

TEST(DefaultVoiceProcessor, AStoppedProcessorDropsCallsInsteadOfTouchingFreedBuffers) {
    Chain chain(std::nullopt);
    chain.processor->setBypassed(true);
    chain.processor->configure(160);
    // Stop zeroes the counters, so the 160 expected on each side below comes from the single view
    // sent afterwards.
    chain.processor->stop();
    Block block(160);
    chain.processor->processCapture(block.view());
    chain.processor->processReference(block.view());
    EXPECT_TRUE(chain.delivered.empty());
    const auto metrics = chain.processor->statistics()->metrics();
    EXPECT_EQ(metrics.droppedCaptureSamples, 160);
    EXPECT_EQ(metrics.droppedReferenceSamples, 160);
    // Configuring again reopens the processor, and the one delivery below shows that the refused
    // view was not kept for later.
    chain.processor->configure(160);
    chain.processor->processCapture(block.view());
    EXPECT_EQ(chain.delivered, std::vector<int>{160});
}

TEST(DefaultVoiceProcessor, FreshStatisticsAreZero) {
    Chain chain(std::nullopt);
    // Latency is zero as well, because this canceller has no fixed frame length.
    EXPECT_EQ(chain.processor->statistics()->metrics(), Metrics{});
}

TEST(VoiceProcessingValues, DecibelsAndSuppressionLevels) {
    // Both sides are negative infinity, which compares equal to itself.
    EXPECT_EQ(Decibels::fromLinear(0), Decibels::silence());
    EXPECT_EQ(Decibels::silence().linear(), 0.0F);
    // The logarithm of 1 is exactly 0, so no tolerance is needed, unlike the power in the next
    // check.
    EXPECT_EQ(Decibels::fromLinear(1), Decibels(0.0F));
    EXPECT_NEAR(Decibels(-20.0F).linear(), 0.1F, 1e-7);
    EXPECT_LT(Decibels(-60.0F), Decibels(-54.0F));
    EXPECT_FALSE(noiseSuppressionLevelFromString("medium"));
    EXPECT_EQ(noiseSuppressionLevelFromString("mid"), NoiseSuppressionLevel::mid);
    EXPECT_EQ(nlohmann::json("high").get<NoiseSuppressionLevel>(), NoiseSuppressionLevel::high);
    // Parsing is case-sensitive, and a failure surfaces as a decoding error rather than a default
    // level.
    EXPECT_THROW(nlohmann::json("High").get<NoiseSuppressionLevel>(), lumora::platform::DecodingError);
    EXPECT_EQ(nlohmann::json(NoiseSuppressionLevel::low).dump(), "\"low\"");
    const auto& format = voiceProcessingFormat();
    EXPECT_EQ(format.sampleRate(), 16000);
    EXPECT_EQ(format.channelCount(), 1U);
    EXPECT_FALSE(format.isInterleaved());
}
