#pragma once

// The one place where the voice link's values become frames and back: audio
// blocks, RTVI messages and pictures go out as one encoded PipecatFrame each;
// an incoming binary message becomes audio, an RTVI message or `unknown`.
// Every frame, either way, is at most `maxPayloadSize` bytes. Stateless.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "PipecatTransportWebsocket/AudioRawFrame.h"
#include "PipecatTransportWebsocket/VisualFrame.h"
#include "VoiceAgentClient/RTVIMessage.h"

namespace lumora::pipecattransportwebsocket {

class ProtobufFrameSerializer {
public:
    static constexpr std::int64_t kDefaultMaxPayloadSize = 1'048'576;

    class Failure : public std::runtime_error {
    public:
        struct payloadTooLarge {
            std::int64_t size;
            std::int64_t max;
            bool operator==(const payloadTooLarge&) const = default;
        };
        struct decodeFailure {
            std::string reason;
            bool operator==(const decodeFailure&) const = default;
        };
        struct invalidMessage {
            bool operator==(const invalidMessage&) const = default;
        };
        using Value = std::variant<payloadTooLarge, decodeFailure, invalidMessage>;

        explicit Failure(Value value);
        const Value& value() const noexcept { return value_; }
        bool operator==(const Failure& other) const noexcept { return value_ == other.value_; }

    private:
        Value value_;
    };

    struct DeserializedFrame {
        struct audio {
            AudioRawFrame frame;
            bool operator==(const audio&) const = default;
        };
        struct message {
            voiceagentclient::RTVIMessageInbound inbound;
            bool operator==(const message&) const = default;
        };
        struct unknown {
            bool operator==(const unknown&) const = default;
        };
        std::variant<audio, message, unknown> value;
        bool operator==(const DeserializedFrame&) const = default;
    };

    explicit ProtobufFrameSerializer(std::int64_t maxPayloadSize = kDefaultMaxPayloadSize)
        : maxPayloadSize_(maxPayloadSize) {}

    std::int64_t maxPayloadSize() const noexcept { return maxPayloadSize_; }

    // Each throws Failure, or the JSON coder's or the frame decoder's error.
    std::vector<std::uint8_t> serialize(const AudioRawFrame& audio) const;
    std::vector<std::uint8_t> serialize(const voiceagentclient::RTVIMessageOutbound& message) const;
    std::vector<std::uint8_t> serialize(const VisualFrame& visual) const;
    DeserializedFrame deserialize(std::span<const std::uint8_t> bytes) const;

private:
    void checkSize(std::size_t size) const;

    std::int64_t maxPayloadSize_;
};

}  // namespace lumora::pipecattransportwebsocket
