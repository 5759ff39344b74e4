/*
 * Declares a handle that shares ownership of one ProcessingUnit with the jobs it has queued,
 * together with the value types used to report on it. A State holds a Phase, and a failed Phase
 * holds a Failure, so comparing two states reaches down to the failure's own details. Methods that
 * return a task handle can be awaited for completion; the tap closure from `attach` cannot.
 */
#pragma once

// The public face of the processing unit: taps of processed voice are
// attached here from any thread, voice processing is controlled through
// submissions to the audio worker, and the unit's state is read from its
// published cell without touching the worker.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Audio/AudioTypes.h"
#include "AudioEngineCore/AudioWorker.h"
#include "AudioEngineCore/Consumer.h"
#include "AudioEngineCore/EngineModel.h"
#include "AudioEngineCore/Tap.h"
#include "ConcurrencyKit/AsyncStream.h"
#include "EchoCancellationCore/VoiceProcessing.h"

namespace lumora::audioenginecore {

// The forward declaration is enough for a shared_ptr member, so users of this header need not
// include ProcessingUnit.h.
class ProcessingUnit;

class VoiceProcessingUnit final {
public:
    // A tagged value: `kind` decides which of the two other fields has meaning, and the factories
    // below leave the unused one empty or zero.
    struct Failure {
        enum class Kind { preparation, processing };
        Kind kind = Kind::preparation;
        std::string reason;            // preparation
        int consecutiveFailures = 0;  // processing

        static Failure preparation(std::string reason) { return {Kind::preparation, std::move(reason), 0}; }
        static Failure processing(int n) { return {Kind::processing, {}, n}; }
        // The field that does not belong to the kind is ignored. Two preparation failures with
        // reason "timeout" are equal even if their counts are 0 and 3.
        bool operator==(const Failure& other) const {
            return kind == other.kind && (kind == Kind::preparation ? reason == other.reason
                                                                    : consecutiveFailures == other.consecutiveFailures);
        }
        // "processing(consecutiveFailures: 3)", "preparation(reason: \"timeout\")"
        std::string description() const;
    };

    struct Phase {
        enum class Kind { failed, idle, preparing, ready };
        Kind kind = Kind::idle;
        // Filled by `failed` and left empty by the other factories. A failed phase built by hand
        // without it still prints, as "failed(-)".
        std::optional<Failure> failure;

        static Phase idle() { return {}; }
        static Phase preparing() { return {Kind::preparing, std::nullopt}; }
        static Phase ready() { return {Kind::ready, std::nullopt}; }
        static Phase failed(Failure failure) { return {Kind::failed, std::move(failure)}; }
        bool operator==(const Phase&) const = default;
        std::string description() const;
    };

    struct State {
        Phase phase;
        bool isExternalProcessorEnabled = false;
        bool isProcessorBypassed = false;
        Duration captureDelay{0};
        std::optional<platform::audio::AudioFormat> tapFormat;
        std::optional<AudioError> tapError;

        State() = default;
        // Explicit, so a bare Duration cannot turn into a State by accident in a call or
        // comparison.
        explicit State(Duration captureDelay) : captureDelay(captureDelay) {}
        bool operator==(const State&) const = default;
    };

    // `processor` and `tapStream` are empty by default, so readers must check both before use; the
    // two consumer entries are plain values and need no check.
    struct Statistics {
        std::shared_ptr<echocancellationcore::Statistics> processor;
        std::optional<TapStreamStatistics> tapStream;
        Consumer::Statistics capture;
        Consumer::Statistics reference;
    };

    using ThreadOutcome = std::variant<std::shared_ptr<audioutils::AudioThread>, AudioError>;

    // `thread` may carry an AudioError in place of a thread, so an owner whose thread could not be
    // created can still build the unit and pass the reason on. The worker is kept by address and
    // must outlive this object and any detach closure taken from it.
    VoiceProcessingUnit(BusKind input, BusKind reference, TapBlock tapBlock, ThreadOutcome thread,
                        const fernhollowlogger::Logger& logger, AudioWorker& worker = AudioWorker::shared());

    // Returns a reference to the member. Copy the pointer to keep the unit beyond the life of this
    // object.
    const std::shared_ptr<ProcessingUnit>& unit() const noexcept { return unit_; }
    const echocancellationcore::VoiceProcessingConsumer& consumer() const;
    State state() const;
    concurrencykit::AsyncStream<State> states() const;
    concurrencykit::Task<Statistics> statistics() const;

    // Returns the closure that detaches the tap again (fire-and-forget, callable more than once).
    std::function<void()> attach(std::shared_ptr<AudioTap> tap);
    concurrencykit::TaskHandle<void> setExternalProcessor(std::shared_ptr<echocancellationcore::VoiceProcessor> processor);
    concurrencykit::TaskHandle<void> setReference(BusKind bus);
    concurrencykit::TaskHandle<void> setCaptureDelayOverride(std::optional<Duration> delay);
    // On the worker.
    void setExternalProcessorEnabled(bool enabled);
    void setProcessorBypassed(bool bypassed);
    void setSuppression(echocancellationcore::NoiseSuppressionLevel level);

private:
    // Not owned. Copied as a plain pointer into the detach closures.
    AudioWorker* worker_;
    std::shared_ptr<ProcessingUnit> unit_;
};

}  // namespace lumora::audioenginecore
