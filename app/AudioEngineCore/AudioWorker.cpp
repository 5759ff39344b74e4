/*
 * Runs engine work as coroutine tasks on one serial executor that has a thread of its own. Plain,
 * awaiting and delayed bodies are each wrapped in a task and spawned there, and the caller gets
 * the handle. Bodies that may sleep also carry the worker's current clock in their spawn options.
 */
#include "AudioEngineCore/AudioWorker.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace lumora::audioenginecore {

using concurrencykit::Task;
using concurrencykit::TaskHandle;

AudioWorker& AudioWorker::shared() {
    // Held by pointer and never deleted, so no static destructor can end the worker at exit while
    // jobs still use it.
    static AudioWorker* worker = new AudioWorker();
    return *worker;
}

AudioWorker::AudioWorker(std::shared_ptr<concurrencykit::Clock> clock)
    : executor_(concurrencykit::SerialExecutor::makeWithThread(label)), clock_(std::move(clock)) {}

// Pairs with the atomic loads at submission: a clock may be swapped from another thread, and a
// task already spawned keeps the one it loaded.
void AudioWorker::setClock(std::shared_ptr<concurrencykit::Clock> clock) { std::atomic_store(&clock_, std::move(clock)); }

// A body that "cannot fail" runs exactly as one that may: nothing to tell apart.
TaskHandle<void> AudioWorker::submit(std::function<void()> body) { return perform(std::move(body)); }

TaskHandle<void> AudioWorker::submitTask(std::function<Task<void>()> body) {
    // Work that sleeps sleeps on the worker's clock, as delayed jobs do.
    concurrencykit::SpawnOptions options;
    options.clock = std::atomic_load(&clock_);
    return concurrencykit::spawn(executor_, [body = std::move(body)]() -> Task<void> { co_await body(); }, std::move(options));
}

TaskHandle<void> AudioWorker::perform(std::function<void()> body) {
    return concurrencykit::spawn(executor_, [body = std::move(body)]() -> Task<void> {
        body();
        co_return;
    });
}

TaskHandle<void> AudioWorker::submit(concurrencykit::Clock::Duration delay, std::function<void()> body) {
    concurrencykit::SpawnOptions options;
    options.clock = std::atomic_load(&clock_);
    return concurrencykit::spawn(
        executor_,
        [delay, body = std::move(body)]() -> Task<void> {
            try {
                co_await concurrencykit::sleepFor(delay);
            } catch (const concurrencykit::CancellationError&) {
                // A cancelled sleep ends the task normally, so whoever awaits it sees completion
                // and no error.
                co_return;
            }
            // Cancellation after the sleep has finished throws nothing here, so the flag is
            // checked once more before the body starts.
            if (concurrencykit::isCancelled()) co_return;
            body();
        },
        std::move(options));
}

void assertOnWorker(const AudioWorker& worker) {
    if (!worker.isCurrent()) {
        std::fprintf(stderr, "audio engine state touched off the audio worker\n");
        std::abort();
    }
}

}  // namespace lumora::audioenginecore
