#include "RemoteConfig/Store.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"

namespace lumora::remoteconfig {

namespace {

using concurrencykit::AsyncStream;
using concurrencykit::StreamContinuation;
using concurrencykit::Task;

// Moves every signal of `input` into `output` until `input` ends (or this task is cancelled).
Task<void> forwardSignals(AsyncStream<ChangeSignal> input, StreamContinuation<ChangeSignal> output) {
    while (co_await input.next()) output.yield(ChangeSignal{});
}

// One stream with the signals of both inputs as they arrive. It ends once both
// inputs have ended: each forwarding task holds a sending end, and the stream
// finishes when the last one is released. Ending it from the consumer's side
// cancels both forwarding tasks, which ends the input streams.
AsyncStream<ChangeSignal> merge(AsyncStream<ChangeSignal> first, AsyncStream<ChangeSignal> second) {
    auto [output, continuation] = concurrencykit::makeStream<ChangeSignal>(concurrencykit::BufferingPolicy::unbounded());
    auto executor = concurrencykit::globalExecutor();
    auto firstTask = concurrencykit::spawn(executor, forwardSignals(std::move(first), continuation));
    auto secondTask = concurrencykit::spawn(executor, forwardSignals(std::move(second), continuation));
    continuation.setOnTermination([firstTask, secondTask](concurrencykit::StreamTermination reason) {
        if (reason != concurrencykit::StreamTermination::cancelled) return;
        firstTask.cancel();
        secondTask.cancel();
    });
    return std::move(output);
}

Task<void> refreshSource(std::shared_ptr<RemoteConfigProviding> remote) { co_await remote->refresh(); }

}  // namespace

Store::Store(std::shared_ptr<RemoteConfigProviding> remote, std::shared_ptr<OverrideProviding> overrides)
    : remote_(std::move(remote)), overrides_(std::move(overrides)) {
    if (!remote_ || !overrides_) {
        std::fputs("RemoteConfig: a store needs a remote source and an override layer\n", stderr);
        std::abort();
    }
}

Task<void> Store::refresh() const { return refreshSource(remote_); }

AsyncStream<ChangeSignal> Store::changes() const {
    AsyncStream<ChangeSignal> remoteSignals = remote_->changes();
    AsyncStream<ChangeSignal> overrideSignals = overrides_->changes();
    return merge(std::move(remoteSignals), std::move(overrideSignals));
}

}  // namespace lumora::remoteconfig
