#include "Core/Conversation/ConversationMuteController.h"

#include "ConcurrencyKit/MainThread.h"

namespace lumora::core {

using audioengine::BusKind;
using concurrencykit::Token;

ConversationMuteController::~ConversationMuteController() {
    inputMuteToken_.reset();
    outputMuteToken_.reset();
}

void ConversationMuteController::start() {
    concurrencykit::assertMainThread();
    if (inputMuteToken_) return;
    // The undo holds the engine weakly: a controller kept past its engine
    // (by a call still winding down) touches nothing of it.
    inputMuteToken_.emplace(engine_->bus(BusKind::input).disable());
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
