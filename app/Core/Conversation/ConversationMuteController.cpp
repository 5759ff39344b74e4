#include "Core/Conversation/ConversationMuteController.h"

namespace lumora::core {

using audioengine::BusKind;
using concurrencykit::Token;

ConversationMuteController::~ConversationMuteController() {
    inputMuteToken_.reset();
    outputMuteToken_.reset();
}

void ConversationMuteController::start() {
    if (inputMuteToken_) return;
    audioengine::Bus& input = engine_->bus(BusKind::input);
    input.setEnabled(false);
    inputMuteToken_.emplace([&input] { input.setEnabled(true); });
}

void ConversationMuteController::toggleInputMute() {
    if (!inputMuteToken_) return start();
    inputMuteToken_.reset();
}

void ConversationMuteController::toggleOutputMute() {
    if (outputMuteToken_) {
        outputMuteToken_.reset();
        return;
    }
    outputMuteToken_.emplace(engine_->bus(BusKind::output).mute());
}

ConversationMuteController::InputMutes ConversationMuteController::inputMutes() const {
    return InputMutes(engine_->bus(BusKind::input).states(),
                      [](audioenginecore::BusState state) { return !state.isEnabled; });
}

}  // namespace lumora::core
