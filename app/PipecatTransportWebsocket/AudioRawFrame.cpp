/*
 * Walks the bytes one whole frame at a time and converts the first sample of each.
 */
#include "PipecatTransportWebsocket/AudioRawFrame.h"

#include <algorithm>

namespace lumora::pipecattransportwebsocket {

std::vector<float> AudioRawFrame::floatSamples() const {
    const std::size_t channels = std::max<std::uint32_t>(numChannels, 1);
    const std::size_t stride = 2 * channels;
    // Division drops the remainder: 10 stereo bytes at stride 4 make 2 frames.
    const std::size_t frames = bytes.size() / stride;
    std::vector<float> samples(frames);
    const std::uint8_t* source = bytes.data();
    for (std::size_t i = 0; i < frames; ++i, source += stride) {
        // The int16_t cast restores the sign: bytes 00 80 become -32768.
        const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(source[0] | (source[1] << 8)));
        samples[i] = static_cast<float>(value / 32767.0);
    }
    return samples;
}

}  // namespace lumora::pipecattransportwebsocket
