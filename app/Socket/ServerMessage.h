/*
 * Gives a decoded call message its in-memory form: ServerMessage holds one alternative of a
 * variant, and the decodeServerMessage overloads produce it from parsed JSON or from raw bytes.
 * The structs outside ServerMessage group payload fields; several variant cases wrap one of them,
 * while cases without data are empty structs. A consumer asks for a case through get and receives
 * null when another one is held. Nothing here shares state: the types are plain values, and
 * messages compare by case first and then by fields.
 */
#pragma once

// Everything the conversation service tells the application about a call.
// One JSON object per message, its "type" choosing the case; keys may come in
// snake case or lower camel case (they are converted before matching). An
// unknown type is a value (`unknown`), never an error; a known type with a
// bad payload is a DecodingError, which costs the receiver that one message.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Socket/ConversationCommand.h"

namespace lumora::socket {

// A string wrapper rather than an enum, so a type text that matches no case can still be
// represented.
struct ServerMessageType {
    std::string rawValue;
    bool operator==(const ServerMessageType&) const = default;
};

struct SpeechStarted {
    std::string eventId;
    // Stays 0 until assigned, so a 0 alone does not tell the very start of the audio from a field
    // nobody set.
    std::int64_t audioStartMs = 0;
    bool operator==(const SpeechStarted&) const = default;
};

struct ConversationItemInputAudioTranscriptionDeltaEvent {
    std::string eventId;
    std::string itemId;
    std::int64_t contentIndex = 0;
    std::string delta;
    bool operator==(const ConversationItemInputAudioTranscriptionDeltaEvent&) const = default;
};

struct ConversationItemInputAudioTranscriptionCompletedEvent {
    std::string eventId;
    std::string itemId;
    std::int64_t contentIndex = 0;
    std::string transcript;
    bool operator==(const ConversationItemInputAudioTranscriptionCompletedEvent&) const = default;
};

// An envelope around one item. ServerMessage::messageNew stores the inner Item directly, so
// readers of the variant never meet this level. Equality is defined on Item only; two MessageNew
// values cannot be compared with ==.
struct MessageNew {
    struct Item {
        std::string id;
        std::string authorType;
        // Absent and empty are different values here and in the optional fields below: nullopt and
        // "" compare unequal.
        std::optional<std::string> authorId;
        std::string content;
        std::string messageType;
        std::optional<std::string> sessionId;
        std::optional<std::string> callId;
        std::optional<std::string> sequenceUid;
        std::int64_t createdAt = 0;
        bool operator==(const Item&) const = default;
    };
    Item item;
};

struct OnboardingCard {
    enum class Card { bioConfirm };
    Card card = Card::bioConfirm;
    std::string stepId;
    std::vector<std::string> facts;
    std::optional<std::string> summary;
    bool operator==(const OnboardingCard&) const = default;
};

struct OnboardingHighlight {
    enum class State { show, hide };
    enum class Target { camera, microphone, messenger };
    State state = State::show;
    Target target = Target::camera;
    std::string stepId;
    // Absent is a state of its own: nullopt does not equal an optional holding 0.
    std::optional<std::int64_t> ttlMs;
    bool operator==(const OnboardingHighlight&) const = default;
};

// Nested like MessageNew, with equality on Data only. ServerMessage::responseStart carries the
// same two fields flat instead of holding a Data.
struct ResponsePayload {
    struct Data {
        std::string id;
        std::optional<std::string> sentryTrace;
        bool operator==(const Data&) const = default;
    };
    Data data;
};

// Case names differ from payload types only in the first letter: onboardingCard is the variant
// case, OnboardingCard the payload inside it. get accepts the case; asking it for the payload type
// does not compile.
struct ServerMessage {
    // Several cases hold nothing but an id, yet stay distinct: a message with callStarted{"a"}
    // does not equal one with responseEnd{"a"}, because a variant compares which alternative is
    // active before comparing contents.
    struct callStarted { std::string id; bool operator==(const callStarted&) const = default; };
    struct effectStart { std::string id; bool operator==(const effectStart&) const = default; };
    struct messageNew { MessageNew::Item item; bool operator==(const messageNew&) const = default; };
    struct onboardingCard { OnboardingCard card; bool operator==(const onboardingCard&) const = default; };
    struct onboardingHighlight {
        OnboardingHighlight highlight;
        bool operator==(const onboardingHighlight&) const = default;
    };
    struct sessionStarted { std::string id; bool operator==(const sessionStarted&) const = default; };
    struct speechStarted { SpeechStarted event; bool operator==(const speechStarted&) const = default; };
    struct startAnimation {
        NamedConversationCommand command;
        bool operator==(const startAnimation&) const = default;
    };
    struct inputAudioDelta {
        ConversationItemInputAudioTranscriptionDeltaEvent event;
        bool operator==(const inputAudioDelta&) const = default;
    };
    struct inputAudioCompleted {
        ConversationItemInputAudioTranscriptionCompletedEvent event;
        bool operator==(const inputAudioCompleted&) const = default;
    };
    struct responseStart {
        std::string id;
        std::optional<std::string> sentryTrace;
        bool operator==(const responseStart&) const = default;
    };
    struct responseEnd { std::string id; bool operator==(const responseEnd&) const = default; };
    // Made by the voice-agent provider from the bot's output, never decoded.
    struct botOutput {
        std::string text;
        std::string responseId;
        bool operator==(const botOutput&) const = default;
    };
    // Keeps the type text that matched no case, so it can still be logged or compared.
    struct unknown { std::string type; bool operator==(const unknown&) const = default; };
    struct characterTypingStart { bool operator==(const characterTypingStart&) const = default; };
    struct characterTypingStop { bool operator==(const characterTypingStop&) const = default; };
    struct listeningStarted { bool operator==(const listeningStarted&) const = default; };
    struct listeningStopped { bool operator==(const listeningStopped&) const = default; };
    struct sessionPaused { bool operator==(const sessionPaused&) const = default; };
    struct sessionResumed { bool operator==(const sessionResumed&) const = default; };
    struct sessionMigrate { bool operator==(const sessionMigrate&) const = default; };
    struct botStartedSpeaking { bool operator==(const botStartedSpeaking&) const = default; };
    // Made by the voice-agent provider, never decoded.
    struct botStoppedSpeaking { bool operator==(const botStoppedSpeaking&) const = default; };

    using Value = std::variant<callStarted, effectStart, messageNew, onboardingCard, onboardingHighlight,
                               sessionStarted, speechStarted, startAnimation, inputAudioDelta, inputAudioCompleted,
                               responseStart, responseEnd, botOutput, unknown, characterTypingStart,
                               characterTypingStop, listeningStarted, listeningStopped, sessionPaused,
                               sessionResumed, sessionMigrate, botStartedSpeaking, botStoppedSpeaking>;
    // A default-constructed ServerMessage holds callStarted with an empty id, since a variant
    // starts on its first alternative. Moving another case to the front of Value would change that
    // default.
    Value value;

    // The pointer refers into this message: it dangles once the message is destroyed or value is
    // assigned another case, so do not call get on a temporary and keep the result. Lookup by type
    // requires each case to appear exactly once in Value.
    template <class Case>
    const Case* get() const noexcept { return std::get_if<Case>(&value); }
    // Relies on == in each alternative, so a new case needs its own defaulted operator.
    bool operator==(const ServerMessage&) const = default;
};

// Decodes one message from a JSON object whose keys may be in snake case.
// Throws platform::DecodingError.
ServerMessage decodeServerMessage(const nlohmann::json& json);
// The same from JSON text; text that is not JSON is a DecodingError too.
ServerMessage decodeServerMessage(std::span<const std::uint8_t> bytes);

}  // namespace lumora::socket
