/*
 * Implements the host clock, the PCM formats and the buffers that hold their samples. An
 * AudioFormat keeps a raw stream description beside a common sample type: one constructor builds
 * the description from the type, the other derives the type from the description. PCMBuffer sizes
 * its memory from that description and exposes it through a buffer list whose records point into
 * the buffer's own vectors. A new buffer has zero valid frames until setFrameLength is called, and
 * interleavedData copies out just those frames.
 */
#include "Audio/AudioTypes.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

namespace lumora::platform::audio {

std::uint64_t hostTimeNow() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds are widened to 64 bits before scaling: 2 s and 5 ns give 2,000,000,005.
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

TimebaseInfo timebaseInfo() noexcept { return {1, 1}; }

// Zero means the size is unknown; interleavedData tests for it, and a format built from
// CommonFormat::other gets a frame size of zero, which PCMBuffer::make refuses.
std::uint32_t bytesPerSample(CommonFormat common) noexcept {
    switch (common) {
        case CommonFormat::float32:
        case CommonFormat::int32: return 4;
        case CommonFormat::int16: return 2;
        case CommonFormat::other: return 0;
    }
    return 0;
}

namespace {

CommonFormat commonOf(const StreamDescription& d) {
    if (d.formatID != kFormatLinearPCM || (d.formatFlags & kFormatFlagIsBigEndian) != 0) return CommonFormat::other;
    const bool isFloat = (d.formatFlags & kFormatFlagIsFloat) != 0;
    const bool isSigned = (d.formatFlags & kFormatFlagIsSignedInteger) != 0;
    const std::uint32_t perChannel = d.isNonInterleaved() ? 1 : d.channelsPerFrame;
    // bytesPerFrame covers one channel when non-interleaved, else all of them: interleaved stereo
    // Float32 needs 2 * (32 / 8) = 8. Samples padded to a wider container fail this, for example
    // mono 24 bits in 4 bytes, where 3 is expected.
    if (d.bitsPerChannel == 0 || d.bytesPerFrame != perChannel * (d.bitsPerChannel / 8) || d.framesPerPacket != 1)
        return CommonFormat::other;
    if (isFloat && d.bitsPerChannel == 32) return CommonFormat::float32;
    if (!isFloat && isSigned && d.bitsPerChannel == 16) return CommonFormat::int16;
    if (!isFloat && isSigned && d.bitsPerChannel == 32) return CommonFormat::int32;
    return CommonFormat::other;
}

}  // namespace

AudioFormat::AudioFormat(CommonFormat common, double sampleRate, std::uint32_t channels, bool interleaved,
                         std::optional<ChannelLayout> layout)
    : common_(common), layout_(std::move(layout)) {
    const std::uint32_t sampleBytes = bytesPerSample(common);
    description_.sampleRate = sampleRate;
    description_.formatID = kFormatLinearPCM;
    description_.channelsPerFrame = channels;
    description_.framesPerPacket = 1;
    description_.bitsPerChannel = sampleBytes * 8;
    description_.formatFlags = kFormatFlagIsPacked | (common == CommonFormat::float32 ? kFormatFlagIsFloat : 0) |
                               (common == CommonFormat::int16 || common == CommonFormat::int32 ? kFormatFlagIsSignedInteger : 0) |
                               (interleaved ? 0 : kFormatFlagIsNonInterleaved);
    description_.bytesPerFrame = interleaved ? sampleBytes * channels : sampleBytes;
    description_.bytesPerPacket = description_.bytesPerFrame;
}

// Equality compares the raw description, so two formats of the same common type still differ if,
// say, just one sets the packed flag.
AudioFormat::AudioFormat(const StreamDescription& description, std::optional<ChannelLayout> layout)
    : description_(description), common_(commonOf(description)), layout_(std::move(layout)) {}

std::string AudioFormat::debugDescription() const {
    const char* type = "other";
    switch (common_) {
        case CommonFormat::float32: type = "Float32"; break;
        case CommonFormat::int16: type = "Int16"; break;
        case CommonFormat::int32: type = "Int32"; break;
        case CommonFormat::other: break;
    }
    return fmt::format("{} Hz, {} ch, {}, {}", sampleRate(), channelCount(), type,
                       isInterleaved() ? "interleaved" : "deinterleaved");
}

PCMBuffer::PCMBuffer(const AudioFormat& format, std::uint32_t frameCapacity)
    : format_(format), frameCapacity_(frameCapacity),
      lists_(format.isInterleaved() ? 1 : format.channelCount()) {
    const auto& d = format.streamDescription();
    const std::size_t count = format.isInterleaved() ? 1 : format.channelCount();
    memory_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        memory_[i].assign(static_cast<std::size_t>(frameCapacity) * d.bytesPerFrame, std::byte{0});
        auto& buffer = (*lists_.list())[i];
        buffer.numberChannels = format.isInterleaved() ? format.channelCount() : 1;
        // The record keeps a raw pointer into this vector, so the vector must not be resized
        // afterwards.
        buffer.data = memory_[i].data();
        buffer.dataByteSize = 0;
    }
}

std::shared_ptr<PCMBuffer> PCMBuffer::make(const AudioFormat& format, std::uint32_t frameCapacity) {
    const auto& d = format.streamDescription();
    if (format.channelCount() == 0 || d.bytesPerFrame == 0 || frameCapacity == 0) return nullptr;
    // dataByteSize is 32 bits wide, so one buffer must stay below 4 GiB: at 8 bytes a frame,
    // 536,870,911 frames pass and 536,870,912 are refused.
    if (static_cast<std::uint64_t>(frameCapacity) * d.bytesPerFrame > 0xFFFF'FFFFULL) return nullptr;
    return std::make_shared<PCMBuffer>(format, frameCapacity);
}

void PCMBuffer::setFrameLength(std::uint32_t length) noexcept {
    // Clamping keeps the byte count within the allocated memory. With 512 frames of capacity at 4
    // bytes, a length of 600 becomes 512, and each buffer reports 2048 bytes. Sample data is not
    // touched.
    frameLength_ = std::min(length, frameCapacity_);
    const auto bytes = frameLength_ * format_.streamDescription().bytesPerFrame;
    auto* list = lists_.list();
    for (std::uint32_t i = 0; i < list->numberBuffers; ++i) (*list)[i].dataByteSize = bytes;
}

float* PCMBuffer::floatChannel(std::size_t channel) noexcept {
    // Interleaved buffers are refused even with one channel.
    if (format_.commonFormat() != CommonFormat::float32 || format_.isInterleaved() || channel >= memory_.size())
        return nullptr;
    return reinterpret_cast<float*>(memory_[channel].data());
}

const float* PCMBuffer::floatChannel(std::size_t channel) const noexcept {
    return const_cast<PCMBuffer*>(this)->floatChannel(channel);
}

std::vector<std::byte> PCMBuffer::interleavedData() const {
    const std::size_t sample = bytesPerSample(format_.commonFormat());
    if (sample == 0) {
        // Unknown sample types are handed over as stored.
        std::vector<std::byte> out;
        // Non-interleaved channels follow one another here rather than being interleaved.
        for (const auto& m : memory_)
            out.insert(out.end(), m.begin(), m.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                                              m.size(), frameLength_ * format_.streamDescription().bytesPerFrame)));
        return out;
    }
    const std::size_t channels = format_.channelCount();
    std::vector<std::byte> out(static_cast<std::size_t>(frameLength_) * channels * sample);
    if (format_.isInterleaved()) {
        if (!memory_.empty()) std::memcpy(out.data(), memory_[0].data(), out.size());
        return out;
    }
    // Frame f of channel c lands at sample f * channels + c: in stereo Int16, frame 3 of channel 1
    // moves from byte 6 of its own memory to byte 14.
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t f = 0; f < frameLength_; ++f)
            std::memcpy(out.data() + (f * channels + c) * sample, memory_[c].data() + f * sample, sample);
    return out;
}

}  // namespace lumora::platform::audio
