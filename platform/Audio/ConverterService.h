#pragma once

// The sample-format converter service: linear PCM of 16/32-bit integers or
// 32-bit floats, any interleaving and channel count, any pair of rates. A
// fill call pulls input through a callback that points at the caller's own
// memory and produces up to the requested frames; consecutive fills are one
// continuous stream. Resampling is speexdsp's. After `make`, nothing allocates.

#include <cstdint>
#include <memory>
#include <vector>

#include "Audio/AudioTypes.h"

struct SpeexResamplerState_;

namespace lumora::platform::audio {

inline constexpr FourCharCode kConverterInputChannelLayout = fourCC("icl ");
inline constexpr FourCharCode kConverterOutputChannelLayout = fourCC("ocl ");
inline constexpr FourCharCode kConverterDownmix = fourCC("dmix");
inline constexpr FourCharCode kConverterOutputBufferSize = fourCC("cobs");
inline constexpr FourCharCode kConverterPrimeInfo = fourCC("prim");
// What an input callback returns once it has no more input for this fill.
inline constexpr OSStatus kConverterInputExhausted = static_cast<OSStatus>(fourCC("strv"));

struct ConverterPrimeInfo {
    std::uint32_t leadingFrames = 0;
    std::uint32_t trailingFrames = 0;
};

// The serialized form of a channel layout property: tag, bitmap, count, then
// 20 bytes per description.
inline constexpr std::uint32_t channelLayoutPropertySize(std::uint32_t descriptions) { return 12 + 20 * descriptions; }

class Converter;
// Given the frames wanted, points the list's buffers at input and sets the frames given.
using ConverterInputProc = OSStatus (*)(Converter& converter, std::uint32_t& frames, BufferList& data,
                                        void* context);

class Converter {
public:
    static OSStatus make(const StreamDescription& input, const StreamDescription& output,
                         std::unique_ptr<Converter>& converter);
    ~Converter();
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    OSStatus setProperty(FourCharCode property, std::uint32_t size, const void* data);
    // For 'cobs', `data` holds the input byte size on entry and the output byte size on return.
    OSStatus getProperty(FourCharCode property, std::uint32_t& size, void* data);

    // Produces up to `frames` output frames into `output`; `frames` is set to those produced.
    // Returns 0, or the input callback's status that ended the fill.
    OSStatus fill(ConverterInputProc input, void* context, std::uint32_t& frames, BufferList& output) noexcept;

    struct Private;
    explicit Converter(std::unique_ptr<Private> state);

private:
    std::unique_ptr<Private> d_;
};

}  // namespace lumora::platform::audio
