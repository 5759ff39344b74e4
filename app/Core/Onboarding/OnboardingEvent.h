#pragma once

// An onboarding cue that arrives during a call, for the interface to react to.

#include <variant>

#include "Socket/ServerMessage.h"

namespace lumora::core {

struct OnboardingEvent {
    struct UserStartedSpeaking {
        bool operator==(const UserStartedSpeaking&) const = default;
    };
    std::variant<socket::OnboardingCard, socket::OnboardingHighlight, UserStartedSpeaking> value;

    bool operator==(const OnboardingEvent&) const = default;
};

}  // namespace lumora::core
