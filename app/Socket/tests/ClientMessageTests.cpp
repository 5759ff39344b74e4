/*
 * Pins the JSON that the ClientMessage builders put on the wire. A table pairs each built message
 * with its expected type and payload, and one loop serializes every row through jsonData and
 * compares it as parsed JSON. Two smaller tests cover what the table cannot show: which type wins
 * when the payload already has one, and the exact bytes of the output.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Socket/ClientMessage.h"

namespace lumora::socket {
namespace {

using nlohmann::json;

// One table row. The message is built while the array is initialized, so a builder that throws
// ends the test before any row is checked.
struct Case {
    // Shown by SCOPED_TRACE when a row fails; it has no part in the comparison.
    const char* name;
    ClientMessage message;
    // Checked against message.type separately from the payload, because the two can differ: the
    // bioConfirm rows expect a type here but no "type" key in their JSON.
    const char* type;
    const char* wire;  // the payload as JSON
};

// Key spelling depends on the overload: characterSpeechStop("a") writes speech_id, while the
// two-argument form writes speechId, even with nullopt. Absence is handled per field as well. A
// playedMs of 0 is written but nullopt leaves the key out; a missing sequence_uid is written as
// null, whereas an empty files list is omitted.
TEST(ClientMessage, BuildersWriteTheirKeys) {
    // Some arguments alter more than their own key. A fourth argument of true turns
    // conversation_item.create into conversation_command_item.create, with the same keys
    // otherwise. onboardingBioConfirm derives edited from whether a text is given: "likes tea"
    // yields true and a one-element facts array, nullopt yields false and an empty array.
    // conversationItemTruncate adds a content_index of 0 that the caller does not pass.
    const Case cases[] = {
        {"callStart", ClientMessage::callStart(), "call.start", R"({"type":"call.start"})"},
        {"callStartWithId", ClientMessage::callStart("c1"), "call.start", R"({"type":"call.start","call_id":"c1"})"},
        {"callStarting", ClientMessage::callStarting(), "call.starting", R"({"type":"call.starting"})"},
        {"callStop", ClientMessage::callStop(), "call.stop", R"({"type":"call.stop"})"},
        {"background", ClientMessage::callDidEnterBackground(), "call.did_enter_background",
         R"({"type":"call.did_enter_background"})"},
        {"foreground", ClientMessage::callDidEnterForeground(), "call.did_enter_foreground",
         R"({"type":"call.did_enter_foreground"})"},
        {"sessionStart", ClientMessage::sessionStart(), "session.start", R"({"type":"session.start"})"},
        {"sessionStartWithId", ClientMessage::sessionStart("s1"), "session.start",
         R"({"type":"session.start","session_id":"s1"})"},
        {"sessionPause", ClientMessage::sessionPause(), "session.pause", R"({"type":"session.pause"})"},
        {"sessionResume", ClientMessage::sessionResume(), "session.resume", R"({"type":"session.resume"})"},
        {"sessionStop", ClientMessage::sessionStop(), "session.stop", R"({"type":"session.stop"})"},
        {"ping", ClientMessage::ping(), "ping", R"({"type":"ping"})"},
        {"responseCancel", ClientMessage::responseCancel(), "response.cancel", R"({"type":"response.cancel"})"},
        {"muteStart", ClientMessage::muteStart(), "mute.start", R"({"type":"mute.start"})"},
        {"muteStop", ClientMessage::muteStop(), "mute.stop", R"({"type":"mute.stop"})"},
        {"typingStart", ClientMessage::typingStart(), "typing.start", R"({"type":"typing.start"})"},
        {"typingStop", ClientMessage::typingStop(), "typing.stop", R"({"type":"typing.stop"})"},
        {"pttStart", ClientMessage::pttStart(), "ptt.start", R"({"type":"ptt.start"})"},
        {"pttStop", ClientMessage::pttStop(), "ptt.stop", R"({"type":"ptt.stop"})"},
        {"suggestions", ClientMessage::suggestions(), "suggestions", R"({"type":"suggestions"})"},
        {"speechStart", ClientMessage::characterSpeechStart("a"), "character.speech.start",
         R"({"type":"character.speech.start","speechId":"a"})"},
        {"speechStopPlayed", ClientMessage::characterSpeechStop("a", 1200), "character.speech.stop",
         R"({"type":"character.speech.stop","speechId":"a","playedMs":1200})"},
        {"speechStopPlayedZero", ClientMessage::characterSpeechStop("a", 0), "character.speech.stop",
         R"({"type":"character.speech.stop","speechId":"a","playedMs":0})"},
        {"speechStopNoPlayed", ClientMessage::characterSpeechStop("a", std::nullopt), "character.speech.stop",
         R"({"type":"character.speech.stop","speechId":"a"})"},
        {"speechStopSnake", ClientMessage::characterSpeechStop("a"), "character.speech.stop",
         R"({"type":"character.speech.stop","speech_id":"a"})"},
        {"speechDone", ClientMessage::characterSpeechDone("a"), "character.speech.done",
         R"({"type":"character.speech.done","speechId":"a"})"},
        {"itemCreate", ClientMessage::conversationItemCreate("hi"), "conversation_item.create",
         R"({"type":"conversation_item.create","text":"hi","sequence_uid":null})"},
        {"itemCreateFull", ClientMessage::conversationItemCreate("hi", "q", {"f1", "f2"}), "conversation_item.create",
         R"({"type":"conversation_item.create","text":"hi","sequence_uid":"q","files":["f1","f2"]})"},
        {"commandCreate", ClientMessage::conversationItemCreate("hi", std::nullopt, {}, true),
         "conversation_command_item.create",
         R"({"type":"conversation_command_item.create","text":"hi","sequence_uid":null})"},
        {"truncate", ClientMessage::conversationItemTruncate("i", 640), "conversation.item.truncate",
         R"({"type":"conversation.item.truncate","item_id":"i","content_index":0,"audio_end_ms":640})"},
        {"animationStarted", ClientMessage::animationStarted("wave"), "animation.started",
         R"({"type":"animation.started","data":{"action":"wave"}})"},
        {"animationFinished", ClientMessage::animationFinished("wave"), "animation.finished",
         R"({"type":"animation.finished","data":{"action":"wave"}})"},
        {"bioConfirmEdited", ClientMessage::onboardingBioConfirm("s", "likes tea"), "onboarding.bio_confirm",
         R"({"stepId":"s","edited":true,"facts":["likes tea"]})"},
        {"bioConfirmPlain", ClientMessage::onboardingBioConfirm("s", std::nullopt), "onboarding.bio_confirm",
         R"({"stepId":"s","edited":false,"facts":[]})"},
    };
    // EXPECT checks do not stop the loop, so one wrong row does not hide the rows after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.message.type, c.type);
        // Kept in a local so that begin and end below come from the same container; two separate
        // calls would give iterators into different temporaries.
        const auto bytes = c.message.jsonData();
        // Parsing both sides makes key order and spacing irrelevant, but an absent key still
        // differs from a null one, which is what the sequence_uid rows depend on.
        EXPECT_EQ(json::parse(bytes.begin(), bytes.end()), json::parse(c.wire));
    }
}

// The constructor's type argument wins over a "type" already in the payload: "other" is replaced
// by "ptt.start", and the unrelated key x survives.
TEST(ClientMessage, ConstructorOverwritesATypeInThePayload) {
    // The nested braces become a JSON object, not an array, because each element is a pair whose
    // first part is a string.
    const ClientMessage message("ptt.start", {{"type", "other"}, {"x", 1}});
    EXPECT_EQ(message.payload, json::parse(R"({"type":"ptt.start","x":1})"));
}

TEST(ClientMessage, SerializesCompactly) {
    const auto bytes = ClientMessage::pttStart().jsonData();
    // Compares raw text, so a single added space or line break fails. With just one key, the
    // result does not depend on key order.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), R"({"type":"ptt.start"})");
}

}  // namespace
}  // namespace lumora::socket
