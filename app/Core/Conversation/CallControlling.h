#pragma once

// One call with the character as the call screen drives it: the call's
// lifecycle, the user's microphone and speaker, what the user sends, and the
// call's four output streams. Each read of a stream is a new subscription
// that receives every value produced from then on, none earlier; producing
// never waits for a slow reader, and the streams never finish (readers stop
// by cancelling their own task). Every operation runs on the main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/RemoveDuplicates.h"
#include "ConcurrencyKit/Task.h"
#include "Core/Analytics/ConversationAnalytics.h"
#include "CoreBase/Attachment.h"
#include "Core/Onboarding/OnboardingEvent.h"
#include "CoreBase/OutboundMessage.h"

namespace lumora::core {

class ConversationAudioMonitor;  // Core/Conversation/ConversationAudioController.h

enum class CallState { connecting, connected, disconnected, connectionFailed, reconnecting };

const char* toString(CallState state) noexcept;

// The user's live transcript.
struct TranscriptEvent {
    // The newest partial text of the current utterance, as the server sent it.
    struct Delta {
        std::string text;
        bool operator==(const Delta&) const = default;
    };
    // The live transcript is to be emptied.
    struct Cleared {
        bool operator==(const Cleared&) const = default;
    };
    std::variant<Delta, Cleared> value;

    static TranscriptEvent delta(std::string text) { return {Delta{std::move(text)}}; }
    static TranscriptEvent cleared() { return {Cleared{}}; }
    bool operator==(const TranscriptEvent&) const = default;
};

// The character's text output.
struct BotOutputEvent {
    struct Delta {
        std::string text;
        std::string responseId;
        bool operator==(const Delta&) const = default;
    };
    struct Completed {
        bool operator==(const Completed&) const = default;
    };
    struct Cleared {
        bool operator==(const Cleared&) const = default;
    };
    std::variant<Delta, Completed, Cleared> value;

    static BotOutputEvent delta(std::string text, std::string responseId) {
        return {Delta{std::move(text), std::move(responseId)}};
    }
    static BotOutputEvent completed() { return {Completed{}}; }
    static BotOutputEvent cleared() { return {Cleared{}}; }
    bool operator==(const BotOutputEvent&) const = default;
};

// What the call screen asks of the call besides messages.
struct CallAction {
    // The user accepted an onboarding biography card, maybe with their own text.
    struct ConfirmBio {
        std::string stepId;
        std::optional<std::string> editedText;
        bool operator==(const ConfirmBio&) const = default;
    };
    // Show the character what the camera sees.
    struct AttachCameraContext {
        bool operator==(const AttachCameraContext&) const = default;
    };
    std::variant<ConfirmBio, AttachCameraContext> value;

    static CallAction confirmBio(std::string stepId, std::optional<std::string> editedText) {
        return {ConfirmBio{std::move(stepId), std::move(editedText)}};
    }
    static CallAction attachCameraContext() { return {AttachCameraContext{}}; }
    bool operator==(const CallAction&) const = default;
};

class CallControlling {
public:
    virtual ~CallControlling() = default;

    virtual concurrencykit::AsyncStream<CallState> states() = 0;
    // The audio engine as the call sees it (a plain value).
    virtual ConversationAudioMonitor audioStates() const = 0;
    // The displayed transcript text, repeats dropped.
    virtual concurrencykit::RemoveDuplicates<std::string> userMessageStream() = 0;
    virtual concurrencykit::AsyncStream<TranscriptEvent> transcriptUpdates() = 0;
    virtual concurrencykit::AsyncStream<BotOutputEvent> botOutputUpdates() = 0;
    virtual concurrencykit::AsyncStream<OnboardingEvent> onboardingEvents() = 0;

    // Runs the whole call; returns when it is over. Cancelling the task ends the call.
    virtual concurrencykit::Task<void> start() = 0;
    // Ends the local side of the call, once.
    virtual concurrencykit::Task<void> cancel() = 0;
    virtual concurrencykit::Task<void> pause() = 0;
    virtual concurrencykit::Task<void> resume() = 0;
    virtual void toggleMute() = 0;
    virtual void toggleOutputMute() = 0;

    // The user's own input: a throw means it did not reach the server.
    virtual concurrencykit::Task<void> setUserTyping(bool typing) = 0;
    virtual void recordTurnSubmit(AnalyticsInputMethod inputMethod, std::optional<std::int64_t> messageLength) = 0;
    virtual concurrencykit::Task<void> send(std::string text) = 0;
    virtual concurrencykit::Task<void> send(OutboundMessage message) = 0;
    // Adds the images to the conversation's context; never fails.
    virtual concurrencykit::Task<void> stageAttachments(std::vector<Attachment> attachments) = 0;
    virtual concurrencykit::Task<void> perform(CallAction action) = 0;
};

}  // namespace lumora::core
