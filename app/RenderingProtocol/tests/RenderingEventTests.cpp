/*
 * Checks how rendering events travel as JSON text: what is read, what is refused and what exact
 * text is written. Texts pass through `decode`, which parses and then converts, and events are
 * compared by value with ones built in C++. The first test also encodes each event and reads it
 * again, so reading and writing must agree with each other. The last test compares the encoded
 * text itself, which fixes member names and order that a comparison of values can't catch.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "RenderingProtocol/RenderingEvent.h"
#include "RenderingProtocol/SpeechCommand.h"

namespace lumora::renderingprotocol {
namespace renderingeventtests {
namespace {

using nlohmann::json;
namespace ev = renderingevent;

// Parsing and conversion are separate steps, so malformed JSON would fail in `json::parse` before
// the event rules are reached.
RenderingEvent decode(const std::string& text) {
    return platform::decodeValue<RenderingEvent>(json::parse(text));
}

TEST(RenderingEventTest, ReadsEachCaseFromItsWireForm) {
    // Both values have an exact binary form, so the audio built from them can be compared without
    // a tolerance.
    const float samples[] = {0.25f, -1};
    struct Case {
        const char* text;
        RenderingEvent expected;
    };
    // The table covers the ends of the integer ranges (INT64_MIN, 0 and 4294967295) and the
    // tolerated extras: `note` beside the case and `x` inside `unloaded` are ignored. A progress
    // that is absent and one that is null both give `std::nullopt`. The visual state is a JSON
    // string whose content stays text and is not read as an object.
    const Case cases[] = {
        {R"({"hello":{"protocolVersion":21}})", ev::Hello{21}},
        {R"({"hello":{"protocolVersion":-9223372036854775808}})", ev::Hello{INT64_MIN}},
        {R"({"unityState":{"_0":"ready"},"note":1})", ev::UnityState{UnityState::ready}},
        {R"({"unityState":{"_0":"starting"}})", ev::UnityState{UnityState::starting}},
        {R"({"characterState":{"_0":{"id":"a","state":{"failed":{"message":"gone"}}}}})",
         ev::CharacterState{{"a", CharacterState::failed("gone")}}},
        {R"({"characterState":{"_0":{"id":"a","state":{"unloaded":{"x":1}}}}})",
         ev::CharacterState{{"a", CharacterState::unloaded()}}},
        {R"({"sceneDownloadProgress":{"_0":{"characterID":"a"}}})", ev::SceneDownloadProgress{{"a", std::nullopt}}},
        {R"({"sceneDownloadProgress":{"_0":{"characterID":"a","progress":null}}})",
         ev::SceneDownloadProgress{{"a", std::nullopt}}},
        {R"({"sceneDownloadProgress":{"_0":{"characterID":"a","progress":0.5}}})", ev::SceneDownloadProgress{{"a", 0.5f}}},
        {R"({"sceneVisualState":{"_0":"{\"isSpeaking\":true}"}})", ev::SceneVisualState{R"({"isSpeaking":true})"}},
        {R"({"activityDetectionRequested":{"_0":true}})", ev::ActivityDetectionRequested{true}},
        {R"({"characterLayer":{"contextId":4294967295}})", ev::CharacterLayer{4294967295u}},
        {R"({"characterLayer":{"contextId":0}})", ev::CharacterLayer{0}},
        {R"({"clickThrough":{"_0":false}})", ev::ClickThrough{false}},
        {R"({"speech":{"_0":{"speechCompleted":{"id":"s\/1"}}}})", ev::Speech{speechevent::SpeechCompleted{"s/1"}}},
        {R"({"speech":{"_0":{"engineAudioCompleted":{}}}})", ev::Speech{speechevent::EngineAudioCompleted{}}},
        {R"({"speech":{"_0":{"audio":{"_0":"AACAPgAAgL8=","isFirst":true}}}})",
         ev::Speech{speechevent::Audio{makeAppend("", samples).audio, true}}},
    };
    for (const auto& c : cases) {
        const RenderingEvent event = decode(c.text);
        EXPECT_EQ(event, c.expected) << c.text;
        // The second reading is compared by value and not with `c.text`, because ignored members,
        // a null progress and the escaped slash need not come back in the text.
        EXPECT_EQ(platform::decodeValue<RenderingEvent>(nlohmann::ordered_json(event)), event) << c.text << " reads back";
    }
}

TEST(RenderingEventTest, RejectsWhatTheReadingRulesRefuse) {
    // Each text is valid JSON, so the refusal has to come from the conversion. The numbers lie one
    // step outside their ranges: 9223372036854775808 is INT64_MAX + 1, 4294967296 is one above the
    // largest 32-bit unsigned value, and -1 is below zero. Others name two cases or none, leave
    // out a required member, give a value of the wrong type (1 for a boolean) or differ in letter
    // case (`Ready`).
    const char* cases[] = {
        R"({"hello":{"protocolVersion":21},"unityState":{"_0":"ready"}})",
        R"({})",
        R"({"hello":null})",
        R"({"hello":{}})",
        R"({"hello":{"protocolVersion":9223372036854775808}})",
        R"({"hello":{"protocolVersion":"21"}})",
        R"({"unityState":{"_0":"Ready"}})",
        R"({"characterLayer":{"contextId":4294967296}})",
        R"({"characterLayer":{"contextId":-1}})",
        R"({"characterState":{"_0":{"id":"a","state":{"failed":{}}}}})",
        R"({"characterState":{"_0":{"id":"a","state":{"ready":{},"loading":{}}}}})",
        R"({"speech":{"_0":{"audio":{"_0":"!!!!","isFirst":true}}}})",
        R"({"speech":{"_0":{"audio":{"_0":"AAAA"}}}})",
        R"({"speech":{"_0":{}}})",
        R"({"sceneVisualState":{"_0":{"isSpeaking":true}}})",
        R"({"clickThrough":{"_0":1}})",
        R"("hello")",
    };
    for (const char* text : cases) {
        // The exception type is part of the check: an unrelated exception fails the expectation
        // just as no exception does.
        EXPECT_THROW(decode(text), platform::DecodingError) << text;
    }
}

// Byte for byte: members in the order of their declaration; an absent progress writes no member.
TEST(RenderingEventTest, WritesItsMembersInTheirDeclaredOrder) {
    const float samples[] = {1.5f};
    // Values such as 0.5 and 1.5 are exact in binary, so no rounding digits can appear in the
    // expected text.
    const struct {
        RenderingEvent event;
        const char* text;
    } cases[] = {
        {ev::SceneDownloadProgress{{"a", std::nullopt}}, R"({"sceneDownloadProgress":{"_0":{"characterID":"a"}}})"},
        {ev::SceneDownloadProgress{{"a", 0.5f}}, R"({"sceneDownloadProgress":{"_0":{"characterID":"a","progress":0.5}}})"},
        {ev::CharacterState{{"b", CharacterState::failed("gone")}},
         R"({"characterState":{"_0":{"id":"b","state":{"failed":{"message":"gone"}}}}})"},
        {ev::Speech{speechevent::Audio{makeAppend("", samples).audio, true}},
         R"({"speech":{"_0":{"audio":{"_0":"AADAPw==","isFirst":true}}}})"},
        {ev::Hello{21}, R"({"hello":{"protocolVersion":21}})"},
    };
    // `ordered_json` keeps members in the order they were inserted; the plain `json` type sorts
    // them by key and would hide the declared order.
    for (const auto& c : cases) EXPECT_EQ(platform::encodeJSONText(nlohmann::ordered_json(c.event)), c.text);
}

}  // namespace
}  // namespace renderingeventtests
}  // namespace lumora::renderingprotocol
