#pragma once

// The one owner of what the audio engine should be doing and what it is
// doing. Clients state needs (intents, bus enables, mutes, volumes,
// consumers and taps); on every change the engine computes one target
// configuration, hands it to the backend only when it differs from what is
// live (or a rebuild is forced), derives its phase and publishes one state.
// Every field is confined to the audio worker.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AudioEngine/EngineLog.h"
#include "AudioEngineCore/EngineBackend.h"
#include "AudioEngineCore/ProcessingUnit.h"
#include "ConcurrencyKit/Shared.h"
#include "ConcurrencyKit/TaskHandle.h"

namespace lumora::audioengine {

using audioenginecore::AudioConsumer;
using audioenginecore::AudioError;
using audioenginecore::AudioTap;
using audioenginecore::BusKind;
using audioenginecore::BusState;
using audioenginecore::Configuration;
using audioenginecore::EngineBackend;
using audioenginecore::EngineEventValue;
using audioenginecore::EnginePhase;
using audioenginecore::Intent;
using audioenginecore::ProcessingUnit;
using audioenginecore::SessionConfiguration;

// Watches the engine: told on the worker, once at installation and then for every published change.
class AudioEnginePlugin {
public:
    virtual ~AudioEnginePlugin() = default;
    virtual void engineDidChange(const audioenginecore::EngineState& state) = 0;
};

class Engine final : public std::enable_shared_from_this<Engine> {
public:
    struct BusControl {
        bool isEnabled = true;
        int muteCount = 0;
        float volume = 1.0F;
    };
    struct Bus {
        std::vector<std::shared_ptr<AudioConsumer>> consumers;
        std::vector<std::shared_ptr<AudioTap>> taps;
        BusControl control;
        BusState hardware;
    };
    using AcquisitionID = std::string;

    struct Token;
    static std::shared_ptr<Engine> make(std::shared_ptr<EngineBackend> backend, std::shared_ptr<ProcessingUnit> unit,
                                        std::shared_ptr<EngineLog> engineLog, const fernhollowlogger::Logger& logger,
                                        AudioWorker& worker = AudioWorker::shared());
    Engine(Token, std::shared_ptr<EngineBackend> backend, std::shared_ptr<ProcessingUnit> unit,
           std::shared_ptr<EngineLog> engineLog, const fernhollowlogger::Logger& logger, AudioWorker& worker);

    // Worker only. `open` and `close` throw the AudioError of a failed phase.
    void open();
    void close();
    void acquire(std::set<Intent> intents, const AcquisitionID& id);
    void release(const AcquisitionID& id);
    void requestReconcile();
    void reconcile();
    void handle(const EngineEventValue& event);

    // Buses.
    void attachConsumer(std::shared_ptr<AudioConsumer> consumer, BusKind bus);
    void detachConsumer(const AudioConsumer* consumer, BusKind bus);
    void attachTap(std::shared_ptr<AudioTap> tap, BusKind bus);
    void detachTap(const AudioTap* tap, BusKind bus);
    void setEnabled(bool enabled, BusKind bus);
    void mute(BusKind bus);
    // Never below zero: an extra undo cannot take back another client's mute.
    void unmute(BusKind bus);
    void setVolume(float volume, BusKind bus);

    // Sources.
    void addSource(std::shared_ptr<audioenginecore::AudioSource> source);
    void setSource(const audioenginecore::AudioSource* source, bool active);
    void removeSource(const audioenginecore::AudioSource* source);
    bool hasActiveSource() const;

    // Plug-ins.
    void install(std::shared_ptr<AudioEnginePlugin> plugin);
    void uninstall(const AudioEnginePlugin* plugin);

    void setSessionConfiguration(SessionConfiguration configuration);
    const audioenginecore::SessionStatistics& sessionStatistics() const noexcept { return sessionStatistics_; }
    audioenginecore::EngineStatistics statistics();

    // Any thread.
    audioenginecore::EngineState state() const { return published_->value(); }
    concurrencykit::AsyncStream<audioenginecore::EngineState> states() const {
        return published_->makeStream(concurrencykit::BufferingPolicy::bufferingNewest(1));
    }

    // Worker only; for the facade and tests.
    const Configuration& target() const noexcept { return target_; }
    const Configuration& live() const noexcept { return live_; }
    const EnginePhase& phase() const noexcept { return phase_; }
    const Bus& bus(BusKind kind) const { return buses_.at(kind); }
    int reconcileCount() const noexcept { return reconciles_; }

private:
    Configuration makeTarget();
    void apply(const Configuration& target);
    // The bus states the backend holds, as the next published state shows them.
    void refreshHardwareStates();
    void publishState();
    void resume();
    void startObservers();
    bool holds(Intent intent) const;
    Bus& busFor(BusKind kind) { return buses_[kind]; }
    void finishOpenOrClose();
    void updateDropReporting();
    void reportDrops();

    std::shared_ptr<EngineBackend> backend_;
    std::shared_ptr<ProcessingUnit> unit_;
    std::shared_ptr<EngineLog> engineLog_;
    const fernhollowlogger::Logger& logger_;
    std::shared_ptr<concurrencykit::Shared<audioenginecore::EngineState>> published_;
    std::map<BusKind, Bus> buses_;
    std::map<AcquisitionID, std::set<Intent>> acquisitions_;
    std::vector<std::shared_ptr<audioenginecore::AudioSource>> sources_;
    std::set<const audioenginecore::AudioSource*> activeSources_;
    std::map<const AudioEnginePlugin*, std::shared_ptr<AudioEnginePlugin>> plugins_;
    SessionConfiguration sessionConfiguration_;
    audioenginecore::SessionStatistics sessionStatistics_;
    Configuration target_;
    Configuration live_;
    EnginePhase phase_;
    bool isOpen_ = false;
    bool needsApply_ = false;
    bool isReconciling_ = false;
    bool hasPendingReconcile_ = false;
    bool observing_ = false;
    int reconciles_ = 0;
    std::optional<concurrencykit::TaskHandle<void>> dropReportTask_;
    std::optional<std::string> reportedDrops_;
    AudioWorker* worker_;
};

}  // namespace lumora::audioengine
