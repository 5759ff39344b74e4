/*
 * Checks the serializer against the wire format by decoding its output with the protobuf layer and
 * by feeding it frames built there. The cases cover which fields are sent, the size limit in both
 * directions, which frames are understood, and which kind of failure each bad input gives.
 */
#include <gtest/gtest.h>

#include "PipecatTransportWebsocket/ProtobufFrameSerializer.h"
#include "PipecatWebSocketProto/PipecatFrame.h"

namespace lumora::pipecattransportwebsocket {
namespace {

namespace proto = pipecatwebsocketproto;
using Failure = ProtobufFrameSerializer::Failure;
using Deserialized = ProtobufFrameSerializer::DeserializedFrame;

proto::PipecatFrame parse(const std::vector<std::uint8_t>& bytes) {
    return proto::decodeMessage<proto::PipecatFrame>(bytes);
}

// Runs the operation and returns the reason it failed with, so tests can compare the reason and
// its numbers. Exceptions of other types pass through and fail the test.
template <class F>
Failure::Value failureOf(F&& operation) {
    try {
        operation();
    } catch (const Failure& failure) {
        return failure.value();
    }
    // Reached only if nothing was thrown. The value returned below merely satisfies the return
    // type, since the test is already marked as failed.
    ADD_FAILURE() << "no failure";
    return Failure::invalidMessage{};
}

TEST(ProtobufFrameSerializer, AudioGoesOutNamedWithoutIdOrPts) {
    const ProtobufFrameSerializer serializer;
    const AudioRawFrame block{7, {1, 2, 3, 4}, 16000, 1};
    const auto bytes = serializer.serialize(block);
    // Ids 7 and 0 give identical bytes, so the id does not reach the wire.
    EXPECT_EQ(bytes, serializer.serialize(AudioRawFrame{0, {1, 2, 3, 4}, 16000, 1}));
    const auto audio = parse(bytes).audio();
    EXPECT_EQ(audio.name, "audio");
    EXPECT_EQ(audio.id, 0u);
    EXPECT_FALSE(audio.hasPts());
    EXPECT_EQ(audio.sampleRate, 16000u);
}

TEST(ProtobufFrameSerializer, SizeLimitHoldsExactlyBothWays) {
    // An audio frame's overhead: 2 + 7 + 3 (length of the audio) + 3 + 2 bytes
    // around `n` bytes of samples for n in the thousands.
    const ProtobufFrameSerializer probe(INT64_MAX);
    // The overhead measured at 100,000 bytes also holds near the limit: protobuf writes lengths
    // from 16,384 to 2,097,151 in three bytes, and both sizes lie in that range.
    const auto overhead = probe.serialize(AudioRawFrame{0, std::vector<std::uint8_t>(100000, 1), 16000, 1}).size() - 100000;
    const ProtobufFrameSerializer serializer;
    const std::size_t fits = ProtobufFrameSerializer::kDefaultMaxPayloadSize - overhead;
    EXPECT_EQ(serializer.serialize(AudioRawFrame{0, std::vector<std::uint8_t>(fits, 1), 16000, 1}).size(),
              1'048'576u);
    // One more sample byte makes the message 1,048,577 bytes, one over the limit, so the limit
    // itself is still accepted.
    EXPECT_EQ(failureOf([&] { serializer.serialize(AudioRawFrame{0, std::vector<std::uint8_t>(fits + 1, 1), 16000, 1}); }),
              Failure::Value(Failure::payloadTooLarge{1'048'577, 1'048'576}));
    // These bytes are not a readable message either, so getting payloadTooLarge shows that the
    // size is checked before decoding.
    const std::vector<std::uint8_t> tooLong(1'048'577, 0xFF);
    EXPECT_EQ(failureOf([&] { serializer.deserialize(tooLong); }),
              Failure::Value(Failure::payloadTooLarge{1'048'577, 1'048'576}));
}

TEST(ProtobufFrameSerializer, ReadsAudioAndMessagesAndIgnoresOtherFrames) {
    const ProtobufFrameSerializer serializer;
    proto::PipecatFrame audio;
    // The name "speech" and the value 99 have no counterpart in the expected frame; only id,
    // bytes, rate and channel count are kept.
    audio.mutableAudio() = {7, "speech", {0x10, 0x00}, 24000, 1, 99, {}};
    EXPECT_EQ(serializer.deserialize(proto::serializedBytes(audio)),
              (Deserialized{Deserialized::audio{{7, {0x10, 0x00}, 24000, 1}}}));

    proto::PipecatFrame message;
    message.mutableMember<proto::PipecatMessageFrame>().data = R"({"label":"rtvi-ai","type":"bot-ready","id":"1"})";
    const auto read = serializer.deserialize(proto::serializedBytes(message));
    ASSERT_TRUE(std::holds_alternative<Deserialized::message>(read.value));
    EXPECT_EQ(std::get<Deserialized::message>(read.value).inbound.type, "bot-ready");

    proto::PipecatFrame transcription;
    transcription.frame = proto::PipecatTranscriptionFrame{1, "t", "hello", "u", "now", {}};
    proto::PipecatFrame text;
    text.frame = proto::PipecatTextFrame{1, "t", "hi", {}};
    // An empty message counts as unknown too, so it is not an error.
    for (const auto& other : {proto::PipecatFrame{}, transcription, text}) {
        EXPECT_EQ(serializer.deserialize(proto::serializedBytes(other)), Deserialized{Deserialized::unknown{}});
    }
}

TEST(ProtobufFrameSerializer, UnreadableMessagesFailWithTheirReason) {
    const ProtobufFrameSerializer serializer;
    // Three ways to be unreadable: no JSON at all, valid JSON without the label the readable
    // message above carries, and nested arrays that are never closed.
    for (const char* data : {"not json", R"({"type":"bot-ready"})", "[[[[[[[[[["}) {
        proto::PipecatFrame message;
        message.mutableMember<proto::PipecatMessageFrame>().data = data;
        const auto failure = failureOf([&] { serializer.deserialize(proto::serializedBytes(message)); });
        ASSERT_TRUE(std::holds_alternative<Failure::decodeFailure>(failure)) << data;
        // Finding the prefix at position 0 means the reason starts with it; the rest of the
        // wording is left open.
        EXPECT_EQ(std::get<Failure::decodeFailure>(failure).reason.rfind("Failed to decode ", 0), 0u) << data;
    }
    // The second byte announces five bytes, but only one follows. The decoder's own exception
    // comes through here, not a Failure, so callers must expect both types.
    EXPECT_THROW(serializer.deserialize(std::vector<std::uint8_t>{0x12, 0x05, 0x00}), proto::ProtoDecodingError);
}

TEST(ProtobufFrameSerializer, PicturesSetOnlyTheirFourFields) {
    const ProtobufFrameSerializer serializer;
    const VisualFrame camera{VisualFrameKind::camera, std::vector<std::uint8_t>{0xFF, 0xD8}, "image/jpeg", "12:00", true};
    const auto frame = parse(serializer.serialize(camera));
    ASSERT_TRUE(frame.frame && std::holds_alternative<proto::PipecatClientCameraFrame>(*frame.frame));
    // Fields not set here keep their defaults, so comparing the whole struct also shows that the
    // serializer filled in nothing else.
    proto::PipecatClientCameraFrame expected;
    expected.imageData = {0xFF, 0xD8};
    expected.mimeType = "image/jpeg";
    expected.clientTs = "12:00";
    expected.attachOnly = true;
    EXPECT_EQ(frame.camera(), expected);

    auto screenshot = camera;
    screenshot.kind = VisualFrameKind::screenshot;
    screenshot.attachOnly = false;
    const auto shot = parse(serializer.serialize(screenshot));
    // The kind alone selects the frame type; the other fields are the same apart from attachOnly.
    ASSERT_TRUE(shot.frame && std::holds_alternative<proto::PipecatClientScreenshotFrame>(*shot.frame));
    EXPECT_FALSE(shot.screenshot().attachOnly);
}

TEST(ProtobufFrameSerializer, MessagesTravelAsTheirJSONAndInvalidTextIsRefused) {
    const ProtobufFrameSerializer serializer;
    auto message = voiceagentclient::RTVIMessageOutbound::sendText("hello");
    const auto data = parse(serializer.serialize(message)).message().data;
    // Compared as parsed JSON, so key order and spacing do not matter.
    EXPECT_EQ(nlohmann::json::parse(data), nlohmann::json(message));
    // 0xC0 0x80 is an overlong encoding and not valid UTF-8. The serializer refuses it, whereas
    // the transport's text path for "d" replaces such sequences.
    message.data = nlohmann::json{{"content", std::string("\xC0\x80")}};
    EXPECT_EQ(failureOf([&] { serializer.serialize(message); }), Failure::Value(Failure::invalidMessage{}));
}

}  // namespace
}  // namespace lumora::pipecattransportwebsocket
