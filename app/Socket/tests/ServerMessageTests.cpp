/*
 * Checks how JSON from the server becomes a ServerMessage. One table pairs wire text with the
 * exact value expected, and a second lists payloads that must throw platform::DecodingError. Both
 * go through decode, which parses before it decodes, so each row has to be well-formed JSON; the
 * last test passes raw bytes to the other overload to cover text that does not parse. An
 * unrecognised type decodes successfully to unknown, while a recognised type with a bad payload is
 * an error.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "Socket/ServerMessage.h"

namespace lumora::socket {
namespace servermessagetests {
namespace {

using nlohmann::json;
using M = ServerMessage;

// json::parse throws nlohmann's own exception on malformed text, not DecodingError, so a typo in a
// rejection row makes that row fail instead of passing by accident.
ServerMessage decode(const char* text) {
    return decodeServerMessage(json::parse(text));
}

struct DecodeCase {
    const char* name;
    const char* wire;
    ServerMessage expected;
};

TEST(ServerMessage, DecodesEveryWireType) {
    // The two nullopt fields cover both ways a value can be missing: the wire text below has no
    // key for the first and an explicit null call_id for the second.
    const MessageNew::Item item{"m1", "character", std::nullopt, "hello", "text", "s1", std::nullopt, "q1", 1700};
    // Rows come in contrasting pairs. Keys are accepted in snake and camel case, even mixed in one
    // object (stepId beside ttl_ms). The type is matched exactly, so a capital letter or a
    // trailing blank gives unknown, which carries the text unchanged. A trace sent with
    // response.start is kept, but one sent with effect.start or response.done leaves no mark in
    // the expected value.
    const DecodeCase cases[] = {
        {"callStartedSnake", R"({"type":"call.started","call_id":"c1"})", {M::callStarted{"c1"}}},
        {"callStartedCamel", R"({"type":"call.started","callId":"c1"})", {M::callStarted{"c1"}}},
        {"typingStart", R"({"type":"character.typing.start"})", {M::characterTypingStart{}}},
        {"typingStop", R"({"type":"character.typing.stop"})", {M::characterTypingStop{}}},
        {"effectWithTrace", R"({"type":"effect.start","data":{"id":"e","sentry_trace":"t"}})", {M::effectStart{"e"}}},
        {"listeningStarted", R"({"type":"listening.started"})", {M::listeningStarted{}}},
        {"listeningStopped", R"({"type":"listening.stopped"})", {M::listeningStopped{}}},
        {"messageNew",
         R"({"type":"message.new","item":{"id":"m1","author_type":"character","content":"hello",
             "message_type":"text","session_id":"s1","call_id":null,"sequence_uid":"q1","created_at":1700}})",
         {M::messageNew{item}}},
        {"cardWithoutSummary",
         R"({"type":"onboarding.card","data":{"card":"bio_confirm","step_id":"st","facts":[]}})",
         {M::onboardingCard{{OnboardingCard::Card::bioConfirm, "st", {}, std::nullopt}}}},
        {"highlightWithoutTTL",
         R"({"type":"onboarding.highlight","data":{"state":"hide","target":"messenger","step_id":"st"}})",
         {M::onboardingHighlight{{OnboardingHighlight::State::hide, OnboardingHighlight::Target::messenger, "st",
                                  std::nullopt}}}},
        {"highlightWithTTL",
         R"({"type":"onboarding.highlight","data":{"state":"show","target":"camera","stepId":"st","ttl_ms":900}})",
         {M::onboardingHighlight{{OnboardingHighlight::State::show, OnboardingHighlight::Target::camera, "st", 900}}}},
        {"sessionStarted", R"({"type":"session.started","session_id":"s9"})", {M::sessionStarted{"s9"}}},
        {"sessionPaused", R"({"type":"session.paused"})", {M::sessionPaused{}}},
        {"sessionResumed", R"({"type":"session.resumed"})", {M::sessionResumed{}}},
        {"sessionMigrate", R"({"type":"session.migrate"})", {M::sessionMigrate{}}},
        {"speechStarted", R"({"type":"input_audio_buffer.speech_started","event_id":"ev","audio_start_ms":120})",
         {M::speechStarted{{"ev", 120}}}},
        {"animation", R"({"type":"animation.start","data":{"name":"heartbeat","count":5}})",
         {M::startAnimation{{"heartbeat", {ConversationCommand::Heartbeat{5}}}}}},
        {"delta",
         R"({"type":"conversation.item.input_audio_transcription.delta","event_id":"e","item_id":"i",
             "content_index":0,"delta":"hel"})",
         {M::inputAudioDelta{{"e", "i", 0, "hel"}}}},
        {"completed",
         R"({"type":"conversation.item.input_audio_transcription.completed","event_id":"e","item_id":"i",
             "content_index":1,"transcript":"hello"})",
         {M::inputAudioCompleted{{"e", "i", 1, "hello"}}}},
        {"responseStartNoTrace", R"({"type":"response.start","data":{"id":"r"}})", {M::responseStart{"r", std::nullopt}}},
        {"responseStartTrace", R"({"type":"response.start","data":{"id":"r","sentry_trace":"t-1"}})",
         {M::responseStart{"r", "t-1"}}},
        {"responseDoneTrace", R"({"type":"response.done","data":{"id":"r","sentryTrace":"t"}})", {M::responseEnd{"r"}}},
        {"botStarted", R"({"type":"pipecat.bot-started-speaking"})", {M::botStartedSpeaking{}}},
        {"unknownType", R"({"type":"bot.output","text":"x"})", {M::unknown{"bot.output"}}},
        {"caseDiffers", R"({"type":"Call.Started"})", {M::unknown{"Call.Started"}}},
        {"trailingBlank", R"({"type":"session.paused "})", {M::unknown{"session.paused "}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Catching here turns a throwing row into one recorded failure, so the remaining rows
        // still run; an exception leaving the loop would end the whole test.
        try {
            EXPECT_EQ(decode(c.wire), c.expected);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    }
}

TEST(ServerMessage, RejectsBadPayloadsOfKnownTypes) {
    // The tolerance for spelling covers keys, not values: bioConfirm is refused where bio_confirm
    // decodes. An empty facts array is fine but a missing one is not, a null call_id is refused
    // for call.started though message.new accepts it, and the text "1700" is not converted to a
    // number. A missing or non-text type is an error too, not an unknown message.
    const std::pair<const char*, const char*> cases[] = {
        {"noType", R"({"call_id":"c"})"},
        {"typeNotText", R"({"type":3})"},
        {"notAnObject", R"([1,2])"},
        {"callWithoutId", R"({"type":"call.started"})"},
        {"callIdNull", R"({"type":"call.started","call_id":null})"},
        {"cardValueCamel", R"({"type":"onboarding.card","data":{"card":"bioConfirm","step_id":"s","facts":[]}})"},
        {"cardWithoutFacts", R"({"type":"onboarding.card","data":{"card":"bio_confirm","step_id":"s"}})"},
        {"highlightOtherTarget",
         R"({"type":"onboarding.highlight","data":{"state":"show","target":"screen","step_id":"s"}})"},
        {"createdAtString",
         R"({"type":"message.new","item":{"id":"m","author_type":"a","content":"c","message_type":"t",
             "created_at":"1700"}})"},
        {"speechStartedWithoutMs", R"({"type":"input_audio_buffer.speech_started","event_id":"e"})"},
        {"responseWithoutData", R"({"type":"response.start"})"},
        {"animationUnknownName", R"({"type":"animation.start","data":{"name":"jump"}})"},
    };
    for (const auto& [name, wire] : cases) {
        SCOPED_TRACE(name);
        // A raw nlohmann exception escaping the decoder would fail this check, since callers are
        // promised DecodingError.
        EXPECT_THROW(decode(wire), platform::DecodingError);
    }
}

TEST(ServerMessage, TextThatIsNotJSONIsADecodingError) {
    // The object breaks off after the colon, so parsing itself has to fail.
    const std::string text = "{\"type\":";
    // The span only views the string's buffer, so the string must stay alive through the call. Its
    // length is passed explicitly and leaves out the terminating zero.
    EXPECT_THROW(decodeServerMessage(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
                 platform::DecodingError);
}

}  // namespace
}  // namespace servermessagetests
}  // namespace lumora::socket
