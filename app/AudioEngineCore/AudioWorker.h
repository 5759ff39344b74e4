#pragma once

// The one serial executor every change to the audio engine runs on. Each
// submission enqueues its first job during the call, so jobs submitted from
// one thread start in call order; a job runs to completion unless it awaits.

#include <chrono>
#include <functional>
#include <memory>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"

namespace lumora::audioenginecore {

class AudioWorker final {
public:
    static constexpr const char* label = "com.lumora.audio-engine.worker";

    // The process-wide worker, made on first use and never destroyed.
    static AudioWorker& shared();

    // A worker of its own (tests): delayed jobs sleep on `clock`.
    explicit AudioWorker(std::shared_ptr<concurrencykit::Clock> clock = concurrencykit::Clock::system());

    const std::shared_ptr<concurrencykit::SerialExecutor>& executor() const noexcept { return executor_; }
    bool isCurrent() const { return executor_->isCurrent(); }
    // Delayed jobs sleep on this clock from the next submission on.
    void setClock(std::shared_ptr<concurrencykit::Clock> clock);

    // Fire-and-forget work that cannot fail.
    concurrencykit::TaskHandle<void> submit(std::function<void()> body);
    // Work that awaits; later jobs may run at its awaits.
    concurrencykit::TaskHandle<void> submitTask(std::function<concurrencykit::Task<void>()> body);
    // Work whose failure the awaited task reports.
    concurrencykit::TaskHandle<void> perform(std::function<void()> body);
    // Runs `body` on the worker after `delay`, unless the task is cancelled first.
    concurrencykit::TaskHandle<void> submit(concurrencykit::Clock::Duration delay, std::function<void()> body);

private:
    std::shared_ptr<concurrencykit::SerialExecutor> executor_;
    std::shared_ptr<concurrencykit::Clock> clock_;
};

// Asserts that the caller runs on the worker (engine collections are confined to it).
void assertOnWorker(const AudioWorker& worker);

}  // namespace lumora::audioenginecore
