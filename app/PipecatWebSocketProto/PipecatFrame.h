#pragma once

// The voice-agent web socket's frames as plain values. Encoding and decoding
// go through the protocol-buffers runtime (the schema is pipecat.proto); the
// values here are ours, so nothing outside this module sees generated code.
// Scalars have implicit presence (a default is never written and cannot be
// told from an absent field) except `pts`. Bytes of fields a decoder did not
// recognise are kept in `unknownFields` and written back after the known ones.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace lumora::pipecatwebsocketproto {

using Bytes = std::vector<std::uint8_t>;

struct PipecatTextFrame {
    static constexpr const char* protoMessageName = "pipecat.TextFrame";
    std::uint64_t id = 0;
    std::string name;
    std::string text;
    Bytes unknownFields;
    bool operator==(const PipecatTextFrame&) const = default;
};

struct PipecatAudioRawFrame {
    static constexpr const char* protoMessageName = "pipecat.AudioRawFrame";
    std::uint64_t id = 0;
    std::string name;
    Bytes audio;
    std::uint32_t sampleRate = 0;
    std::uint32_t numChannels = 0;
    std::optional<std::uint64_t> pts;  // explicit presence: 0 is written when set
    Bytes unknownFields;

    bool hasPts() const noexcept { return pts.has_value(); }
    void clearPts() noexcept { pts.reset(); }
    std::uint64_t ptsValue() const noexcept { return pts.value_or(0); }
    bool operator==(const PipecatAudioRawFrame&) const = default;
};

struct PipecatTranscriptionFrame {
    static constexpr const char* protoMessageName = "pipecat.TranscriptionFrame";
    std::uint64_t id = 0;
    std::string name;
    std::string text;
    std::string userID;
    std::string timestamp;
    Bytes unknownFields;
    bool operator==(const PipecatTranscriptionFrame&) const = default;
};

struct PipecatMessageFrame {
    static constexpr const char* protoMessageName = "pipecat.MessageFrame";
    std::string data;  // one RTVI message as JSON text
    Bytes unknownFields;
    bool operator==(const PipecatMessageFrame&) const = default;
};

// Screenshot and camera pictures share one layout; only the message name and
// the container member tell them apart.
template <int Tag>
struct PipecatClientImageFrame {
    static constexpr const char* protoMessageName =
        Tag == 5 ? "pipecat.ClientScreenshotFrame" : "pipecat.ClientCameraFrame";
    std::uint64_t id = 0;
    std::string name;
    Bytes imageData;
    std::string mimeType;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string caption;
    std::string clientTs;
    bool attachOnly = false;
    Bytes unknownFields;
    bool operator==(const PipecatClientImageFrame&) const = default;
};
using PipecatClientScreenshotFrame = PipecatClientImageFrame<5>;
using PipecatClientCameraFrame = PipecatClientImageFrame<6>;

struct PipecatFrame {
    static constexpr const char* protoMessageName = "pipecat.Frame";
    // Alternatives in field-number order: text 1 … camera 6.
    using OneOf_Frame = std::variant<PipecatTextFrame, PipecatAudioRawFrame, PipecatTranscriptionFrame,
                                     PipecatMessageFrame, PipecatClientScreenshotFrame, PipecatClientCameraFrame>;
    std::optional<OneOf_Frame> frame;
    Bytes unknownFields;

    // The member's message when `frame` holds it, else one with all defaults.
    PipecatTextFrame text() const { return member<PipecatTextFrame>(); }
    PipecatAudioRawFrame audio() const { return member<PipecatAudioRawFrame>(); }
    PipecatTranscriptionFrame transcription() const { return member<PipecatTranscriptionFrame>(); }
    PipecatMessageFrame message() const { return member<PipecatMessageFrame>(); }
    PipecatClientScreenshotFrame screenshot() const { return member<PipecatClientScreenshotFrame>(); }
    PipecatClientCameraFrame camera() const { return member<PipecatClientCameraFrame>(); }

    // Makes `frame` hold the member (a default one when it held another case
    // or none) and returns it for changing in place.
    template <class M>
    M& mutableMember() {
        if (!frame || !std::holds_alternative<M>(*frame)) frame = M{};
        return std::get<M>(*frame);
    }
    PipecatAudioRawFrame& mutableAudio() { return mutableMember<PipecatAudioRawFrame>(); }

    bool operator==(const PipecatFrame&) const = default;

private:
    template <class M>
    M member() const {
        if (frame && std::holds_alternative<M>(*frame)) return std::get<M>(*frame);
        return M{};
    }
};

// The runtime refused the bytes (malformed tag or varint, a length running
// past the end or beyond 2^31 - 2, invalid UTF-8 in a string field).
class ProtoDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DecodingOptions {
    bool keepUnknownFields = true;
};

// Standard binary encoding; never fails.
template <class M>
Bytes serializedBytes(const M& message);

// Throws ProtoDecodingError; nothing is delivered on failure.
template <class M>
M decodeMessage(std::span<const std::uint8_t> bytes, DecodingOptions options = {});

// Hash of the encoding, so equal values hash equally.
template <class M>
std::size_t hashValue(const M& message) {
    const auto bytes = serializedBytes(message);
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Every message type of the schema, for instantiating the two operations once.
#define LUMORA_PIPECAT_MESSAGES(X)                                                   \
    X(PipecatTextFrame) X(PipecatAudioRawFrame) X(PipecatTranscriptionFrame)       \
    X(PipecatMessageFrame) X(PipecatClientScreenshotFrame) X(PipecatClientCameraFrame) \
    X(PipecatFrame)
#define LUMORA_PIPECAT_DECLARE(M)                           \
    extern template Bytes serializedBytes<M>(const M&);     \
    extern template M decodeMessage<M>(std::span<const std::uint8_t>, DecodingOptions);
LUMORA_PIPECAT_MESSAGES(LUMORA_PIPECAT_DECLARE)
#undef LUMORA_PIPECAT_DECLARE

}  // namespace lumora::pipecatwebsocketproto

template <class M>
    requires requires { M::protoMessageName; }
struct std::hash<M> {
    std::size_t operator()(const M& message) const { return lumora::pipecatwebsocketproto::hashValue(message); }
};
