/*
 * Moves each request to the main thread and records it there, the feedback before the trigger.
 */
#include "Core/Media/HapticEngine.h"

#include "ConcurrencyKit/Executor.h"

namespace lumora::core {

void HapticEngine::play(SensoryFeedback feedback) {
    concurrencykit::mainExecutor()->enqueue([weak = weak_from_this(), feedback] {
        if (auto self = weak.lock()) self->record(feedback);
    });
}

void HapticEngine::record(SensoryFeedback feedback) {
    const bool changed = feedback_ != feedback;
    feedback_ = feedback;
    if (changed) feedbackObservers_.notify();
    // Bumped for an equal feedback too, so a repeat still counts.
    ++trigger_;
    triggerObservers_.notify();
}

}  // namespace lumora::core
