/*
 * Drives the converter through its public calls and checks output capacity, refused input,
 * construction failures, the downmix property and whole PCM buffers. The view tests take their
 * input from Block, which owns the samples while its views only point at them, so a Block has to
 * outlive the views made from it. The cases share no converter, so no filter state passes from one
 * test to another.
 */
#include "AudioConverter/AudioConverter.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

using namespace lumora::audioconverter;
using namespace lumora::platform::audio;
using lumora::audioutils::SampleBufferView;

namespace {

const AudioFormat kStereo48(CommonFormat::float32, 48000, 2, true);
const AudioFormat kMono16(CommonFormat::float32, 16000, 1, false);

// An interleaved float block with its list and time stamp.
struct Block {
    std::vector<float> samples;
    AudioBuffer buffer;
    BufferList list;
    AudioTimeStamp time;
    StreamDescription format;

    // Members are initialised in declaration order, and buffer reads the size and address of
    // samples, so samples must stay declared first. List and buffer hold addresses inside this
    // object, so use a Block where it was made rather than a copy of it. Samples are floats
    // whatever the format says; the int16 block serves only a refusal.
    Block(const AudioFormat& format, int frames, float value = 0.25F)
        : samples(static_cast<std::size_t>(frames) * format.channelCount(), value),
          buffer{format.channelCount(), static_cast<std::uint32_t>(samples.size() * 4), samples.data()},
          list{1, &buffer}, format(format.streamDescription()) {
        time.hostTime = 123456789;
        time.flags = kTimeStampHostTimeValid;
    }
    // A negative count means the whole block: 960 samples over 2 channels give 480 frames. An
    // explicit count, zero included, is passed on unchanged, which lets a test describe a view
    // that must be refused.
    SampleBufferView view(int frames = -1) {
        return {&list, frames < 0 ? static_cast<int>(samples.size() / format.channelsPerFrame) : frames, &time, format};
    }
};

}  // namespace

TEST(AudioConverter, CapacityCoversTheLargestBlockAndEveryViewFitsIt) {
    AudioConverter converter(kStereo48, kMono16, 480);
    ConverterPrimeInfo prime;
    std::uint32_t size = sizeof prime;
    ASSERT_EQ(converter.platformConverter().getProperty(kConverterPrimeInfo, size, &prime), kNoErr);
    // Dividing by 3 takes the leading frames from 48 kHz to 16 kHz, rounded up so that a partial
    // frame still has room.
    const int primeFrames = static_cast<int>(std::ceil(prime.leadingFrames / 3.0));
    // 'cobs' answers ceil(480 / 3) + 1 = 161 frames.
    EXPECT_EQ(converter.outputCapacity(), 161 + primeFrames + 1);

    Block block(kStereo48, 480);
    int total = 0;
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(converter.convert(block.view(), [&](SampleBufferView out) {
            EXPECT_LE(out.frameCount, converter.outputCapacity());
            // Compares addresses: the body gets the caller's own time stamp, not a copy.
            EXPECT_EQ(out.time, &block.time);
            EXPECT_EQ(out.time->hostTime, 123456789U);
            EXPECT_EQ(out.channelCount(), 1);
            EXPECT_EQ(out.sampleRate(), 16000);
            total += out.frameCount;
        }));
    }
    // 20 blocks of 480 / 3 frames make 3200, and only 3198 to 3202 pass. A loss of one frame per
    // block would already fail.
    EXPECT_NEAR(total, 20 * 160, 2);
}

TEST(AudioConverter, ViewsThatDoNotFitAreRefusedWithoutCallingTheBody) {
    AudioConverter converter(kStereo48, kMono16, 480);
    // One frame above the converter's limit, so the same samples serve the empty, the too long and
    // the accepted view.
    Block fits(kStereo48, 481);
    // 100 frames is well under the limit, which leaves the rate here, and the sample type below,
    // as the only reason to refuse.
    Block otherRate(AudioFormat(CommonFormat::float32, 44100, 2, true), 100);
    Block otherType(AudioFormat(CommonFormat::int16, 48000, 2, true), 100);
    struct Case {
        const char* name;
        SampleBufferView view;
    };
    Case cases[] = {
        {"other rate", otherRate.view()},
        {"other sample type", otherType.view()},
        {"no frames", fits.view(0)},
        {"above the bound", fits.view(481)},
    };
    for (auto& c : cases) {
        bool called = false;
        EXPECT_FALSE(converter.convert(c.view, [&](SampleBufferView) { called = true; })) << c.name;
        EXPECT_FALSE(called) << c.name;
    }
    // The limit itself is allowed, and the four refusals before it leave the converter usable.
    EXPECT_TRUE(converter.convert(fits.view(480), [](SampleBufferView) {}));
}

TEST(AudioConverter, ConstructionFailures) {
    // Packed 24-bit mono, 3 bytes a frame, matches none of the common formats.
    AudioFormat other(StreamDescription{48000, kFormatLinearPCM, kFormatFlagIsPacked, 3, 1, 3, 1, 24, 0});
    ASSERT_EQ(other.commonFormat(), CommonFormat::other);
    struct Case {
        AudioFormat from, to;
        int maximumFrames;
    };
    // Each case has one thing wrong: a zero limit, a negative limit, the input format, then the
    // output format.
    const Case cases[] = {{kStereo48, kMono16, 0}, {kStereo48, kMono16, -5}, {other, kMono16, 480}, {kStereo48, other, 480}};
    for (const auto& c : cases) {
        try {
            AudioConverter converter(c.from, c.to, c.maximumFrames);
            ADD_FAILURE() << "made";
        } catch (const AudioConverter::Failure& failure) {
            EXPECT_EQ(failure, AudioConverter::Failure::unsupportedFormat());
            EXPECT_EQ(failure.description(), "unsupportedFormat");
        }
    }
    EXPECT_EQ(AudioConverter::Failure::status(-50).description(), "status(-50)");
}

TEST(AudioConverter, DownmixIsSetOnlyWhenChannelsAreDropped) {
    const struct {
        std::uint32_t from, to;
        std::uint32_t downmix;
    } cases[] = {{6, 2, 1}, {1, 2, 0}, {2, 1, 1}, {2, 2, 0}};
    for (const auto& c : cases) {
        AudioConverter converter(AudioFormat(CommonFormat::float32, 48000, c.from, true),
                                 AudioFormat(CommonFormat::float32, 48000, c.to, true), 64);
        // Starting from 7, which is neither expected answer, shows that getProperty really wrote
        // the value.
        std::uint32_t value = 7, size = 4;
        ASSERT_EQ(converter.platformConverter().getProperty(kConverterDownmix, size, &value), kNoErr);
        EXPECT_EQ(value, c.downmix) << c.from << " to " << c.to;
    }
}

TEST(AudioConverter, ConvertsPCMBuffersOfItsInputFormatOnly) {
    const AudioFormat int16Mono(CommonFormat::int16, 16000, 1, true);
    // Both sides run at 16 kHz, so only the sample type changes and 160 frames in must give 160
    // out.
    AudioConverter converter(kMono16, int16Mono, 160);
    auto buffer = PCMBuffer::make(kMono16, 160);
    buffer->setFrameLength(160);
    std::fill_n(buffer->floatChannel(0), 160, 0.5F);
    auto converted = converter.convert(*buffer);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->format(), int16Mono);
    EXPECT_EQ(converted->frameLength(), 160U);
    const auto* samples = static_cast<const std::int16_t*>((*converted->bufferList())[0].data);
    // 0.5 * 32768 = 16384; looking at the last sample shows that the conversion reached the end of
    // the buffer.
    EXPECT_EQ(samples[159], 16384);

    auto wrong = PCMBuffer::make(kStereo48, 10);
    wrong->setFrameLength(10);
    EXPECT_FALSE(converter.convert(*wrong));
    // The format is right again here, so the empty length alone causes the refusal.
    buffer->setFrameLength(0);
    EXPECT_FALSE(converter.convert(*buffer));
}
