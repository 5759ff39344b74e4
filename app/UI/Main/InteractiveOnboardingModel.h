#pragma once

// The in-conversation onboarding model of one call: what the main coordinator
// builds it from. Only the construction is here; the conversation
// onboarding's cards, hints and their observation complete it.

#include <chrono>
#include <functional>
#include <memory>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Task.h"
#include "Core/Conversation/CallControlling.h"
#include "Core/Conversation/ConversationAudioState.h"
#include "Core/Media/CameraService.h"
#include "Core/Messenger/TelegramConnectionState.h"
#include "Core/Onboarding/OnboardingEvent.h"

namespace lumora::ui {

class InteractiveOnboardingModel {
public:
    enum class MicrophoneHintStyle { tapToTalk, pushToTalk };

    struct Dependencies {
        std::function<concurrencykit::AsyncStream<core::OnboardingEvent>()> onboardingEvents;
        std::function<concurrencykit::AsyncStream<core::CameraState>()> cameraStates;
        // None while the session has no messenger link.
        std::function<concurrencykit::AsyncStream<core::TelegramConnectionState>()> messengerStates;
        // The call's microphone as the card shows it, repeats dropped.
        std::function<core::Microphone()> microphone;
        // Forwards an action to the call; its failure is passed on.
        std::function<concurrencykit::Task<void>(core::CallAction)> perform;
    };

    InteractiveOnboardingModel(std::string characterId, Dependencies dependencies, MicrophoneHintStyle hintStyle,
                               std::chrono::seconds cardAutoHide)
        : characterId_(std::move(characterId)),
          dependencies_(std::move(dependencies)),
          hintStyle_(hintStyle),
          cardAutoHide_(cardAutoHide) {}

    const std::string& characterId() const noexcept { return characterId_; }
    const Dependencies& dependencies() const noexcept { return dependencies_; }
    MicrophoneHintStyle hintStyle() const noexcept { return hintStyle_; }
    std::chrono::seconds cardAutoHide() const noexcept { return cardAutoHide_; }

private:
    std::string characterId_;
    Dependencies dependencies_;
    MicrophoneHintStyle hintStyle_;
    std::chrono::seconds cardAutoHide_;
};

}  // namespace lumora::ui
