/*
 * Checks how a consumer turns a bus format into a block that either passes buffers through or
 * converts them, and how blocks are fanned out. A consumer must be prepared with a format and a
 * frame bound before it has a block to feed. The tests compare the address of the buffer list that
 * arrives with the one sent, which tells forwarding from conversion.
 */
#include "AudioEngineCore/Consumer.h"

#include <gtest/gtest.h>

#include "AudioEngineCore/EngineModel.h"
#include "FernhollowLogger/testing/CapturingLog.h"

using namespace lumora::audioenginecore;
using namespace lumora::platform::audio;
using lumora::audioutils::SampleBufferView;

namespace {
const AudioFormat kStereo48(CommonFormat::float32, 48000, 2, false);
const AudioFormat kMono16(CommonFormat::float32, 16000, 1, false);

// `list` points at `buffers`, and `buffers` at the vectors, so an instance must stay where it was
// built; a copy's list would still point into the original. Views borrow from it and must not
// outlive it.
struct StereoBlock {
    std::vector<float> left, right;
    AudioBuffer buffers[2];
    BufferList list{2, buffers};
    AudioTimeStamp time;
    explicit StereoBlock(int frames) : left(static_cast<std::size_t>(frames), 0.5F), right(left) {
        // Sizes are in bytes, at 4 per float sample: 480 frames give 1920 per channel.
        buffers[0] = {1, static_cast<std::uint32_t>(frames * 4), left.data()};
        buffers[1] = {1, static_cast<std::uint32_t>(frames * 4), right.data()};
    }
    SampleBufferView view(int frames) { return {&list, frames, &time, kStereo48.streamDescription()}; }
};
}  // namespace

TEST(Consumer, PassThroughAndConvertingPreparations) {
    struct Case {
        const char* name;
        std::optional<AudioFormat> target;
        bool converting;
        int expectedFrames;
    };
    // A target equal to the bus format needs no converter and behaves like having none. For 16 kHz
    // the expected count is 480 * 16000 / 48000 = 160 frames.
    const Case cases[] = {{"no target", std::nullopt, false, 480},
                          {"target equals bus format", kStereo48, false, 480},
                          {"16 kHz mono", kMono16, true, 160}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> frames;
        std::vector<const BufferList*> lists;
        Consumer consumer("mic", c.target, [&](const SampleBufferView& view) {
            frames.push_back(view.frameCount);
            lists.push_back(view.list);
        });
        EXPECT_FALSE(consumer.isPrepared());
        auto block = consumer.prepare(kStereo48, 480);
        EXPECT_TRUE(consumer.isPrepared());
        EXPECT_EQ(consumer.maximumFrames(), 480);
        StereoBlock input(480);
        for (int i = 0; i < 10; ++i) block.receive(input.view(480));
        // The block really holds 480 frames. The callback notes the count and the list's address
        // without touching samples, so the claimed extra frame is not read there.
        block.receive(input.view(481));  // above the bound: dropped by a converter
        // At least 10, because the oversized block may or may not arrive depending on the case.
        ASSERT_GE(frames.size(), 10U);
        // Looks at the sixth block with a tolerance of one frame, as a resampler can hold back
        // some input at the start.
        EXPECT_NEAR(frames[5], c.expectedFrames, 1);
        // An equal address means the caller's list was handed on without a copy; a converter
        // delivers a list of its own.
        EXPECT_EQ(lists[0] == &input.list, !c.converting);
        auto statistics = consumer.statistics();
        ASSERT_TRUE(statistics);
        EXPECT_EQ(statistics->inputFormat, kStereo48);
        EXPECT_EQ(statistics->isConverting(), c.converting);
        consumer.reset();
        EXPECT_FALSE(consumer.statistics());
        EXPECT_EQ(consumer.maximumFrames(), 0);
    }
}

TEST(Consumer, ARejectedConverterLogsAndFailsKeepingThePreparation) {
    lumora::fernhollowlogger::testing::ScopedCapturingLog log;
    // Packed 24-bit mono: 3 bytes per frame, one channel, at 16 kHz.
    AudioFormat other(StreamDescription{16000, kFormatLinearPCM, kFormatFlagIsPacked, 3, 1, 3, 1, 24, 0});
    Consumer consumer("mic", other, [](const SampleBufferView&) {});
    consumer.prepare(other, 100);  // the same format: no converter needed
    ASSERT_TRUE(consumer.isPrepared());
    try {
        consumer.prepare(kStereo48, 480);
        FAIL();
    } catch (const AudioError& error) {
        EXPECT_EQ(error, AudioError::formatRejected(other));
    }
    // The failed call must leave the earlier preparation as it was, so the bound is still 100 and
    // not 480.
    EXPECT_EQ(consumer.format(), other);
    EXPECT_EQ(consumer.maximumFrames(), 100);
    // Comparing the whole vector also proves that the failure is logged once.
    EXPECT_EQ(log->take("AUDIO", lumora::fernhollowlogger::LogLevel::error),
              std::vector<std::string>{"consumer converter failed consumer=mic from=48000/2ch to=16000/1ch error=unsupportedFormat"});
}

TEST(Fanout, CallsEveryBlockInOrderWithTheSameView) {
    std::vector<std::pair<int, const BufferList*>> calls;
    Fanout<AudioConsumerBlock> fanout;
    for (int i = 0; i < 3; ++i)
        fanout.blocks.push_back({[&calls, i](const SampleBufferView& view) { calls.emplace_back(i, view.list); }});
    StereoBlock input(4);
    fanout(input.view(4));
    ASSERT_EQ(calls.size(), 3U);
    // Each block receives the caller's own list, not a copy, in the order the blocks were added.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(calls[static_cast<std::size_t>(i)], std::make_pair(i, static_cast<const BufferList*>(&input.list)));
    // With no blocks the call does nothing.
    Fanout<AudioConsumerBlock>{}(input.view(4));
}
