#pragma once

// The user's microphone and speaker mutes for the conversation, made by
// changing the shared engine's buses. Each mute is the token that undoes it:
// present while muted. A released controller leaves both unmuted. Main thread.

#include <optional>

#include "AudioEngine/AudioEngine.h"
#include "ConcurrencyKit/RemoveDuplicates.h"
#include "ConcurrencyKit/Token.h"

namespace lumora::core {

class ConversationMuteController {
public:
    using InputMutes = concurrencykit::RemoveDuplicates<bool, concurrencykit::AsyncStream<audioenginecore::BusState>>;

    // The engine outlives the controller.
    explicit ConversationMuteController(audioengine::AudioEngine& engine) : engine_(&engine) {}
    ~ConversationMuteController();
    ConversationMuteController(const ConversationMuteController&) = delete;
    ConversationMuteController& operator=(const ConversationMuteController&) = delete;

    // Mutes the microphone unless it is muted already.
    void start();
    void toggleInputMute();
    void toggleOutputMute();
    // Whether the input is muted, from the input bus's states, repeats dropped.
    InputMutes inputMutes() const;

    bool isInputMuted() const noexcept { return inputMuteToken_.has_value(); }
    bool isOutputMuted() const noexcept { return outputMuteToken_.has_value(); }

private:
    audioengine::AudioEngine* engine_;
    std::optional<concurrencykit::Token> inputMuteToken_;
    std::optional<concurrencykit::Token> outputMuteToken_;
};

}  // namespace lumora::core
