/*
 * Decodes what the conversation service sends into one ServerMessage value. Bytes are parsed to
 * JSON, keys are converted from snake case, and "type" then selects a row of a decoder table whose
 * function builds the matching case. The from_json readers do the field work for those rows and
 * look keys up in camel case, so they must be given converted objects. An unlisted type becomes
 * the unknown case, while a listed type with bad fields throws.
 */
#include "Socket/ServerMessage.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "Foundation/JSONKeyConversion.h"
#include "Foundation/UntrustedJSON.h"

namespace lumora::socket {

using nlohmann::json;
using platform::DecodingError;
using platform::decodeField;
using platform::decodeOptionalField;

// Reads the converted keys: audio_start_ms on the wire is looked up as "audioStartMs". Raw wire
// JSON passed straight in would not match.
void from_json(const json& json, SpeechStarted& value) {
    value.eventId = decodeField<std::string>(json, "eventId");
    value.audioStartMs = decodeField<std::int64_t>(json, "audioStartMs");
}

// Takes the same identifying fields as the completed event below; the two differ in the last one,
// a piece of text in "delta" against the text in "transcript".
void from_json(const json& json, ConversationItemInputAudioTranscriptionDeltaEvent& value) {
    value.eventId = decodeField<std::string>(json, "eventId");
    value.itemId = decodeField<std::string>(json, "itemId");
    value.contentIndex = decodeField<std::int64_t>(json, "contentIndex");
    value.delta = decodeField<std::string>(json, "delta");
}

void from_json(const json& json, ConversationItemInputAudioTranscriptionCompletedEvent& value) {
    value.eventId = decodeField<std::string>(json, "eventId");
    value.itemId = decodeField<std::string>(json, "itemId");
    value.contentIndex = decodeField<std::int64_t>(json, "contentIndex");
    value.transcript = decodeField<std::string>(json, "transcript");
}

void from_json(const json& json, MessageNew::Item& value) {
    value.id = decodeField<std::string>(json, "id");
    value.authorType = decodeField<std::string>(json, "authorType");
    // The author, session, call and sequence identifiers may be absent; the remaining fields are
    // required, and lacking one fails the whole message.
    value.authorId = decodeOptionalField<std::string>(json, "authorId");
    value.content = decodeField<std::string>(json, "content");
    value.messageType = decodeField<std::string>(json, "messageType");
    value.sessionId = decodeOptionalField<std::string>(json, "sessionId");
    value.callId = decodeOptionalField<std::string>(json, "callId");
    value.sequenceUid = decodeOptionalField<std::string>(json, "sequenceUid");
    value.createdAt = decodeField<std::int64_t>(json, "createdAt");
}

namespace {

// An enumeration value, matched exactly against its wire texts.
template <class E, std::size_t N>
E decodeEnumField(const json& object, std::string_view key, const std::pair<E, const char*> (&values)[N]) {
    // N is deduced from the table passed in, so a table can grow without touching this function.
    // The match is case-sensitive: "Show" is not "show". The error carries the key, which tells a
    // bad "state" from a bad "target".
    const auto text = decodeField<std::string>(object, key);
    for (const auto& [value, name] : values) {
        if (text == name) return value;
    }
    throw DecodingError(DecodingError::Kind::dataCorrupted, std::string(key),
                        "Cannot initialize from invalid value " + text);
}

// The texts are wire values, not keys, so they keep their snake case: key conversion turns step_id
// into stepId but leaves "bio_confirm" as it is.
constexpr std::pair<OnboardingCard::Card, const char*> kCards[] = {{OnboardingCard::Card::bioConfirm, "bio_confirm"}};
constexpr std::pair<OnboardingHighlight::State, const char*> kStates[] = {
    {OnboardingHighlight::State::show, "show"}, {OnboardingHighlight::State::hide, "hide"}};
constexpr std::pair<OnboardingHighlight::Target, const char*> kTargets[] = {
    {OnboardingHighlight::Target::camera, "camera"},
    {OnboardingHighlight::Target::microphone, "microphone"},
    {OnboardingHighlight::Target::messenger, "messenger"}};

}  // namespace

void from_json(const json& json, OnboardingCard& value) {
    value.card = decodeEnumField(json, "card", kCards);
    value.stepId = decodeField<std::string>(json, "stepId");
    // Required, unlike the summary: a card without a facts field is rejected.
    value.facts = decodeField<std::vector<std::string>>(json, "facts");
    value.summary = decodeOptionalField<std::string>(json, "summary");
}

void from_json(const json& json, OnboardingHighlight& value) {
    value.state = decodeEnumField(json, "state", kStates);
    // A target outside the table, say "speaker", throws even when the state is "hide", so the
    // highlight is never delivered with a guessed control.
    value.target = decodeEnumField(json, "target", kTargets);
    value.stepId = decodeField<std::string>(json, "stepId");
    value.ttlMs = decodeOptionalField<std::int64_t>(json, "ttlMs");
}

void from_json(const json& json, ResponsePayload::Data& value) {
    value.id = decodeField<std::string>(json, "id");
    // Optional because several message types share this reader, and only response.start passes the
    // trace on.
    value.sentryTrace = decodeOptionalField<std::string>(json, "sentryTrace");
}

namespace {

using Decoder = ServerMessage::Value (*)(const json&);

// For types that carry nothing beyond their name. The object is ignored, so extra fields do no
// harm and this decoder can't fail on content. Its signature equals Decoder's, which lets it sit
// in the table beside the lambdas.
template <class Case>
ServerMessage::Value bare(const json&) {
    return Case{};
}

// Maps each wire type to its decoder. The lambdas capture nothing, so they convert to plain
// function pointers, and they must spell out the ServerMessage::Value return type: a deduced one
// would be the single case and not convert to Decoder. A type added to ServerMessage needs a row
// here, or it arrives as unknown.
const std::pair<const char*, Decoder> kDecoders[] = {
    {"call.started", [](const json& j) -> ServerMessage::Value {
         return ServerMessage::callStarted{decodeField<std::string>(j, "callId")};
     }},
    {"character.typing.start", bare<ServerMessage::characterTypingStart>},
    {"character.typing.stop", bare<ServerMessage::characterTypingStop>},
    {"effect.start", [](const json& j) -> ServerMessage::Value {
         // Only the id is kept; a trace in the same data object is dropped.
         return ServerMessage::effectStart{decodeField<ResponsePayload::Data>(j, "data").id};
     }},
    {"listening.started", bare<ServerMessage::listeningStarted>},
    {"listening.stopped", bare<ServerMessage::listeningStopped>},
    {"message.new", [](const json& j) -> ServerMessage::Value {
         return ServerMessage::messageNew{decodeField<MessageNew::Item>(j, "item")};
     }},
    {"onboarding.card", [](const json& j) -> ServerMessage::Value {
         return ServerMessage::onboardingCard{decodeField<OnboardingCard>(j, "data")};
     }},
    {"onboarding.highlight", [](const json& j) -> ServerMessage::Value {
         return ServerMessage::onboardingHighlight{decodeField<OnboardingHighlight>(j, "data")};
     }},
    {"session.started", [](const json& j) -> ServerMessage::Value {
         return ServerMessage::sessionStarted{decodeField<std::string>(j, "sessionId")};
     }},
    {"session.paused", bare<ServerMessage::sessionPaused>},
    {"session.resumed", bare<ServerMessage::sessionResumed>},
    {"session.migrate", bare<ServerMessage::sessionMigrate>},
    {"input_audio_buffer.speech_started", [](const json& j) -> ServerMessage::Value {
         // The fields lie beside "type" at the top level, so the whole object is decoded and not a
         // "data" or "item" member.
         return ServerMessage::speechStarted{platform::decodeValue<SpeechStarted>(j)};
     }},
    {"animation.start", [](const json& j) -> ServerMessage::Value {
         // An unknown command name or emotion inside data throws from the nested reader, so here
         // an unfamiliar value fails the message, while an unfamiliar message type doesn't.
         return ServerMessage::startAnimation{decodeField<NamedConversationCommand>(j, "data")};
     }},
    {"conversation.item.input_audio_transcription.delta", [](const json& j) -> ServerMessage::Value {
         return ServerMessage::inputAudioDelta{platform::decodeValue<ConversationItemInputAudioTranscriptionDeltaEvent>(j)};
     }},
    {"conversation.item.input_audio_transcription.completed", [](const json& j) -> ServerMessage::Value {
         return ServerMessage::inputAudioCompleted{
             platform::decodeValue<ConversationItemInputAudioTranscriptionCompletedEvent>(j)};
     }},
    {"response.start", [](const json& j) -> ServerMessage::Value {
         // Held in a local so that both strings can be moved out of one decode.
         auto data = decodeField<ResponsePayload::Data>(j, "data");
         return ServerMessage::responseStart{std::move(data.id), std::move(data.sentryTrace)};
     }},
    {"response.done", [](const json& j) -> ServerMessage::Value {
         return ServerMessage::responseEnd{decodeField<ResponsePayload::Data>(j, "data").id};
     }},
    {"pipecat.bot-started-speaking", bare<ServerMessage::botStartedSpeaking>},
};

}  // namespace

ServerMessage decodeServerMessage(const json& raw) {
    // Conversion must come before any lookup, because every decoder expects camel-case keys. It
    // yields a new object and leaves the caller's raw JSON as it was.
    const json object = platform::convertingKeysFromSnakeCase(raw);
    const auto type = decodeField<std::string>(object, "type");
    // A linear scan with exact comparison; the wire texts are distinct, so row order doesn't
    // affect the result.
    for (const auto& [wire, decode] : kDecoders) {
        if (type == wire) return ServerMessage{decode(object)};
    }
    // Keeps the type text and drops the other fields, so a type with no row, for example
    // "weather.update", is reported by name and not as an error.
    return ServerMessage{ServerMessage::unknown{type}};
}

// Takes the message as received; after parsing it follows the same path as the JSON overload, so
// both give the same result for the same content.
ServerMessage decodeServerMessage(std::span<const std::uint8_t> bytes) {
    return decodeServerMessage(platform::parseUntrustedJSON(bytes));
}

}  // namespace lumora::socket
