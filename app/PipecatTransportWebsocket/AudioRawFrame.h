#pragma once

// One block of PCM audio on the voice link, either way: 16-bit little-endian
// samples, interleaved, with the rate and channel count they travel with.

#include <cstdint>
#include <vector>

namespace lumora::pipecattransportwebsocket {

struct AudioRawFrame {
    std::uint64_t id = 0;  // as received; never sent
    std::vector<std::uint8_t> bytes;
    std::uint32_t sampleRate = 0;
    std::uint32_t numChannels = 0;

    // The first channel as floats (sample / 32767). A frame declaring no
    // channels counts as mono; bytes that make no whole frame are ignored.
    std::vector<float> floatSamples() const;

    bool operator==(const AudioRawFrame&) const = default;
};

}  // namespace lumora::pipecattransportwebsocket
