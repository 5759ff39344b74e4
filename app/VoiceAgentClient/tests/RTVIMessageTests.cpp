/*
 * Checks the message records without a transport: the builders' envelopes and payloads, the
 * decoding of inbound JSON, and locally made errors. Payloads are compared as parsed JSON, so key
 * order and spacing in the expected text do not matter.
 */
#include <gtest/gtest.h>

#include <regex>

#include "Foundation/JSONCoding.h"
#include "VoiceAgentClient/RTVIMessage.h"

namespace lumora::voiceagentclient {
namespace {

using nlohmann::json;

TEST(RTVIMessage, BuildersFollowTheStandardEnvelope) {
    const auto ready = RTVIMessageOutbound::clientReady();
    EXPECT_EQ(ready.type, "client-ready");
    EXPECT_EQ(ready.label, "rtvi-ai");
    EXPECT_EQ(ready.data->at("version"), "1.0.0");
    EXPECT_TRUE(ready.data->at("about").at("library").is_string());

    const auto message = RTVIMessageOutbound::clientMessage("camera.ok", json{{"x", 1}});
    // regex_match must cover the whole id, so a longer id, a hyphen or a lower-case digit fails.
    EXPECT_TRUE(std::regex_match(message.id, std::regex("[0-9A-F]{8}"))) << message.id;
    EXPECT_EQ(*message.data, json::parse(R"({"t":"camera.ok","d":{"x":1}})"));
    EXPECT_EQ(*RTVIMessageOutbound::clientMessage("plain", std::nullopt).data, json::parse(R"({"t":"plain"})"));

    const auto text = RTVIMessageOutbound::sendText("hello");
    EXPECT_EQ(text.type, "send-text");
    EXPECT_EQ(*text.data, json::parse(R"({"content":"hello","options":{"run_immediately":true,"audio_response":true}})"));

    const auto encoded = json(ready);
    // The four members are id, label, type and data; an extra key would fail here.
    EXPECT_EQ(encoded.size(), 4u);
    EXPECT_EQ(encoded.at("id"), ready.id);
    // Two calls to the same builder must not share an id.
    EXPECT_NE(RTVIMessageOutbound::clientReady().id, ready.id);
}

TEST(RTVIMessage, InboundRecordsReadLeniently) {
    const auto full = platform::decodeValue<RTVIMessageInbound>(
        json::parse(R"({"id":"1","label":"rtvi-ai","type":"bot-ready","data":{"version":"1.0.0"}})"));
    EXPECT_EQ(full.id, "1");
    EXPECT_EQ(full.type, "bot-ready");
    const auto bare =
        platform::decodeValue<RTVIMessageInbound>(json::parse(R"({"label":"rtvi-ai","type":"bot-started-speaking"})"));
    EXPECT_FALSE(bare.id);
    EXPECT_FALSE(bare.data);
    // In turn: no type, no label, a label that is a number, and an array in place of an object.
    // Each must raise DecodingError and not yield a half-filled record.
    for (const char* bad : {R"({"label":"rtvi-ai"})", R"({"type":"x"})", R"({"label":1,"type":"x"})", "[]"}) {
        EXPECT_THROW(platform::decodeValue<RTVIMessageInbound>(json::parse(bad)), platform::DecodingError) << bad;
    }
}

TEST(RTVIMessage, ErrorsFromATextAreNotFatal) {
    const auto error = RTVIMessageInbound::error("Failed to connect WebSocket: refused");
    EXPECT_EQ(error.type, "error");
    EXPECT_EQ(error.errorText(), "Failed to connect WebSocket: refused");
    // The fatal argument was left out above, so this checks its default.
    EXPECT_EQ(error.data->at("fatal"), false);
}

}  // namespace
}  // namespace lumora::voiceagentclient
