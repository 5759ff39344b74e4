/*
 * Checks that an AudioFormat survives the trip through its stream description and that a PCMBuffer
 * joins its separate channels into interleaved bytes.
 */
#include "Audio/AudioTypes.h"

#include <cstring>

#include <gtest/gtest.h>

using namespace lumora::platform::audio;

TEST(AudioFormat, DescriptionRoundTripsAndEqualityCoversEveryField) {
    const AudioFormat stereo(CommonFormat::float32, 48000, 2, true);
    EXPECT_EQ(stereo.streamDescription().bytesPerFrame, 8U);
    EXPECT_EQ(AudioFormat(stereo.streamDescription()), stereo);
    EXPECT_EQ(AudioFormat(stereo.streamDescription()).commonFormat(), CommonFormat::float32);
    EXPECT_NE(stereo, AudioFormat(CommonFormat::float32, 48000, 2, false));
    EXPECT_NE(stereo, AudioFormat(CommonFormat::float32, 44100, 2, true));
    EXPECT_NE(stereo, AudioFormat(CommonFormat::float32, 48000, 2, true, ChannelLayout{1, 0, {}}));
    EXPECT_EQ(stereo.debugDescription(), "48000 Hz, 2 ch, Float32, interleaved");

    // 24 bits in two channels take 2 x 3 = 6 bytes a frame, a consistent description that still
    // matches no common format.
    auto odd = stereo.streamDescription();
    odd.bitsPerChannel = 24;
    odd.bytesPerFrame = 6;
    EXPECT_EQ(AudioFormat(odd).commonFormat(), CommonFormat::other);
}

TEST(PCMBuffer, InterleavedDataWeavesChannelsOfTheValidFrames) {
    auto buffer = PCMBuffer::make(AudioFormat(CommonFormat::float32, 16000, 2, false), 4);
    ASSERT_TRUE(buffer);
    for (int i = 0; i < 4; ++i) {
        buffer->floatChannel(0)[i] = static_cast<float>(i);
        buffer->floatChannel(1)[i] = static_cast<float>(10 + i);
    }
    // Four frames were written but three are now valid, so the pair 3 and 13 must stay out: 3
    // frames of 2 channels of 4 bytes make 24 bytes.
    buffer->setFrameLength(3);
    const auto bytes = buffer->interleavedData();
    ASSERT_EQ(bytes.size(), 3U * 2 * 4);
    float samples[6];
    std::memcpy(samples, bytes.data(), sizeof samples);
    EXPECT_EQ((std::vector<float>(samples, samples + 6)), (std::vector<float>{0, 10, 1, 11, 2, 12}));
    EXPECT_EQ((*buffer->bufferList())[1].dataByteSize, 12U);

    // No channels or no capacity gives an empty result instead of a buffer.
    EXPECT_FALSE(PCMBuffer::make(AudioFormat(CommonFormat::float32, 16000, 0, false), 4));
    EXPECT_FALSE(PCMBuffer::make(AudioFormat(CommonFormat::float32, 16000, 1, false), 0));
}
