/*
 * Pins the frame codec to exact wire bytes and to protobuf's parsing rules. Tables of named cases
 * pair a label with wire bytes: one is checked in both directions, another only when decoding, and
 * the inputs of a third must throw. The other tests cover pts presence, the accessors, dropped
 * unknown fields and hashing. SCOPED_TRACE puts the case name into a failure's output.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "PipecatWebSocketProto/PipecatFrame.h"

namespace lumora::pipecatwebsocketproto {
namespace {

PipecatFrame decodeFrame(const Bytes& bytes) {
    return decodeMessage<PipecatFrame>(bytes);
}

PipecatFrame frameWith(PipecatFrame::OneOf_Frame member) {
    PipecatFrame frame;
    frame.frame = std::move(member);
    return frame;
}

// pts stays unset here. The rate 16000 becomes the varint 80 7D: its low seven bits are 0, sent
// with the continuation bit, and 16000 / 128 = 125 = 7D follows.
PipecatAudioRawFrame sampleAudio() {
    PipecatAudioRawFrame audio;
    audio.name = "audio";
    audio.audio = {0x01, 0x02, 0x03, 0x04};
    audio.sampleRate = 16000;
    audio.numChannels = 1;
    return audio;
}

struct RoundTrip {
    const char* name;
    PipecatFrame frame;
    Bytes wire;
};

TEST(PipecatFrame, EncodesToTheStandardBytesAndBack) {
    PipecatAudioRawFrame withPts = sampleAudio();
    // Zero shows the explicit presence: 30 00 is added and the member's length rises from 0x12 to
    // 0x14, 18 to 20 bytes.
    withPts.pts = 0;
    PipecatClientCameraFrame attach;
    attach.attachOnly = true;
    const RoundTrip cases[] = {
        {"empty", PipecatFrame{}, {}},
        {"defaultAudio", frameWith(PipecatAudioRawFrame{}), {0x12, 0x00}},
        {"text", frameWith(PipecatTextFrame{1, "t", "hi", {}}),
         {0x0A, 0x09, 0x08, 0x01, 0x12, 0x01, 0x74, 0x1A, 0x02, 0x68, 0x69}},
        {"audio", frameWith(sampleAudio()),
         {0x12, 0x12, 0x12, 0x05, 0x61, 0x75, 0x64, 0x69, 0x6F, 0x1A, 0x04, 0x01, 0x02, 0x03, 0x04, 0x20, 0x80, 0x7D,
          0x28, 0x01}},
        {"audioWithZeroPts", frameWith(withPts),
         {0x12, 0x14, 0x12, 0x05, 0x61, 0x75, 0x64, 0x69, 0x6F, 0x1A, 0x04, 0x01, 0x02, 0x03, 0x04, 0x20, 0x80, 0x7D,
          0x28, 0x01, 0x30, 0x00}},
        {"attachOnly", frameWith(attach), {0x32, 0x02, 0x48, 0x01}},
        {"unknownInContainer", [] {
             PipecatFrame f = frameWith(PipecatTextFrame{});
             // 38 is field 7 with wire type 0, beyond the six members, so the pair counts as
             // unknown and is written after the text member's 0A 00.
             f.unknownFields = {0x38, 0x05};
             return f;
         }(), {0x0A, 0x00, 0x38, 0x05}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serializedBytes(c.frame), c.wire);
        EXPECT_EQ(decodeFrame(c.wire), c.frame);
    }
}

// Only decoding is checked, because one value can have several encodings: two audio parts merge
// into one member, which would be written back as a single field.
TEST(PipecatFrame, DecodesByTheRulesOfTheFormat) {
    PipecatAudioRawFrame both;
    both.sampleRate = 16000;
    both.numChannels = 1;
    PipecatClientScreenshotFrame attached;
    attached.attachOnly = true;
    PipecatAudioRawFrame truncatedRate;
    // The varint 85 80 80 80 10 carries 5 + 16 * 2^28 = 2^32 + 5, and a uint32 field keeps the low
    // 32 bits, 5.
    truncatedRate.sampleRate = 5;
    PipecatTextFrame misTyped;
    // Field 1 of the text frame is the varint id; arriving as 0A, length-delimited, it is kept as
    // unknown instead of refused.
    misTyped.unknownFields = {0x0A, 0x01, 0x41};
    const RoundTrip cases[] = {
        {"sameMemberTwiceMerges", frameWith(both), {0x12, 0x03, 0x20, 0x80, 0x7D, 0x12, 0x02, 0x28, 0x01}},
        {"laterMemberReplaces", frameWith(PipecatAudioRawFrame{}), {0x0A, 0x00, 0x12, 0x00}},
        {"boolFromVarint2", frameWith(attached), {0x2A, 0x02, 0x48, 0x02}},
        {"uint32KeepsLowBits", frameWith(truncatedRate), {0x12, 0x06, 0x20, 0x85, 0x80, 0x80, 0x80, 0x10}},
        {"wrongWireTypeIsUnknown", frameWith(misTyped), {0x0A, 0x03, 0x0A, 0x01, 0x41}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeFrame(c.wire), c.frame);
    }
}

TEST(PipecatFrame, PresenceOfPtsTellsFramesApart) {
    const auto withPts = decodeFrame({0x12, 0x02, 0x30, 0x00});
    ASSERT_TRUE(withPts.audio().hasPts());
    EXPECT_EQ(withPts.audio().ptsValue(), 0u);
    EXPECT_NE(withPts, frameWith(PipecatAudioRawFrame{}));
    auto cleared = withPts;
    cleared.mutableAudio().clearPts();
    EXPECT_EQ(cleared, frameWith(PipecatAudioRawFrame{}));
    // The hashes are taken over the encodings, 12 02 30 00 against 12 00, so presence alone
    // changes their input.
    EXPECT_NE(std::hash<PipecatFrame>{}(withPts), std::hash<PipecatFrame>{}(cleared));
}

// Among the broken rules: 12 05 announces five bytes but two follow, and the overlong varint runs
// to eleven bytes where ten is the limit.
TEST(PipecatFrame, RefusesMalformedInput) {
    const std::pair<const char*, Bytes> cases[] = {
        {"invalidUTF8InData", {0x22, 0x03, 0x0A, 0x01, 0xFF}},
        {"invalidUTF8InName", {0x0A, 0x03, 0x12, 0x01, 0xC0}},
        {"lengthPastTheEnd", {0x12, 0x05, 0x20, 0x01}},
        {"fieldNumberZero", {0x00, 0x01}},
        {"wireType7", {0x0F, 0x01}},
        {"truncatedVarint", {0x12, 0x02, 0x20, 0x80}},
        {"overlongVarint", {0x08, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
        {"stray end group", {0x0C}},
    };
    for (const auto& [name, wire] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(decodeFrame(wire), ProtoDecodingError);
    }
}

TEST(PipecatFrame, AccessorsReadDefaultsAndSwitchTheCase) {
    PipecatFrame frame = frameWith(PipecatTextFrame{3, "n", "x", {}});
    EXPECT_EQ(frame.audio(), PipecatAudioRawFrame{});
    // The frame holds text, so this discards it and installs a default audio member; the audio()
    // call above returned a copy and left the case alone.
    frame.mutableAudio().sampleRate = 24000;
    ASSERT_TRUE(std::holds_alternative<PipecatAudioRawFrame>(*frame.frame));
    EXPECT_EQ(frame.audio().sampleRate, 24000u);
    EXPECT_EQ(frame.text(), PipecatTextFrame{});
}

TEST(PipecatFrame, UnknownFieldsCanBeDropped) {
    const auto frame = decodeMessage<PipecatFrame>(Bytes{0x0A, 0x00, 0x38, 0x05}, {.keepUnknownFields = false});
    EXPECT_TRUE(frame.unknownFields.empty());
    EXPECT_EQ(frame, frameWith(PipecatTextFrame{}));
}

TEST(PipecatFrame, EqualValuesHashEquallyAcrossTypes) {
    std::unordered_set<PipecatFrame> set;
    set.insert(frameWith(sampleAudio()));
    set.insert(decodeFrame(serializedBytes(frameWith(sampleAudio()))));
    EXPECT_EQ(set.size(), 1u);
    EXPECT_EQ(std::hash<PipecatAudioRawFrame>{}(sampleAudio()), hashValue(sampleAudio()));
    EXPECT_STREQ(PipecatClientScreenshotFrame::protoMessageName, "pipecat.ClientScreenshotFrame");
    EXPECT_STREQ(PipecatClientCameraFrame::protoMessageName, "pipecat.ClientCameraFrame");
}

}  // namespace
}  // namespace lumora::pipecatwebsocketproto
