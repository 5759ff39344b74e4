#pragma once

// What the call's audio looks like to the user: may and can the microphone be
// used, is it or the character's voice muted, has the system interrupted the
// audio. Derived afresh from each engine state; the call screen shows its
// one-word microphone summary.

#include "AudioEngineCore/AudioDevice.h"
#include "AudioEngineCore/EngineState.h"

namespace lumora::core {

enum class Microphone { denied, muted, active };

struct ConversationAudioState {
    struct Input {
        audioenginecore::MicrophonePermission permission = audioenginecore::MicrophonePermission::undetermined;
        bool isAvailable = false;
        bool isMuted = false;
        bool operator==(const Input&) const = default;
    };
    struct Output {
        bool isMuted = false;
        bool operator==(const Output&) const = default;
    };

    Input input;
    Output output;
    bool isInterrupted = false;

    bool operator==(const ConversationAudioState&) const = default;

    // The state of `engine` with the permission read at that moment.
    static ConversationAudioState of(const audioenginecore::EngineState& engine,
                                     audioenginecore::MicrophonePermission permission);

    // An undetermined permission shows as muted or active; availability plays no part.
    Microphone microphone() const;
};

}  // namespace lumora::core
