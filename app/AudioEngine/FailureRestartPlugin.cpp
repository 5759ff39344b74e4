/*
 * Reacts to engine phases on the worker: a failure queues one delayed restart, and leaving the
 * failed phase cancels it while it still waits.
 */
#include "AudioEngine/FailureRestartPlugin.h"

namespace lumora::audioengine {

void FailureRestartPlugin::cancelPending() {
    if (!pending_) return;
    pending_->cancel();
    pending_.reset();
}

void FailureRestartPlugin::engineDidChange(const audioenginecore::EngineState& state) {
    switch (state.phase.kind) {
        case EnginePhase::Kind::failed: {
            // A repeated failed state while a restart waits is not counted again. With attempts_
            // at 3, a fourth failure without a healthy phase in between schedules nothing.
            if (pending_ || failures_ >= attempts_) return;
            ++failures_;
            std::weak_ptr<bool> alive = alive_;
            pending_ = worker_->submit(delay_, [this, alive, engine = engine_, worker = worker_] {
                // The job holds a plain this, so it must not touch members once alive_ has gone
                // with the plugin.
                if (alive.expired()) return;
                pending_.reset();
                // Two jobs, in this order; their outcomes are not awaited.
                worker->perform([engine] {
                    if (auto e = engine.lock()) e->close();
                });
                worker->perform([engine] {
                    if (auto e = engine.lock()) e->open();
                });
            });
            return;
        }
        case EnginePhase::Kind::paused:
        // The count survives here; only dormant or active clears it.
        case EnginePhase::Kind::stopped: cancelPending(); return;
        case EnginePhase::Kind::dormant:
        case EnginePhase::Kind::active:
            cancelPending();
            failures_ = 0;
            return;
    }
}

void MicrophoneModePicker::show() {
    audioenginecore::loggers::audio().info([] { return "microphone modes picker is not available on this system"; });
}

}  // namespace lumora::audioengine
