/*
 * Declares the owner of a unit's processor connections, settings and tap stream. Callers obtain it
 * from make(), route audio into the pair from activeConsumers() and call configureProcessors()
 * once those consumers are prepared. The setters ignore an unchanged value; otherwise they store
 * it and publish where the state is affected. state() is computed from the live fields, while
 * publishedState() returns the last value that was sent out.
 */
#pragma once

// The voice path between the microphone and the clients that want clean
// voice: processor connections (the default chain of noise gate, pass-through
// canceller and default processor, and at most one external processor),
// the unit's tap stream of processed voice, its taps and settings, and its
// published state. Confined to the audio worker, except the consumer's
// handler (the processing thread) and an external processor's failure report.

#include <memory>
#include <optional>
#include <vector>

#include "AudioEngineCore/Graph.h"
#include "AudioEngineCore/VoiceProcessingUnit.h"
#include "ConcurrencyKit/Shared.h"

namespace lumora::audioenginecore {

class ProcessingUnit final : public std::enable_shared_from_this<ProcessingUnit> {
public:
    using State = VoiceProcessingUnit::State;
    using Phase = VoiceProcessingUnit::Phase;

    // Ties a processor to the two consumers that feed it. isInitialized records a configure()
    // without a later stop(), independently of inUse(); configureProcessors() brings the two into
    // line.
    struct Connection {
        explicit Connection(std::shared_ptr<echocancellationcore::VoiceProcessor> processor);
        std::shared_ptr<echocancellationcore::VoiceProcessor> processor;
        std::shared_ptr<Consumer> capture;
        std::shared_ptr<Consumer> reference;
        bool isInitialized = false;
        // One prepared consumer is enough, so a processor fed with capture alone also counts as
        // used.
        bool inUse() const { return capture->isPrepared() || reference->isPrepared(); }
    };

    static std::shared_ptr<ProcessingUnit> make(BusKind input, BusKind reference, TapBlock tapBlock,
                                                VoiceProcessingUnit::ThreadOutcome thread,
                                                const fernhollowlogger::Logger& logger, AudioWorker& worker);

    const echocancellationcore::VoiceProcessingConsumer& consumer() const noexcept { return *consumer_; }
    BusKind input() const noexcept { return input_; }
    BusKind reference() const noexcept { return reference_; }

    // The capture and reference consumers of the active connection.
    std::pair<std::shared_ptr<Consumer>, std::shared_ptr<Consumer>> activeConsumers();
    void configureProcessors(const SessionConfiguration& session);
    void releaseProcessors();
    concurrencykit::TaskHandle<void> connect(std::shared_ptr<echocancellationcore::VoiceProcessor> processor);
    void recover();
    void setExternalProcessorEnabled(bool enabled);
    void setProcessorBypassed(bool bypassed);
    void setSuppression(echocancellationcore::NoiseSuppressionLevel level);
    void setReference(BusKind bus);
    void setCaptureDelayOverride(std::optional<Duration> delay);
    void attach(const std::shared_ptr<AudioTap>& tap);
    void detach(const std::shared_ptr<AudioTap>& tap);

    State state() const;
    State publishedState() const { return published_->value(); }
    concurrencykit::AsyncStream<State> states() const;
    VoiceProcessingUnit::Statistics statistics();

    const std::vector<std::shared_ptr<Connection>>& retiredConnections() const noexcept { return retired_; }
    const std::shared_ptr<Connection>& externalConnection() const noexcept { return external_; }
    Connection& defaultConnection();

    struct Token;
    ProcessingUnit(Token, BusKind input, BusKind reference, const fernhollowlogger::Logger& logger, AudioWorker& worker);

private:
    void build(TapBlock tapBlock, VoiceProcessingUnit::ThreadOutcome thread);
    void publish();
    void rebuildGroup();
    void markReady(const echocancellationcore::VoiceProcessor* processor);
    void markFailed(const echocancellationcore::VoiceProcessor* processor, VoiceProcessingUnit::Failure failure);
    Connection& active();

    std::shared_ptr<echocancellationcore::VoiceProcessingConsumer> consumer_;
    BusKind input_;
    // Null when the tap thread or the stream could not be made; consumer_ then discards the voice
    // and no tap receives anything.
    std::shared_ptr<TapStream> tapStream_;
    std::shared_ptr<TapGroup> tapGroup_ = std::make_shared<TapGroup>();
    // Borrowed, like worker_: both must outlive the unit.
    const fernhollowlogger::Logger& logger_;
    std::shared_ptr<concurrencykit::Shared<State>> published_;
    BusKind reference_;
    // The requested taps, in order of attachment; tapGroup_ holds those in service, which differ
    // after a failed update.
    std::vector<std::shared_ptr<AudioTap>> taps_;
    std::shared_ptr<Connection> default_;
    std::shared_ptr<Connection> external_;
    // Replaced external connections that were still in use or initialized when connect() swapped
    // them out.
    std::vector<std::shared_ptr<Connection>> retired_;
    Phase phase_;
    bool isExternalProcessorEnabled_ = false;
    bool isProcessorBypassed_ = false;
    echocancellationcore::NoiseSuppressionLevel suppression_ = echocancellationcore::NoiseSuppressionLevel::mid;
    // Empty means the default for the current reference bus.
    std::optional<Duration> captureDelayOverride_;
    std::optional<AudioError> tapError_;
    // The last published state, kept for comparison in publish().
    State snapshot_;
    // Set while a preparation is pending, so that the next connect() can cancel it.
    std::optional<concurrencykit::TaskHandle<void>> preparation_;
    AudioWorker* worker_;
};

}  // namespace lumora::audioenginecore
