/*
 * Gives each call state its enumerator's name as static text, which no caller frees.
 */
#include "Core/Conversation/CallControlling.h"

namespace lumora::core {

const char* toString(CallState state) noexcept {
    switch (state) {
        case CallState::connecting: return "connecting";
        case CallState::connected: return "connected";
        case CallState::disconnected: return "disconnected";
        case CallState::connectionFailed: return "connectionFailed";
        case CallState::reconnecting: return "reconnecting";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

}  // namespace lumora::core
