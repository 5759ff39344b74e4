#pragma once

// Restarts a failed engine a bounded number of times: each failure schedules
// one close-and-open after a delay; a healthy phase resets the count.

#include <chrono>
#include <memory>
#include <optional>

#include "AudioEngine/Engine.h"

namespace lumora::audioengine {

class FailureRestartPlugin final : public AudioEnginePlugin {
public:
    FailureRestartPlugin(std::shared_ptr<Engine> engine, std::chrono::nanoseconds delay, std::int64_t attempts,
                         AudioWorker& worker = AudioWorker::shared())
        : engine_(std::move(engine)), delay_(delay), attempts_(attempts), worker_(&worker) {}

    // On the worker.
    void engineDidChange(const audioenginecore::EngineState& state) override;
    std::int64_t failures() const noexcept { return failures_; }
    bool isRestartPending() const noexcept { return pending_.has_value(); }

private:
    void cancelPending();

    std::weak_ptr<Engine> engine_;
    std::chrono::nanoseconds delay_;
    std::int64_t attempts_;
    std::optional<concurrencykit::TaskHandle<void>> pending_;
    std::int64_t failures_ = 0;
    AudioWorker* worker_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

namespace MicrophoneModePicker {
// The desktop has no microphone-modes picker: it says so in the log.
void show();
}  // namespace MicrophoneModePicker

}  // namespace lumora::audioengine
