/*
 * Condenses a conversation into a small comparable value, puts that value into words, and reports
 * when it may have changed. The three functions keep no state: a caller reads the signs,
 * subscribes, and reads them again at each call of its callback.
 */
#include "WindowManagement/ConversationSigns.h"

#include <memory>
#include <vector>

#include "Core/Conversation/CallViewModel.h"

namespace lumora::windowmanagement {

ConversationSigns conversationSigns(const ui::ConversationComposition& composition) {
    ConversationSigns signs;
    if (composition.screenCapturing) signs.sharing = composition.screenCapturing->status();
    if (composition.callViewModel) signs.muted = composition.callViewModel->isOutputMuted();
    return signs;
}

std::string conversationSignsText(const ConversationSigns& signs) {
    std::string text;
    if (signs.sharing == core::ScreenCaptureStatus::on) text = "Sharing your screen";
    if (signs.sharing == core::ScreenCaptureStatus::activating) text = "Starting screen share\u2026";
    // The separator depends on what is there already: muted alone gives "Muted", while muted
    // during sharing gives "Sharing your screen · Muted".
    if (signs.muted) text += text.empty() ? "Muted" : " \u00b7 Muted";
    return text;
}

concurrencykit::Token observeConversationSigns(const ui::ConversationComposition& composition, std::function<void()> onChange) {
    std::vector<concurrencykit::Token> tokens;
    // The recording service reports its status; another service is read when the signs are.
    if (const auto recording = std::dynamic_pointer_cast<core::ScreenRecordingService>(composition.screenCapturing)) {
        const auto token = recording->observers().add(onChange);
        tokens.emplace_back([held = std::weak_ptr<core::ScreenRecordingService>(recording), token] {
            if (const auto service = held.lock()) service->observers().remove(token);
        });
    }
    if (const auto& viewModel = composition.callViewModel) {
        // The callback is registered unfiltered, so it can run when the mute state is unchanged;
        // comparing the new signs with the last ones tells a real change.
        const auto token = viewModel->addObserver(onChange);
        tokens.emplace_back([held = std::weak_ptr<core::CallViewModelType>(viewModel), token] {
            if (const auto model = held.lock()) model->removeObserver(token);
        });
    }
    // One token stands for up to two registrations: releasing it clears the vector, and each token
    // in there removes its own observer if the source still lives.
    return concurrencykit::Token([tokens = std::make_shared<std::vector<concurrencykit::Token>>(std::move(tokens))]() mutable {
        tokens->clear();
    });
}

}  // namespace lumora::windowmanagement
