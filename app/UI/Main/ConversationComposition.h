#pragma once

// One character's conversation as the session's main coordinator builds it:
// the main view model and the call view model. The window layer holds it,
// hands it to the surfaces that follow the conversation and reads these two.

#include <memory>

namespace lumora::core {
class MainViewModelType;
class CallViewModelType;
}  // namespace lumora::core

namespace lumora::ui {

struct ConversationComposition {
    std::shared_ptr<core::MainViewModelType> mainViewModel;
    std::shared_ptr<core::CallViewModelType> callViewModel;

    // The same view models.
    bool operator==(const ConversationComposition&) const = default;
};

}  // namespace lumora::ui
