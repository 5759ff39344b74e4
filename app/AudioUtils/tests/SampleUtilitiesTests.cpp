/*
 * Checks how float samples are cut into fixed-size packets with host times, how level and peak are
 * measured, and how samples move between raw bytes, buffer lists and buffer objects. Several
 * inputs are ramps whose values equal their positions, so a wrong offset shows up as a wrong
 * value. The packetizer tests run through a callback that records or counts what is handed over.
 */
#include <cstring>
#include <numeric>

#include <gtest/gtest.h>

#include "AudioUtils/AudioPacketizer.h"
#include "AudioUtils/PCMBufferUtilities.h"

using namespace lumora::audioutils;
using namespace lumora::platform::audio;

namespace {

struct Packet {
    std::vector<float> samples;
    AudioTimeStamp time;
};

AudioTimeStamp hostStamp(std::uint64_t host) {
    AudioTimeStamp t;
    t.hostTime = host;
    t.flags = kTimeStampHostTimeValid;
    return t;
}

}  // namespace

TEST(AudioPacketizer, PacketsCarryTheHostTimeOfTheirFirstSample) {
    // At 16000 samples a second and 1e9 ticks a second, one sample lasts 62'500 ticks, the step
    // used in the expected times below.
    AudioPacketizer packetizer(160, 16000, 1e9);
    std::vector<Packet> packets;
    std::vector<const float*> where;
    auto collect = [&](const float* s, int n, const AudioTimeStamp& t) {
        // Samples are copied while the callback runs; `where` keeps just the address, to tell
        // later whose storage was handed over.
        packets.push_back({{s, s + n}, t});
        where.push_back(s);
    };
    // The two ramps continue each other, 0 to 99 and 100 to 349, so a sample's value is its place
    // in the stream.
    std::vector<float> first(100), second(250);
    std::iota(first.begin(), first.end(), 0.0F);
    std::iota(second.begin(), second.end(), 100.0F);

    packetizer.process(first.data(), 100, hostStamp(1'000'000), collect);
    EXPECT_TRUE(packets.empty());
    EXPECT_EQ(packetizer.pending(), 100);

    // 100 pending and 250 new samples make 350: two packets of 160 and 30 left over. The first
    // packet takes 60 samples from `second`, so the next one starts at index 60.
    packetizer.process(second.data(), 250, hostStamp(9'000'000), collect);
    ASSERT_EQ(packets.size(), 2U);
    // The packet was begun by the first call, so it keeps that call's time although the second
    // call completes it.
    EXPECT_EQ(packets[0].time.hostTime, 1'000'000U);
    EXPECT_EQ(packets[0].time.flags, kTimeStampHostTimeValid);
    EXPECT_EQ(packets[0].samples.front(), 0.0F);
    EXPECT_EQ(packets[0].samples.back(), 159.0F);
    EXPECT_EQ(where[1], second.data() + 60);  // handed over in place
    // This gives 12'750'000. The second stamp does not continue the first (that would be
    // 7'250'000), which shows that the time is counted from the call holding the packet's first
    // sample.
    EXPECT_EQ(packets[1].time.hostTime, 9'000'000U + 60 * 62'500U);
    EXPECT_EQ(packets[1].samples.size(), 160U);
    EXPECT_EQ(packetizer.pending(), 30);

    packetizer.reset();
    EXPECT_EQ(packetizer.pending(), 0);
}

TEST(AudioPacketizer, DegenerateSettingsAndInvalidTimes) {
    // A frame length of 0 becomes 1. The expected 1000 ticks per sample are 1000 / 1, not 1000 /
    // 0.5 = 2000, so a rate below 1 counts as 1.
    AudioPacketizer ones(0, 0.5, 1000);
    EXPECT_EQ(ones.frameLength(), 1);
    EXPECT_EQ(ones.ticksPerSample(), 1000.0);
    int count = 0;
    float samples[3] = {1, 2, 3};
    // A stamp without the valid flag must not yield made-up times: the second and third packets
    // also carry 0 and no flags.
    ones.process(samples, 3, AudioTimeStamp{}, [&](const float*, int n, const AudioTimeStamp& t) {
        EXPECT_EQ(n, 1);
        EXPECT_EQ(t.hostTime, 0U);
        EXPECT_EQ(t.flags, 0U);
        ++count;
    });
    EXPECT_EQ(count, 3);
    // A null pointer delivers nothing, even with a count of 3.
    ones.process(nullptr, 3, AudioTimeStamp{}, [&](auto, auto, auto) { ++count; });
    EXPECT_EQ(count, 3);
}

TEST(AudioMetering, RmsAndPeak) {
    const float a[] = {3, 4};
    const float b[] = {-0.9F, 0.5F};
    // The square root of (9 + 16) / 2 = 12.5.
    EXPECT_NEAR(AudioMetering::rms(a, 2), 3.5355, 1e-4);
    // The peak is taken by magnitude, so -0.9 beats 0.5.
    EXPECT_FLOAT_EQ(AudioMetering::peak(b, 2), 0.9F);
    EXPECT_EQ(AudioMetering::rms(a, 0), 0.0F);
    EXPECT_EQ(AudioMetering::peak(b, 0), 0.0F);
    EXPECT_EQ(AudioTimebase::hostTimeScale(), 1e9);
}

TEST(PCMBufferUtilities, BytesToBuffersAndChannelsBack) {
    const AudioFormat stereo16(CommonFormat::int16, 16000, 2, true);
    // A stereo int16 frame takes 4 bytes, so 40 bytes hold 10 frames. Each byte equals its index,
    // which puts the right sample of frame f at bytes 4f + 2 and 4f + 3.
    std::vector<std::byte> bytes(40);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::byte>(i);
    auto buffer = pcmBuffer(bytes, stereo16);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->frameLength(), 10U);
    auto right = channelData(*buffer, 1);
    ASSERT_TRUE(right);
    ASSERT_EQ(right->size(), 20U);
    for (std::size_t f = 0; f < 10; ++f) {
        EXPECT_EQ((*right)[2 * f], static_cast<std::byte>(4 * f + 2));
        EXPECT_EQ((*right)[2 * f + 1], static_cast<std::byte>(4 * f + 3));
    }
    EXPECT_FALSE(channelData(*buffer, 2));
    EXPECT_FALSE(channelData(*buffer, -1));

    // Seven bytes are less than one stereo float frame of 8, and no buffer comes back.
    EXPECT_FALSE(pcmBuffer(std::span(bytes).first(7), AudioFormat(CommonFormat::float32, 16000, 2, true)));

    // Non-interleaved: one channel after another.
    auto planar = pcmBuffer(std::span(bytes).first(16), AudioFormat(CommonFormat::float32, 16000, 2, false));
    // 16 bytes are 2 frames of two 4-byte channels: channel 0 has bytes 0 to 7, channel 1 starts
    // at byte 8.
    ASSERT_TRUE(planar);
    EXPECT_EQ(planar->frameLength(), 2U);
    EXPECT_EQ((*channelData(*planar, 1))[0], std::byte{8});
    auto sum = withChannel<float>(*planar, 1, [](std::span<const float> s) { return s.size(); });
    EXPECT_EQ(sum, 2U);
    // The sample type asked for has to match the buffer's format; int16 over float32 data is
    // refused.
    EXPECT_FALSE(withChannel<std::int16_t>(*planar, 1, [](auto) { return 0; }));
    EXPECT_FALSE(withChannel<std::int16_t>(*buffer, 0, [](auto) { return 0; }));  // interleaved stereo
}

TEST(PCMBufferUtilities, CopyFloatSamplesZeroFillsWhatTheSourceLacks) {
    // The fill values 7 and 9 differ from both the source's 1 and silence, so a sample left
    // unwritten would break the counts.
    std::vector<float> destination(512, 7.0F), source(256, 1.0F), second(512, 9.0F);
    AudioBuffer to[] = {{1, 512 * 4, destination.data()}, {1, 512 * 4, second.data()}};
    AudioBuffer from[] = {{1, 256 * 4, source.data()}};
    BufferList toList{2, to}, fromList{1, from};
    // The single source buffer fills half of the first destination. The second destination has no
    // source buffer at all and becomes silent throughout.
    copyFloatSamples(toList, 512, fromList);
    EXPECT_EQ(std::count(destination.begin(), destination.end(), 1.0F), 256);
    EXPECT_EQ(std::count(destination.begin(), destination.end(), 0.0F), 256);
    EXPECT_EQ(std::count(second.begin(), second.end(), 0.0F), 512);

    std::fill(destination.begin(), destination.end(), 7.0F);
    // Zero frames write nothing, not even zeros.
    copyFloatSamples(toList, 0, fromList);
    EXPECT_EQ(destination[0], 7.0F);

    AudioTimeStamp time = hostStamp(5);
    SampleBufferView view(&fromList, 256, &time, AudioFormat(CommonFormat::float32, 48000, 1, false).streamDescription());
    EXPECT_EQ(view.channelCount(), 1);
    EXPECT_FALSE(view.isInterleaved());
    auto copy = pcmBuffer(view, AudioFormat(CommonFormat::float32, 48000, 1, false));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->frameLength(), 256U);
    EXPECT_EQ(copy->floatChannel(0)[255], 1.0F);
    SampleBufferView empty(&fromList, 0, &time, view.format);
    EXPECT_FALSE(pcmBuffer(empty, AudioFormat(CommonFormat::float32, 48000, 1, false)));
}

TEST(RawAudioBuffer, ViewsFloatsAndUnalignedBytes) {
    std::vector<float> samples = {0.5F, -0.5F};
    EXPECT_EQ(RawAudioBuffer::withSamples(samples, 16000, [](RawAudioBuffer b) { return b.samples.size(); }), 2U);
    // The leading byte puts the floats at an odd address, and the 9 bytes after it are one more
    // than two floats need. The copy still yields exactly the two samples.
    std::vector<std::byte> bytes(1 + 9);
    std::memcpy(bytes.data() + 1, samples.data(), 8);
    auto copied = RawAudioBuffer::withSamples(std::span<const std::byte>(bytes).subspan(1), 8000,
                                              [](RawAudioBuffer b) { return b.copySamples(); });
    EXPECT_EQ(copied, samples);
}
