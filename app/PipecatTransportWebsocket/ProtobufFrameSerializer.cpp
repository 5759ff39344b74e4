/*
 * Maps the voice link's values to encoded frames and back. Each serialize fills one member of a
 * PipecatFrame, encodes it and then checks the size, so the limit covers the encoding's overhead
 * too. deserialize checks first and decodes afterwards, then chooses by the member the frame
 * holds.
 */
#include "PipecatTransportWebsocket/ProtobufFrameSerializer.h"

#include <nlohmann/json.hpp>

#include "Foundation/UntrustedJSON.h"
#include "PipecatWebSocketProto/PipecatFrame.h"

namespace lumora::pipecattransportwebsocket {

namespace proto = pipecatwebsocketproto;
using voiceagentclient::RTVIMessageInbound;
using voiceagentclient::RTVIMessageOutbound;

namespace {

std::string describe(const ProtobufFrameSerializer::Failure::Value& value) {
    using F = ProtobufFrameSerializer::Failure;
    if (const auto* tooLarge = std::get_if<F::payloadTooLarge>(&value)) {
        return "Frame of " + std::to_string(tooLarge->size) + " bytes exceeds the limit of " +
               std::to_string(tooLarge->max) + " bytes";
    }
    if (const auto* failure = std::get_if<F::decodeFailure>(&value)) return failure->reason;
    // Reached only for invalidMessage, the one alternative left; a new alternative would get this
    // text until it has its own branch.
    return "RTVI message is not UTF-8 text";
}

}  // namespace

// The base class is initialised before value_, so describe reads the value before it is moved
// from.
ProtobufFrameSerializer::Failure::Failure(Value value) : std::runtime_error(describe(value)), value_(std::move(value)) {}

void ProtobufFrameSerializer::checkSize(std::size_t size) const {
    // cmp_greater compares the unsigned size with the signed limit by their true values. A frame
    // of exactly the limit passes: 1048576 is accepted by default, 1048577 is not.
    if (std::cmp_greater(size, maxPayloadSize_)) {
        throw Failure(Failure::payloadTooLarge{static_cast<std::int64_t>(size), maxPayloadSize_});
    }
}

std::vector<std::uint8_t> ProtobufFrameSerializer::serialize(const AudioRawFrame& audio) const {
    proto::PipecatFrame frame;
    // The frame's id is not copied, so it keeps its default.
    auto& member = frame.mutableAudio();
    member.name = "audio";
    member.audio = audio.bytes;
    member.sampleRate = audio.sampleRate;
    member.numChannels = audio.numChannels;
    auto bytes = proto::serializedBytes(frame);
    checkSize(bytes.size());
    return bytes;
}

std::vector<std::uint8_t> ProtobufFrameSerializer::serialize(const RTVIMessageOutbound& message) const {
    std::string text;
    try {
        text = nlohmann::json(message).dump();
    } catch (const nlohmann::json::type_error& error) {
        // 316: a string in the message is not valid UTF-8.
        if (error.id == 316) throw Failure(Failure::invalidMessage{});
        // Other JSON type errors leave unchanged, for the caller to tell apart from bad text.
        throw;
    }
    proto::PipecatFrame frame;
    frame.mutableMember<proto::PipecatMessageFrame>().data = std::move(text);
    auto bytes = proto::serializedBytes(frame);
    checkSize(bytes.size());
    return bytes;
}

std::vector<std::uint8_t> ProtobufFrameSerializer::serialize(const VisualFrame& visual) const {
    proto::PipecatFrame frame;
    // Generic because the two picture messages are unrelated types that share these four fields.
    const auto fill = [&](auto& image) {
        image.imageData = visual.imageData.toVector();
        image.mimeType = visual.mimeType;
        image.clientTs = visual.clientTs;
        image.attachOnly = visual.attachOnly;
    };
    if (visual.kind == VisualFrameKind::camera) {
        fill(frame.mutableMember<proto::PipecatClientCameraFrame>());
    } else {
        fill(frame.mutableMember<proto::PipecatClientScreenshotFrame>());
    }
    auto bytes = proto::serializedBytes(frame);
    checkSize(bytes.size());
    return bytes;
}

ProtobufFrameSerializer::DeserializedFrame ProtobufFrameSerializer::deserialize(std::span<const std::uint8_t> bytes) const {
    // Before decoding, so that an oversized message costs no parsing.
    checkSize(bytes.size());
    auto frame = proto::decodeMessage<proto::PipecatFrame>(bytes);
    // A frame with no member set is an ordinary answer, not an error.
    if (!frame.frame) return {DeserializedFrame::unknown{}};
    // Not const, so that the audio bytes can be moved out of the local frame instead of copied.
    if (auto* audio = std::get_if<proto::PipecatAudioRawFrame>(&*frame.frame)) {
        return {DeserializedFrame::audio{
            AudioRawFrame{audio->id, std::move(audio->audio), audio->sampleRate, audio->numChannels}}};
    }
    if (const auto* message = std::get_if<proto::PipecatMessageFrame>(&*frame.frame)) {
        // The frame decoder has already refused invalid UTF-8 in `data`.
        try {
            // The JSON decoder reads unsigned bytes; this is a view into the frame, which outlives
            // the call.
            const auto* begin = reinterpret_cast<const std::uint8_t*>(message->data.data());
            return {DeserializedFrame::message{
                platform::decodeUntrustedJSON<RTVIMessageInbound>(std::span(begin, message->data.size()))}};
        } catch (const platform::DecodingError& error) {
            // Only the JSON error is wrapped; one from the frame decoder above passes through as
            // it is.
            throw Failure(Failure::decodeFailure{std::string("Failed to decode RTVIMessageInbound: ") + error.what()});
        }
    }
    // Members that are only sent, such as camera pictures, end here when received.
    return {DeserializedFrame::unknown{}};
}

}  // namespace lumora::pipecattransportwebsocket
