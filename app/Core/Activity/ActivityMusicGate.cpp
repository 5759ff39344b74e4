/*
 * Combines playback, speech and output level into one open or closed state and reports its
 * changes. The setters post to the queue, where evaluate recomputes the state, so the callback
 * runs on that queue too.
 */
#include "Core/Activity/ActivityMusicGate.h"

namespace lumora::core {

ActivityMusicGate::ActivityMusicGate(std::function<void(bool)> onGateStateChanged,
                                     std::shared_ptr<concurrencykit::Executor> queue)
    : onGateStateChanged_(std::move(onGateStateChanged)), queue_(std::move(queue)) {}

void ActivityMusicGate::setBotSpeaking(bool speaking) {
    queue_->enqueue([self = shared_from_this(), speaking] {
        self->botSpeaking_ = speaking;
        self->evaluate();
    });
}

void ActivityMusicGate::setMediaPlaying(bool playing) {
    queue_->enqueue([self = shared_from_this(), playing] {
        self->mediaPlaying_ = playing;
        self->evaluate();
    });
}

void ActivityMusicGate::evaluate() {
    // All four conditions must hold, and an output level equal to outSpeakFloor already closes the
    // gate.
    const bool open = mediaPlaying_ && !botSpeaking_ && lastOutRMS_ < outSpeakFloor && !userSpeaking_;
    // Only transitions are reported: if the bot starts speaking while the gate is open, the
    // callback gets false once, and a repeated setBotSpeaking(true) adds nothing.
    if (open == gateOpen_) return;
    gateOpen_ = open;
    if (onGateStateChanged_) onGateStateChanged_(open);
}

}  // namespace lumora::core
