/*
 * Feeds the canceller through a real post-processor and inspects what its last filter call
 * received. Reference samples count upwards, so their values reveal which stretch of playback was
 * paired with a capture block. Ring contents persist between captures, and several tests rely on
 * what an earlier one consumed or left.
 */
#include "EchoCancellation/PassthroughEchoCanceller.h"

#include <numeric>

#include <gtest/gtest.h>

using namespace lumora::echocancellation;
using namespace lumora::echocancellationcore;
using lumora::audioutils::SampleBufferView;
using lumora::platform::audio::AudioTimeStamp;

namespace {

// The real post-processor with a filter that keeps what it was handed.
struct Seen final : AudioFilter {
    // Copies, because the spans borrow memory that belongs to the caller.
    std::vector<float> processed, reference;
    std::size_t captureSize = 0;
    void reset() override {}
    void stop() override {}
    void process(std::span<float> p, std::span<const float> c, std::span<const float> r) override {
        processed.assign(p.begin(), p.end());
        reference.assign(r.begin(), r.end());
        captureSize = c.size();
    }
    void setSuppressionLevel(NoiseSuppressionLevel) override {}
};

// Members initialize in declaration order: the filter must exist before the post-processor, and
// that before the canceller. The consumer captures this, so a fixture must stay where it was
// built.
struct Fixture {
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    int deliveries = 0;
    std::shared_ptr<PostProcessor> post = std::make_shared<PostProcessor>(
        voiceProcessingFormat(), std::vector<std::shared_ptr<AudioFilter>>{seen},
        VoiceProcessingConsumer{[this](const SampleBufferView&) { ++deliveries; }});
    PassthroughEchoCanceller canceller{post};

    void reference(float from, int count) {
        std::vector<float> samples(static_cast<std::size_t>(count));
        std::iota(samples.begin(), samples.end(), from);
        canceller.processReference(samples.data(), count);
    }
    void capture(int count) {
        std::vector<float> samples(static_cast<std::size_t>(count), 0.5F);
        canceller.processCapture(samples.data(), count, AudioTimeStamp{});
    }
};

std::vector<float> range(float from, int count) {
    std::vector<float> v(static_cast<std::size_t>(count));
    std::iota(v.begin(), v.end(), from);
    return v;
}

}  // namespace

TEST(PassthroughEchoCanceller, BeforeConfigureDeliversAnEmptyBlock) {
    Fixture f;
    f.capture(160);
    EXPECT_EQ(f.deliveries, 1);
    EXPECT_TRUE(f.seen->processed.empty());
    EXPECT_TRUE(f.seen->reference.empty());
    EXPECT_FALSE(f.canceller.frameLength());
}

TEST(PassthroughEchoCanceller, CaptureIsPairedWithTheNewestReference) {
    Fixture f;
    f.canceller.configure(160);
    f.reference(1, 500);
    f.capture(160);
    // Of 1 to 500 the last 160 are 341 to 500. The older 340 are discarded, or the next capture
    // would find enough samples.
    EXPECT_EQ(f.seen->reference, range(341, 160));

    f.reference(1, 100);
    f.capture(160);
    EXPECT_EQ(f.seen->reference, std::vector<float>(160, 0.0F));  // a shortfall is silence…
    f.reference(101, 60);
    f.capture(160);
    EXPECT_EQ(f.seen->reference, range(1, 160));  // …and what was there waits
}

TEST(PassthroughEchoCanceller, AnOverflowEmptiesTheRingOnce) {
    Fixture f;
    f.canceller.configure(160);
    f.reference(1, 320);
    f.reference(1, 1'000'000 / 4);  // larger than the free space: refused whole
    // The 320 samples accepted earlier would cover this block, so silence proves that they were
    // cleared.
    f.capture(160);
    EXPECT_EQ(f.seen->reference, std::vector<float>(160, 0.0F));
    f.reference(7, 160);
    // A second clear would silence this block too.
    f.capture(160);
    EXPECT_EQ(f.seen->reference, range(7, 160));
}

TEST(PassthroughEchoCanceller, LongCaptureIsCutToTheFrameLength) {
    Fixture f;
    f.canceller.configure(0);  // as 1
    f.capture(5);
    EXPECT_EQ(f.seen->processed.size(), 1U);
    f.canceller.configure(160);
    f.reference(1, 400);
    // The filter still sees all 300 capture samples, though processed and reference stop at 160.
    f.capture(300);
    EXPECT_EQ(f.seen->processed.size(), 160U);
    EXPECT_EQ(f.seen->captureSize, 300U);
    EXPECT_EQ(f.seen->reference.size(), 160U);
    f.canceller.stop();
    EXPECT_FALSE(f.canceller.aligner().hasRing());
}
