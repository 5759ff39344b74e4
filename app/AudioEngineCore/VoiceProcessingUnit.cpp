/*
 * Turns calls on the public handle into work on a shared ProcessingUnit. Attaching, detaching,
 * swapping the processor, changing the reference and overriding the delay travel to the audio
 * worker as jobs, while the state readers and the last three setters call the unit directly. Each
 * job captures the unit's shared pointer instead of `this`, so a job still queued when this object
 * is destroyed has a live unit to act on.
 */
#include "AudioEngineCore/VoiceProcessingUnit.h"

#include "AudioEngineCore/ProcessingUnit.h"
#include "AudioUtils/AudioError.h"

namespace lumora::audioenginecore {

using concurrencykit::Task;
using concurrencykit::TaskHandle;

std::string VoiceProcessingUnit::Failure::description() const {
    if (kind == Kind::processing) return "processing(consecutiveFailures: " + std::to_string(consecutiveFailures) + ")";
    return "preparation(reason: " + audioutils::quoted(reason) + ")";
}

std::string VoiceProcessingUnit::Phase::description() const {
    switch (kind) {
        case Kind::failed: return "failed(" + (failure ? failure->description() : std::string("-")) + ")";
        case Kind::idle: return "idle";
        case Kind::preparing: return "preparing";
        case Kind::ready: return "ready";
    }
    return "idle";
}

VoiceProcessingUnit::VoiceProcessingUnit(BusKind input, BusKind reference, TapBlock tapBlock, ThreadOutcome thread,
                                         const fernhollowlogger::Logger& logger, AudioWorker& worker)
    : worker_(&worker), unit_(ProcessingUnit::make(input, reference, tapBlock, std::move(thread), logger, worker)) {}

const echocancellationcore::VoiceProcessingConsumer& VoiceProcessingUnit::consumer() const { return unit_->consumer(); }
VoiceProcessingUnit::State VoiceProcessingUnit::state() const { return unit_->publishedState(); }
concurrencykit::AsyncStream<VoiceProcessingUnit::State> VoiceProcessingUnit::states() const { return unit_->states(); }

Task<VoiceProcessingUnit::Statistics> VoiceProcessingUnit::statistics() const {
    // The copy lives in the coroutine frame and holds the unit across the hop; after the
    // suspension nothing reads `this` again.
    auto unit = unit_;
    co_await concurrencykit::on(worker_->executor());
    co_return unit->statistics();
}

std::function<void()> VoiceProcessingUnit::attach(std::shared_ptr<AudioTap> tap) {
    // The attach job is queued before the caller receives the closure, so a detach runs behind its
    // attach even when the closure is called at once.
    worker_->submit([unit = unit_, tap] { unit->attach(tap); });
    return [worker = worker_, unit = unit_, tap] { worker->submit([unit, tap] { unit->detach(tap); }); };
}

TaskHandle<void> VoiceProcessingUnit::setExternalProcessor(std::shared_ptr<echocancellationcore::VoiceProcessor> processor) {
    return worker_->submitTask([unit = unit_, processor]() -> Task<void> {
        // A task cancelled before it starts leaves the current processor connected, because the
        // check comes ahead of `connect`.
        if (concurrencykit::isCancelled()) co_return;
        auto preparation = unit->connect(processor);
        // Waiting here makes the returned handle finish with the preparation and not merely with
        // the connect call. The worker can run later jobs meanwhile.
        co_await preparation.value();
    });
}

TaskHandle<void> VoiceProcessingUnit::setReference(BusKind bus) {
    return worker_->submit([unit = unit_, bus] { unit->setReference(bus); });
}

TaskHandle<void> VoiceProcessingUnit::setCaptureDelayOverride(std::optional<Duration> delay) {
    return worker_->submit([unit = unit_, delay] { unit->setCaptureDelayOverride(delay); });
}

void VoiceProcessingUnit::setExternalProcessorEnabled(bool enabled) { unit_->setExternalProcessorEnabled(enabled); }
void VoiceProcessingUnit::setProcessorBypassed(bool bypassed) { unit_->setProcessorBypassed(bypassed); }
void VoiceProcessingUnit::setSuppression(echocancellationcore::NoiseSuppressionLevel level) { unit_->setSuppression(level); }

}  // namespace lumora::audioenginecore
