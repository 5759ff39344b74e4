#pragma once

// One character's conversation as the session's main coordinator builds it:
// the main view model, the call's view model, the call itself, the
// screen-capture service when it offers capture, and the in-conversation
// onboarding model. The window layer holds it, hands it to the surfaces that
// follow the conversation and reads its members.

#include <memory>

namespace lumora::core {
class MainViewModelType;
class CallViewModelType;
class CallControlling;
class ScreenCapturing;
}  // namespace lumora::core

namespace lumora::ui {

class InteractiveOnboardingModel;

struct ConversationComposition {
    std::shared_ptr<core::MainViewModelType> mainViewModel;
    std::shared_ptr<core::CallViewModelType> callViewModel;
    std::shared_ptr<core::CallControlling> call;
    std::shared_ptr<core::ScreenCapturing> screenCapturing;
    std::shared_ptr<InteractiveOnboardingModel> onboarding;

    // The same members.
    bool operator==(const ConversationComposition&) const = default;
};

}  // namespace lumora::ui
