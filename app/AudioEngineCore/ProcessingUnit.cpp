/*
 * Routes capture and reference audio through the consumers of the active connection into its
 * processor; the default chain ends in consumer_, whose handler writes into the tap stream.
 * Settings are stored in the unit and pushed to the default and external processors, so a chain
 * built later starts from the stored values. Connecting an external processor starts an
 * asynchronous preparation whose outcome returns through markReady() or markFailed(). A replaced
 * connection can stay in retired_ until configureProcessors() or releaseProcessors() lets it go.
 * Changes to the observable state end in publish().
 */
#include "AudioEngineCore/ProcessingUnit.h"

#include <cmath>

#include "EchoCancellation/NoiseGate.h"
#include "EchoCancellation/PassthroughEchoCanceller.h"
#include "EchoCancellationCore/DefaultVoiceProcessor.h"

namespace lumora::audioenginecore {

using echocancellationcore::NoiseSuppressionLevel;
using echocancellationcore::VoiceProcessor;
using echocancellationcore::voiceProcessingFormat;

// Only this source file completes Token, so although the constructor is public for make_shared,
// other code has to go through make().
struct ProcessingUnit::Token {};

namespace {
const char* boolText(bool value) { return value ? "true" : "false"; }
}  // namespace

// Both callbacks hold a shared reference to the processor, so a consumer handed out by
// activeConsumers() keeps it alive even after this connection is gone. The body reads the member
// because p has been moved from.
ProcessingUnit::Connection::Connection(std::shared_ptr<VoiceProcessor> p) : processor(std::move(p)) {
    auto* raw = processor.get();
    capture = std::make_shared<Consumer>(processor->name() + " capture", processor->format(),
                                         [keep = processor, raw](const audioutils::SampleBufferView& view) { raw->processCapture(view); });
    reference = std::make_shared<Consumer>(processor->name() + " reference", processor->format(),
                                           [keep = processor, raw](const audioutils::SampleBufferView& view) { raw->processReference(view); });
}

ProcessingUnit::ProcessingUnit(Token, BusKind input, BusKind reference, const fernhollowlogger::Logger& logger,
                               AudioWorker& worker)
    : consumer_(std::make_shared<echocancellationcore::VoiceProcessingConsumer>()), input_(input), logger_(logger),
      reference_(reference), worker_(&worker) {}

std::shared_ptr<ProcessingUnit> ProcessingUnit::make(BusKind input, BusKind reference, TapBlock tapBlock,
                                                     VoiceProcessingUnit::ThreadOutcome thread,
                                                     const fernhollowlogger::Logger& logger, AudioWorker& worker) {
    auto unit = std::make_shared<ProcessingUnit>(Token{}, input, reference, logger, worker);
    unit->build(tapBlock, std::move(thread));
    return unit;
}

void ProcessingUnit::build(TapBlock tapBlock, VoiceProcessingUnit::ThreadOutcome thread) {
    const auto& format = voiceProcessingFormat();
    // Seconds times 16000 gives frames: the shortest TapBlock, 0.1 s, becomes 1600.
    const int block = std::max(1, static_cast<int>(std::llround(std::chrono::duration<double>(tapBlock.duration).count() * 16000)));
    const int maximum = std::max(SessionConfiguration{}.maximumFrames(16000), block);
    auto failed = [&](const AudioError& error) {
        tapError_ = error;
        logger_.error([&] { return "tap stream failed format=" + LogValue::format(format) + " error=" + error.description(); });
    };
    // A missing tap thread or a rejected stream does not fail the unit: the error is kept for the
    // state, tapStream_ stays null and voice processing goes on without taps.
    if (auto* error = std::get_if<AudioError>(&thread)) {
        failed(*error);
    } else {
        try {
            tapStream_ = std::make_shared<TapStream>(format, block, maximum, tapGroup_,
                                                     std::get<std::shared_ptr<audioutils::AudioThread>>(thread), logger_);
            logger_.debug([&] { return "tap stream opened format=" + LogValue::format(format) + " block=" + std::to_string(block); });
            consumer_->handler = [stream = tapStream_](const audioutils::SampleBufferView& view) { stream->write(view); };
        } catch (const AudioError& error) {
            failed(error);
        }
    }
    if (!consumer_->handler) consumer_->handler = [](const audioutils::SampleBufferView&) {};
    snapshot_ = State(defaultCaptureDelay(reference_));
    snapshot_.tapError = tapError_;
    published_ = concurrencykit::Shared<State>::make(snapshot_);
}

// Builds the default chain on first use from the current suppression level and bypass flag. Later
// calls return the same connection, so its consumers keep their identity.
ProcessingUnit::Connection& ProcessingUnit::defaultConnection() {
    if (!default_) {
        const auto& format = voiceProcessingFormat();
        auto gate = std::make_shared<echocancellation::NoiseGate>(format, echocancellation::NoiseGate::Tuning::forLevel(suppression_));
        auto post = std::make_shared<echocancellationcore::PostProcessor>(
            format, std::vector<std::shared_ptr<echocancellationcore::AudioFilter>>{gate}, *consumer_);
        auto canceller = std::make_shared<echocancellation::PassthroughEchoCanceller>(post);
        auto processor = std::make_shared<echocancellationcore::DefaultVoiceProcessor>("default", format, canceller, post);
        processor->setBypassed(isProcessorBypassed_);
        default_ = std::make_shared<Connection>(processor);
    }
    return *default_;
}

// The phase plays no part here: an enabled external connection is used while it is still preparing
// and after it has failed.
ProcessingUnit::Connection& ProcessingUnit::active() {
    if (isExternalProcessorEnabled_ && external_) return *external_;
    return defaultConnection();
}

std::pair<std::shared_ptr<Consumer>, std::shared_ptr<Consumer>> ProcessingUnit::activeConsumers() {
    auto& connection = active();
    return {connection.capture, connection.reference};
}

// Matches each processor to its consumers: one prepared consumer is enough to configure it, and it
// is stopped once neither is prepared. The consumers therefore have to be prepared or reset before
// this call, or the processor follows their old state.
void ProcessingUnit::configureProcessors(const SessionConfiguration& session) {
    assertOnWorker(*worker_);
    auto update = [&](Connection& c) {
        if (c.inUse() && !c.isInitialized) {
            c.processor->configure(session.maximumFrames(c.processor->format().sampleRate()));
            c.isInitialized = true;
        } else if (!c.inUse() && c.isInitialized) {
            c.processor->stop();
            c.isInitialized = false;
        }
    };
    update(defaultConnection());
    if (external_) update(*external_);
    for (auto& c : retired_) update(*c);
    // Runs after the updates, which stop unused retired processors; dropping one earlier would
    // lose the last chance to call stop() on it.
    std::erase_if(retired_, [](const auto& c) { return !c->inUse() && !c->isInitialized; });
}

void ProcessingUnit::releaseProcessors() {
    assertOnWorker(*worker_);
    auto release = [](Connection& c) {
        if (!c.isInitialized) return;
        c.processor->stop();
        c.isInitialized = false;
    };
    if (default_) release(*default_);
    if (external_) release(*external_);
    for (auto& c : retired_) release(*c);
    // A retired connection whose consumers are still prepared stays listed, so a later
    // configureProcessors() can start it again or drop it.
    std::erase_if(retired_, [](const auto& c) { return !c->inUse(); });
}

concurrencykit::TaskHandle<void> ProcessingUnit::connect(std::shared_ptr<VoiceProcessor> processor) {
    assertOnWorker(*worker_);
    if (preparation_) {
        preparation_->cancel();
        preparation_.reset();
    }
    if (external_) {
        logger_.info([&] { return "external processor phase=idle disconnect processor=" + external_->processor->name(); });
        if (external_->inUse() || external_->isInitialized) retired_.push_back(external_);
        external_.reset();
    }
    if (!processor) {
        phase_ = Phase::idle();
        publish();
        return worker_->submit([] {});
    }
    processor->setBypassed(isProcessorBypassed_);
    processor->setSuppressionLevel(suppression_);
    const VoiceProcessor* raw = processor.get();
    std::weak_ptr<ProcessingUnit> weak = weak_from_this();
    AudioWorker* worker = worker_;
    // The handler belongs to a processor that the unit owns, so it holds the unit weakly to avoid
    // an ownership cycle. It posts to the worker because the phase may change only there. raw
    // serves as an identity for markFailed() to compare.
    processor->setFailureHandler([weak, raw, worker](int failures) {
        if (weak.expired()) return;
        worker->submit([weak, raw, failures] {
            if (auto unit = weak.lock()) unit->markFailed(raw, VoiceProcessingUnit::Failure::processing(failures));
        });
    });
    external_ = std::make_shared<Connection>(processor);
    phase_ = Phase::preparing();
    logger_.info([&] {
        return "external processor phase=preparing connect processor=" + processor->name() +
               " format=" + LogValue::format(processor->format());
    });
    publish();
    auto task = worker_->submitTask([weak, processor]() -> concurrencykit::Task<void> {
        std::optional<std::string> failure;
        try {
            co_await processor->prepare();
        } catch (const concurrencykit::CancellationError&) {
            // connect() cancels a preparation when it replaces or removes the processor and sets
            // the phase itself, so a cancelled task must leave it alone.
            co_return;
        } catch (const std::exception& error) {
            failure = error.what();
        }
        // The unit is locked only after the wait, so a long preparation does not keep it alive.
        auto unit = weak.lock();
        if (!unit) co_return;
        if (failure)
            unit->markFailed(processor.get(), VoiceProcessingUnit::Failure::preparation(*failure));
        else
            unit->markReady(processor.get());
    });
    preparation_ = task;
    return task;
}

void ProcessingUnit::markReady(const VoiceProcessor* processor) {
    // Ignores a result for a processor that has since been replaced. Requiring the preparing phase
    // also stops a late success from hiding a failure reported during preparation.
    if (!external_ || external_->processor.get() != processor || phase_.kind != Phase::Kind::preparing) return;
    logger_.info([&] { return "external processor phase=ready processor=" + processor->name(); });
    preparation_.reset();
    phase_ = Phase::ready();
    publish();
}

void ProcessingUnit::markFailed(const VoiceProcessor* processor, VoiceProcessingUnit::Failure failure) {
    // The address is compared before anything is read through it, as a queued report can outlive
    // its processor.
    if (!external_ || external_->processor.get() != processor) return;
    logger_.warning([&] {
        return "external processor phase=failed failure=" + failure.description() + " processor=" + processor->name();
    });
    preparation_.reset();
    phase_ = Phase::failed(std::move(failure));
    publish();
}

// Clears only failures from processing; after a failed preparation the processor has to be
// connected again.
void ProcessingUnit::recover() {
    if (phase_.kind != Phase::Kind::failed || !phase_.failure ||
        phase_.failure->kind != VoiceProcessingUnit::Failure::Kind::processing || !external_)
        return;
    logger_.info([&] { return "external processor phase=ready recovered processor=" + external_->processor->name(); });
    external_->processor->recover();
    phase_ = Phase::ready();
    publish();
}

void ProcessingUnit::setExternalProcessorEnabled(bool enabled) {
    if (enabled == isExternalProcessorEnabled_) return;
    logger_.info([&] { return std::string("external processor enabled=") + boolText(enabled) + " phase=" + phase_.description(); });
    isExternalProcessorEnabled_ = enabled;
    publish();
}

void ProcessingUnit::setProcessorBypassed(bool bypassed) {
    if (bypassed == isProcessorBypassed_) return;
    logger_.info([&] { return std::string("processor bypassed=") + boolText(bypassed); });
    isProcessorBypassed_ = bypassed;
    defaultConnection().processor->setBypassed(bypassed);
    if (external_) external_->processor->setBypassed(bypassed);
    publish();
}

// suppression_ is set before defaultConnection() is called, so a chain built at that moment
// already has the new level. Nothing is published, because state() does not include the level.
void ProcessingUnit::setSuppression(NoiseSuppressionLevel level) {
    if (level == suppression_) return;
    logger_.info([&] { return std::string("suppression level=") + echocancellationcore::toString(level); });
    suppression_ = level;
    defaultConnection().processor->setSuppressionLevel(level);
    if (external_) external_->processor->setSuppressionLevel(level);
}

void ProcessingUnit::setReference(BusKind bus) {
    if (bus == reference_) return;
    logger_.info([&] { return std::string("use reference bus=") + toString(bus); });
    reference_ = bus;
    publish();
}

void ProcessingUnit::setCaptureDelayOverride(std::optional<Duration> delay) {
    if (delay == captureDelayOverride_) return;
    captureDelayOverride_ = delay;
    publish();
}

void ProcessingUnit::attach(const std::shared_ptr<AudioTap>& tap) {
    assertOnWorker(*worker_);
    if (std::find(taps_.begin(), taps_.end(), tap) != taps_.end()) return;
    logger_.debug([&] { return "attach tap=" + tap->name(); });
    taps_.push_back(tap);
    rebuildGroup();
    publish();
}

void ProcessingUnit::detach(const std::shared_ptr<AudioTap>& tap) {
    assertOnWorker(*worker_);
    auto it = std::find(taps_.begin(), taps_.end(), tap);
    if (it == taps_.end()) return;
    taps_.erase(it);
    logger_.debug([&] { return "detach tap=" + tap->name(); });
    rebuildGroup();
    publish();
}

// A failed update leaves the group with its former taps while taps_ keeps the requested list. With
// A running and B failing, the group stays at A and tapError_ is set; detaching B then asks for A
// alone, which matches the group, and clears the error. Without a tap stream the error from
// build() stays in place.
void ProcessingUnit::rebuildGroup() {
    if (!tapStream_) return;
    try {
        tapGroup_->update(taps_, tapStream_->format(), tapStream_->blockFrames());
        tapError_.reset();
    } catch (const AudioError& error) {
        logger_.error([&] {
            return "taps failed format=" + LogValue::format(tapStream_->format()) + " error=" + error.description();
        });
        tapError_ = error;
    }
}

ProcessingUnit::State ProcessingUnit::state() const {
    State s(captureDelayOverride_.value_or(defaultCaptureDelay(reference_)));
    s.phase = phase_;
    s.isExternalProcessorEnabled = isExternalProcessorEnabled_;
    s.isProcessorBypassed = isProcessorBypassed_;
    // The group's taps are checked rather than taps_, so the format appears only when at least one
    // tap has really been prepared.
    if (tapStream_ && !tapGroup_->taps().empty()) s.tapFormat = tapStream_->format();
    s.tapError = tapError_;
    return s;
}

void ProcessingUnit::publish() {
    auto current = state();
    if (current == snapshot_) return;
    snapshot_ = current;
    published_->setValue(std::move(current));
}

concurrencykit::AsyncStream<ProcessingUnit::State> ProcessingUnit::states() const {
    return published_->makeStream(concurrencykit::BufferingPolicy::bufferingNewest(1));
}

// Goes through active(), so it can build the default chain as a side effect. A consumer without
// statistics contributes default values.
VoiceProcessingUnit::Statistics ProcessingUnit::statistics() {
    auto& connection = active();
    auto formats = [](const Consumer& consumer) { return consumer.statistics().value_or(Consumer::Statistics{}); };
    return {connection.processor->statistics(), tapStream_ ? std::optional(tapStream_->statistics()) : std::nullopt,
            formats(*connection.capture), formats(*connection.reference)};
}

}  // namespace lumora::audioenginecore
