/*
 * Maps each transport state to a fixed lower-case name held in a string literal, so callers never
 * free the result.
 */
#include "VoiceAgentClient/RTVITransport.h"

namespace lumora::voiceagentclient {

const char* displayName(TransportState state) noexcept {
    switch (state) {
        case TransportState::disconnected: return "disconnected";
        case TransportState::initializing: return "initializing";
        case TransportState::initialized: return "initialized";
        case TransportState::authenticating: return "authenticating";
        case TransportState::authenticated: return "authenticated";
        case TransportState::connecting: return "connecting";
        case TransportState::connected: return "connected";
        case TransportState::ready: return "ready";
        case TransportState::disconnecting: return "disconnecting";
        case TransportState::error: return "error";
    }
    // Reached only by a value outside the enumerators, such as a cast integer; a new state without
    // a case would also be named "error".
    return "error";
}

}  // namespace lumora::voiceagentclient
