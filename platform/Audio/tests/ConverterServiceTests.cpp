/*
 * Drives a Converter through its pull interface and checks the samples, counts and statuses that
 * come back. A test builds a converter from two formats, wraps an input block in a Feed and calls
 * fill, which asks feedInput for frames until the output is full or the feed runs dry. Where a
 * stream spans several blocks the converter is kept and the Feed is made anew, so the filter's
 * state carries over from block to block.
 */
#include "Audio/ConverterService.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

using namespace lumora::platform::audio;

namespace {

// Feeds one interleaved block, then reports its end.
struct Feed {
    // Borrowed: feedInput passes out pointers into this block, so it must outlive the fill.
    const void* data;
    std::uint32_t frames;
    std::uint32_t bytesPerFrame;
    // Counted in frames, not bytes, and never above `frames`.
    std::uint32_t consumed = 0;
    int calls = 0;
    OSStatus endStatus = kConverterInputExhausted;
};

// `frames` holds the number wanted on entry and the number given on return. Nothing is copied: the
// list is pointed at the next unread part of the block. With 480 frames left and 600 wanted it
// gives 480, and the next call gives 0 with endStatus.
OSStatus feedInput(Converter&, std::uint32_t& frames, BufferList& list, void* context) {
    auto& feed = *static_cast<Feed*>(context);
    ++feed.calls;
    const std::uint32_t n = std::min(frames, feed.frames - feed.consumed);
    if (n == 0) {
        frames = 0;
        return feed.endStatus;
    }
    // The offset is in bytes: after 160 consumed frames of 8 bytes the next part starts at byte
    // 1280.
    list[0].data = const_cast<std::byte*>(static_cast<const std::byte*>(feed.data) + feed.consumed * feed.bytesPerFrame);
    list[0].dataByteSize = n * feed.bytesPerFrame;
    feed.consumed += n;
    frames = n;
    return kNoErr;
}

// A failed make is recorded here without ending the test, so a caller may get an empty pointer.
std::unique_ptr<Converter> make(const AudioFormat& in, const AudioFormat& out) {
    std::unique_ptr<Converter> converter;
    EXPECT_EQ(Converter::make(in.streamDescription(), out.streamDescription(), converter), kNoErr);
    return converter;
}

}  // namespace

TEST(ConverterService, ResamplesASineToTheTargetRateKeepingItsPitch) {
    const AudioFormat in(CommonFormat::float32, 48000, 2, true);
    const AudioFormat out(CommonFormat::int16, 16000, 1, true);
    auto converter = make(in, out);
    ASSERT_TRUE(converter);
    // Both channels carry the same tone, so mixing them down leaves its 0.5 amplitude as it was.
    const std::uint32_t downmix = 1;
    ASSERT_EQ(converter->setProperty(kConverterDownmix, 4, &downmix), kNoErr);

    // One second of a 500 Hz tone, fed in 10 ms blocks.
    std::vector<std::int16_t> result;
    std::vector<float> block(480 * 2);
    std::vector<std::int16_t> outBlock(400);
    for (int b = 0; b < 100; ++b) {
        for (int f = 0; f < 480; ++f) {
            // The phase comes from the frame's place in the whole stream, so the tone runs on
            // without a jump between blocks.
            const float v = 0.5F * static_cast<float>(std::sin(2 * std::numbers::pi * 500 * (b * 480 + f) / 48000.0));
            block[f * 2] = v;
            block[f * 2 + 1] = v;
        }
        Feed feed{block.data(), 480, 8};
        AudioBuffer buffer{1, static_cast<std::uint32_t>(outBlock.size() * 2), outBlock.data()};
        BufferList list{1, &buffer};
        // There is room for 400 frames while a block of 480 yields about 160, so the fill stops
        // for lack of input and sets `frames` to what it wrote.
        std::uint32_t frames = 400;
        const OSStatus status = converter->fill(feedInput, &feed, frames, list);
        EXPECT_TRUE(status == kNoErr || status == kConverterInputExhausted) << status;
        EXPECT_EQ(buffer.dataByteSize, frames * 2);
        result.insert(result.end(), outBlock.begin(), outBlock.begin() + frames);
    }
    // A continuous stream: one output frame for every three input frames.
    EXPECT_NEAR(static_cast<double>(result.size()), 16000.0, 1.0);
    ConverterPrimeInfo prime;
    std::uint32_t size = sizeof prime;
    ASSERT_EQ(converter->getProperty(kConverterPrimeInfo, size, &prime), kNoErr);
    EXPECT_GT(prime.leadingFrames, 0U);

    int crossings = 0;
    double peak = 0;
    // The first 4000 frames, a quarter of a second, are skipped to keep the filter's start out of
    // the measurement.
    for (std::size_t i = 4000; i + 1 < result.size(); ++i) {
        if ((result[i] < 0) != (result[i + 1] < 0)) ++crossings;
        peak = std::max(peak, std::abs(static_cast<double>(result[i])));
    }
    // The loop compares size - 4001 neighbouring pairs. A 500 Hz tone changes sign twice a cycle,
    // hence 1000 crossings a second.
    const double seconds = static_cast<double>(result.size() - 4001) / 16000.0;
    EXPECT_NEAR(crossings / seconds, 1000.0, 20.0);
    EXPECT_NEAR(peak, 0.5 * 32768, 0.05 * 32768);
}

// Silence between two sounds, resampled by counting once the filter holds
// only zeros, keeps the stream as the filter would have made it: as many
// frames, exact zeros in the silence, and the second sound where it belongs.
TEST(ConverterService, SilenceBetweenSoundsKeepsTheStreamWhole) {
    const AudioFormat in(CommonFormat::float32, 48000, 1, true);
    const AudioFormat out(CommonFormat::float32, 16000, 1, true);
    // 0.5 s of a 500 Hz tone, 1 s of silence (or, for the filter's own
    // answer, of a level far below any sample), 0.5 s of the tone.
    const auto convert = [&](float silence) {
        auto converter = make(in, out);
        std::vector<float> result, block(480), outBlock(200);
        for (int b = 0; b < 200; ++b) {
            for (int f = 0; f < 480; ++f) {
                const int n = b * 480 + f;
                // Input frames 24000 to 72000 are output frames 8000 to 24000, as the rate falls
                // to a third.
                const bool quiet = n >= 24000 && n < 72000;
                block[f] = quiet ? silence : 0.5F * static_cast<float>(std::sin(2 * std::numbers::pi * 500 * n / 48000.0));
            }
            Feed feed{block.data(), 480, 4};
            AudioBuffer buffer{1, static_cast<std::uint32_t>(outBlock.size() * 4), outBlock.data()};
            BufferList list{1, &buffer};
            std::uint32_t frames = static_cast<std::uint32_t>(outBlock.size());
            converter->fill(feedInput, &feed, frames, list);
            result.insert(result.end(), outBlock.begin(), outBlock.begin() + frames);
        }
        return result;
    };
    const auto counted = convert(0.0F);
    // 1e-30 is not zero, so the filter has to work through it, yet it is too small to show in the
    // comparisons.
    const auto filtered = convert(1e-30F);
    EXPECT_NEAR(static_cast<double>(counted.size()), static_cast<double>(filtered.size()), 1.0);
    // The first tone and the filter's ringing after it, as the filter makes them; then exact zeros.
    for (std::size_t i = 0; i < 9000 && i < counted.size(); ++i) ASSERT_NEAR(counted[i], filtered[i], 1e-6) << "frame " << i;
    // The range starts 1000 frames after the first tone ends at 8000 and stops 1000 before the
    // second begins at 24000, clear of the filter's ringing at both edges.
    for (std::size_t i = 9000; i < 23000 && i < counted.size(); ++i) ASSERT_EQ(counted[i], 0.0F) << "frame " << i;
    // The second tone: the same samples, give or take less than a frame's shift.
    double best = 1;
    // The two streams may lie a fraction of a frame apart, so the best of three whole-frame shifts
    // counts. The tone moves at most 0.5 x 2 pi x 500 / 16000, about 0.098, in a frame; half a
    // frame off is about 0.049, just under the limit.
    for (int shift = -1; shift <= 1; ++shift) {
        double worst = 0;
        for (std::size_t i = 25000; i < 31000 && i < counted.size() && i + 1 < filtered.size(); ++i) {
            worst = std::max(worst, std::abs(static_cast<double>(counted[i]) - filtered[static_cast<std::size_t>(static_cast<long>(i) + shift)]));
        }
        best = std::min(best, worst);
    }
    EXPECT_LT(best, 0.05) << "the tone after the silence is not where the filter puts it";
}

TEST(ConverterService, ChannelMixingFollowsTheDownmixSetting) {
    struct Case {
        std::uint32_t inChannels, outChannels;
        bool downmix;
        std::vector<float> input, expected;
    };
    // Downmixing averages, (0.2 + 0.6) / 2 = 0.4; without it the first channel is taken. Mono goes
    // to both outputs, and an output with no input channel is silent.
    const Case cases[] = {
        {2, 1, true, {0.2F, 0.6F}, {0.4F}},
        {2, 1, false, {0.2F, 0.6F}, {0.2F}},
        {1, 2, false, {0.3F}, {0.3F, 0.3F}},
        {2, 3, false, {0.1F, 0.2F}, {0.1F, 0.2F, 0.0F}},
    };
    for (const auto& c : cases) {
        auto converter = make(AudioFormat(CommonFormat::float32, 16000, c.inChannels, true),
                              AudioFormat(CommonFormat::float32, 16000, c.outChannels, false));
        const std::uint32_t flag = c.downmix ? 1 : 0;
        converter->setProperty(kConverterDownmix, 4, &flag);
        Feed feed{c.input.data(), 1, c.inChannels * 4};
        // Filled with -1 so that a channel the converter never wrote cannot pass for silence.
        std::vector<std::vector<float>> channels(c.outChannels, std::vector<float>(1, -1));
        std::vector<AudioBuffer> buffers;
        for (auto& ch : channels) buffers.push_back({1, 4, ch.data()});
        BufferList list{c.outChannels, buffers.data()};
        std::uint32_t frames = 1;
        EXPECT_EQ(converter->fill(feedInput, &feed, frames, list), kNoErr);
        ASSERT_EQ(frames, 1U);
        for (std::uint32_t ch = 0; ch < c.outChannels; ++ch) EXPECT_FLOAT_EQ(channels[ch][0], c.expected[ch]);
    }
}

TEST(ConverterService, RefusalsAreStatuses) {
    std::unique_ptr<Converter> converter;
    auto other = AudioFormat(CommonFormat::float32, 48000, 2, true).streamDescription();
    other.bitsPerChannel = 24;
    EXPECT_EQ(Converter::make(other, AudioFormat(CommonFormat::int16, 16000, 1, true).streamDescription(), converter),
              kFormatNotSupportedErr);
    EXPECT_FALSE(converter);

    converter = make(AudioFormat(CommonFormat::float32, 48000, 2, true), AudioFormat(CommonFormat::int16, 16000, 1, true));
    std::uint32_t wrong = 0;
    EXPECT_EQ(converter->setProperty(kConverterInputChannelLayout, 11, &wrong), kBadPropertySizeErr);
    // The value 2 at byte 8 agrees with the two channels the size was computed for. The same bytes
    // announced as 20 shorter are refused.
    std::vector<std::byte> layout(channelLayoutPropertySize(2));
    const std::uint32_t two = 2;
    std::memcpy(layout.data() + 8, &two, 4);
    EXPECT_EQ(converter->setProperty(kConverterInputChannelLayout, static_cast<std::uint32_t>(layout.size()), layout.data()), kNoErr);
    EXPECT_EQ(converter->setProperty(kConverterInputChannelLayout, static_cast<std::uint32_t>(layout.size() - 20), layout.data()),
              kBadPropertySizeErr);

    // Goes in as input bytes and comes back as output bytes: 480 frames at 48000 Hz become 160 at
    // 16000 Hz, plus one spare, of 2 bytes each, 322 in all.
    std::uint32_t bytes = 480 * 8;
    std::uint32_t size = 4;
    ASSERT_EQ(converter->getProperty(kConverterOutputBufferSize, size, &bytes), kNoErr);
    EXPECT_EQ(bytes, (160U + 1U) * 2U);

    // The input callback's failure ends the fill with its status.
    std::vector<float> block(2 * 10, 0.0F);
    // A feed of no frames returns its end status on the first call.
    Feed feed{block.data(), 0, 8, 0, 0, kParamErr};
    std::int16_t out[8];
    AudioBuffer buffer{1, sizeof out, out};
    BufferList list{1, &buffer};
    std::uint32_t frames = 8;
    EXPECT_EQ(converter->fill(feedInput, &feed, frames, list), kParamErr);
    EXPECT_EQ(frames, 0U);
}
