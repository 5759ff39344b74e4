#pragma once

// The plain audio records every layer of the audio engine passes around:
// stream descriptions, buffer lists, time stamps, formats and PCM buffers.
// They mirror what an audio HAL hands to its callbacks, so real-time code can
// describe memory it does not own without allocating.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumora::platform::audio {

using OSStatus = std::int32_t;
using FourCharCode = std::uint32_t;

constexpr FourCharCode fourCC(const char (&code)[5]) noexcept {
    return (static_cast<FourCharCode>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<FourCharCode>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<FourCharCode>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<FourCharCode>(static_cast<unsigned char>(code[3]));
}

// Common status codes.
inline constexpr OSStatus kNoErr = 0;
inline constexpr OSStatus kParamErr = -50;
inline constexpr OSStatus kUnimplementedErr = -4;
inline constexpr OSStatus kUnknownPropertyErr = static_cast<OSStatus>(fourCC("who?"));
inline constexpr OSStatus kBadPropertySizeErr = static_cast<OSStatus>(fourCC("!siz"));
inline constexpr OSStatus kFormatNotSupportedErr = static_cast<OSStatus>(fourCC("fmt?"));

inline constexpr FourCharCode kFormatLinearPCM = fourCC("lpcm");

// Stream description flags.
inline constexpr std::uint32_t kFormatFlagIsFloat = 1U << 0;
inline constexpr std::uint32_t kFormatFlagIsBigEndian = 1U << 1;
inline constexpr std::uint32_t kFormatFlagIsSignedInteger = 1U << 2;
inline constexpr std::uint32_t kFormatFlagIsPacked = 1U << 3;
inline constexpr std::uint32_t kFormatFlagIsNonInterleaved = 1U << 5;

struct StreamDescription {
    double sampleRate = 0;
    FourCharCode formatID = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
    std::uint32_t reserved = 0;

    bool operator==(const StreamDescription&) const = default;
    bool isNonInterleaved() const noexcept { return (formatFlags & kFormatFlagIsNonInterleaved) != 0; }
};
static_assert(sizeof(StreamDescription) == 40);

struct AudioBuffer {
    std::uint32_t numberChannels = 0;
    std::uint32_t dataByteSize = 0;
    void* data = nullptr;
};

// A non-owning list of buffers (one per channel when non-interleaved).
struct BufferList {
    std::uint32_t numberBuffers = 0;
    AudioBuffer* buffers = nullptr;

    AudioBuffer& operator[](std::size_t index) const noexcept { return buffers[index]; }
};

// A buffer list that owns its array of buffer records (not their memory).
class BufferListStorage {
public:
    explicit BufferListStorage(std::size_t count = 0) : buffers_(count) { list_ = {static_cast<std::uint32_t>(count), buffers_.data()}; }
    BufferListStorage(BufferListStorage&& other) noexcept : buffers_(std::move(other.buffers_)) {
        list_ = {static_cast<std::uint32_t>(buffers_.size()), buffers_.data()};
        other.list_ = {};
    }
    BufferListStorage& operator=(BufferListStorage&& other) noexcept {
        buffers_ = std::move(other.buffers_);
        list_ = {static_cast<std::uint32_t>(buffers_.size()), buffers_.data()};
        other.list_ = {};
        return *this;
    }
    BufferListStorage(const BufferListStorage&) = delete;
    BufferListStorage& operator=(const BufferListStorage&) = delete;

    BufferList* list() noexcept { return &list_; }
    const BufferList* list() const noexcept { return &list_; }

private:
    std::vector<AudioBuffer> buffers_;
    BufferList list_;
};

struct SMPTETime {
    std::int16_t subframes = 0;
    std::int16_t subframeDivisor = 0;
    std::uint32_t counter = 0;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::int16_t hours = 0;
    std::int16_t minutes = 0;
    std::int16_t seconds = 0;
    std::int16_t frames = 0;

    bool operator==(const SMPTETime&) const = default;
};

inline constexpr std::uint32_t kTimeStampSampleTimeValid = 1U << 0;
inline constexpr std::uint32_t kTimeStampHostTimeValid = 1U << 1;

struct AudioTimeStamp {
    double sampleTime = 0;
    std::uint64_t hostTime = 0;
    double rateScalar = 0;
    std::uint64_t wordClockTime = 0;
    SMPTETime smpteTime;
    std::uint32_t flags = 0;
    std::uint32_t reserved = 0;

    bool operator==(const AudioTimeStamp&) const = default;
};

// Host time: the monotonic clock in nanoseconds, so the timebase is 1/1.
std::uint64_t hostTimeNow() noexcept;
struct TimebaseInfo {
    std::uint32_t numerator = 1;
    std::uint32_t denominator = 1;
};
TimebaseInfo timebaseInfo() noexcept;

enum class CommonFormat { other, float32, int16, int32 };

// One entry of a channel layout; only the count matters to the converter.
struct ChannelDescription {
    std::uint32_t label = 0;
    std::uint32_t flags = 0;
    float coordinates[3] = {0, 0, 0};

    bool operator==(const ChannelDescription&) const = default;
};
struct ChannelLayout {
    std::uint32_t tag = 0;
    std::uint32_t bitmap = 0;
    std::vector<ChannelDescription> descriptions;

    bool operator==(const ChannelLayout&) const = default;
};

// A PCM format: rate, channels, sample type, interleaving and an optional layout.
class AudioFormat {
public:
    AudioFormat() = default;
    AudioFormat(CommonFormat common, double sampleRate, std::uint32_t channels, bool interleaved,
                std::optional<ChannelLayout> layout = std::nullopt);
    // A format from a stream description; the common type is "other" for
    // anything but native-endian packed linear PCM of 16/32-bit integers or 32-bit floats.
    explicit AudioFormat(const StreamDescription& description, std::optional<ChannelLayout> layout = std::nullopt);

    double sampleRate() const noexcept { return description_.sampleRate; }
    std::uint32_t channelCount() const noexcept { return description_.channelsPerFrame; }
    CommonFormat commonFormat() const noexcept { return common_; }
    bool isInterleaved() const noexcept { return !description_.isNonInterleaved(); }
    const StreamDescription& streamDescription() const noexcept { return description_; }
    const std::optional<ChannelLayout>& channelLayout() const noexcept { return layout_; }

    // Format equality: the same description and layout.
    bool operator==(const AudioFormat& other) const = default;

    // "48000 Hz, 2 ch, Float32, interleaved".
    std::string debugDescription() const;

private:
    StreamDescription description_;
    CommonFormat common_ = CommonFormat::other;
    std::optional<ChannelLayout> layout_;
};

std::uint32_t bytesPerSample(CommonFormat common) noexcept;

// A PCM buffer owning its sample memory: one buffer when interleaved, else one per channel.
class PCMBuffer {
public:
    // Null when the format has no channels, no frame size or the capacity is 0.
    static std::shared_ptr<PCMBuffer> make(const AudioFormat& format, std::uint32_t frameCapacity);

    const AudioFormat& format() const noexcept { return format_; }
    std::uint32_t frameCapacity() const noexcept { return frameCapacity_; }
    std::uint32_t frameLength() const noexcept { return frameLength_; }
    // Sets the valid length (clamped to the capacity) and the buffers' byte sizes with it.
    void setFrameLength(std::uint32_t length) noexcept;

    BufferList* mutableBufferList() noexcept { return lists_.list(); }
    const BufferList* bufferList() const noexcept { return lists_.list(); }
    float* floatChannel(std::size_t channel) noexcept;
    const float* floatChannel(std::size_t channel) const noexcept;

    // The valid frames, every channel interleaved, in the buffer's sample type.
    std::vector<std::byte> interleavedData() const;

    PCMBuffer(const AudioFormat& format, std::uint32_t frameCapacity);

private:
    AudioFormat format_;
    std::uint32_t frameCapacity_ = 0;
    std::uint32_t frameLength_ = 0;
    std::vector<std::vector<std::byte>> memory_;
    BufferListStorage lists_;
};

// A moment on the host clock and/or in samples at a rate.
struct AudioTime {
    std::uint64_t hostTime = 0;
    bool hostTimeValid = false;
    std::int64_t sampleTime = 0;
    bool sampleTimeValid = false;
    double sampleRate = 0;

    bool operator==(const AudioTime&) const = default;
};

}  // namespace lumora::platform::audio
