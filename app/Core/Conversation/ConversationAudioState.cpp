/*
 * Reduces an engine state and a microphone permission to what the call screen shows, keeping
 * nothing between calls.
 */
#include "Core/Conversation/ConversationAudioState.h"

namespace lumora::core {

using audioenginecore::EnginePauseReason;
using audioenginecore::MicrophonePermission;

ConversationAudioState ConversationAudioState::of(const audioenginecore::EngineState& engine,
                                                  MicrophonePermission permission) {
    ConversationAudioState state;
    state.input.permission = permission;
    // Needs both: a present microphone without a granted permission counts as unavailable.
    state.input.isAvailable = permission == MicrophonePermission::granted && engine.input.isAvailable;
    state.input.isMuted = !engine.input.isEnabled;
    state.output.isMuted = engine.output.isMuted;
    state.isInterrupted = engine.phase == audioenginecore::EnginePhase::paused(EnginePauseReason::interruption);
    return state;
}

Microphone ConversationAudioState::microphone() const {
    // Denied is tested first, so a microphone that is both denied and muted shows as denied.
    if (input.permission == MicrophonePermission::denied) return Microphone::denied;
    if (input.isMuted) return Microphone::muted;
    return Microphone::active;
}

}  // namespace lumora::core
