#pragma once

// An audio endpoint with the format of what flows through it. The uplink's
// endpoint yields microphone blocks (16-bit little-endian, 16 kHz mono); the
// downlink's takes the character's speech as float blocks at 24 kHz mono.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "ConcurrencyKit/AsyncStream.h"

namespace lumora::pipecattransportwebsocket {

struct AudioFormat {
    enum class SampleType { int16, float32 };
    SampleType sampleType = SampleType::float32;
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    bool interleaved = false;
    bool operator==(const AudioFormat&) const = default;
};

// One piece of the character's speech for the downlink.
struct AudioFrame {
    struct chunk {
        std::string speechID;
        std::vector<float> samples;
        bool operator==(const chunk&) const = default;
    };
    struct completed {
        std::string speechID;
        bool operator==(const completed&) const = default;
    };
    std::variant<chunk, completed> value;
    bool operator==(const AudioFrame&) const = default;
};

template <class Transport>
struct AudioLink {
    Transport transport;
    std::shared_ptr<const AudioFormat> format;

    AudioLink(Transport transport, std::shared_ptr<const AudioFormat> format)
        : transport(std::move(transport)), format(std::move(format)) {}
};

// Callable from any thread; each call gives a new sequence of byte blocks.
using UplinkTransport = std::function<concurrencykit::AsyncStream<std::vector<std::uint8_t>>()>;
// Callable from any thread, once per frame, in order.
using DownlinkTransport = std::function<void(AudioFrame)>;
using UplinkAudioLink = AudioLink<UplinkTransport>;
using DownlinkAudioLink = AudioLink<DownlinkTransport>;

// The process-wide formats, made once: the same objects on every call.
const std::shared_ptr<const AudioFormat>& uplinkFormat();
const std::shared_ptr<const AudioFormat>& downlinkFormat();

}  // namespace lumora::pipecattransportwebsocket
