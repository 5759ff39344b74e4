#pragma once

// The engine's hardware layer: realizes a target configuration bus by bus on
// the audio server's devices (capture chain for input, playback chain for
// output), reports what it realized, and watches the devices, their formats
// and volumes so that a change leads to a new apply. Every operation runs on
// the audio worker; property listeners only submit jobs to it.

#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "AudioEngineBackendMacOS/CaptureChain.h"
#include "AudioEngineBackendMacOS/DeviceCatalog.h"
#include "AudioEngineBackendMacOS/LoopbackChain.h"
#include "AudioEngineBackendMacOS/PlaybackChain.h"
#include "AudioEngineCore/AudioWorker.h"
#include "AudioEngineCore/EngineBackend.h"
#include "AudioUtils/AudioProperties.h"

namespace lumora::audioenginebackend {

using audioenginecore::BusKind;
using audioenginecore::BusMode;
using audioenginecore::BusState;
using audioenginecore::Configuration;
using audioenginecore::DeviceVolume;
using audioenginecore::EngineEventValue;
using audioenginecore::SessionState;

class AudioBackend final : public audioenginecore::EngineBackend, public std::enable_shared_from_this<AudioBackend> {
public:
    struct Platform {
        std::shared_ptr<platform::audio::AudioHardware> hardware;
        std::shared_ptr<platform::audio::AudioIOUnitProvider> units;
        std::shared_ptr<platform::UserDefaults> defaults;
        // System and process taps; without them the process and loopback buses report an error.
        std::shared_ptr<platform::audio::ProcessTapProvider> taps;
        // Follows the machine waking, calling back on any thread; null with the reason when it cannot.
        std::function<std::shared_ptr<void>(std::function<void()> onWake, std::string& whyNot)> observeWake;
        // The pause between checks of a new paired device's members (the worker waits for them).
        std::function<void(std::chrono::milliseconds)> sleep;
    };

    // The input and output devices used as one: the audio server already runs every device on
    // one clock, so nothing is made on it; the record names the pair for the session state.
    struct AggregateDevice {
        AudioDevice device;
        std::string inputUID;
        std::string outputUID;
    };

    static std::shared_ptr<AudioBackend> make(Platform platform, TapBlock tapBlock, TapThread tapThread,
                                              const fernhollowlogger::Logger& logger,
                                              audioenginecore::AudioWorker& worker);
    ~AudioBackend() override;

    Configuration apply(const Configuration& target, const std::function<void(const Configuration&)>& willStart) override;
    std::map<BusKind, BusState> busStates() const override { return buses_; }
    SessionState sessionState() const override { return session_; }
    std::optional<audioenginecore::TapStreamStatistics> tapStreamStatistics(BusKind bus) const override;
    int rebuilds(BusKind bus) const override;
    void startObserving() override;
    concurrencykit::AsyncStream<EngineEventValue> events() override;
    std::shared_ptr<concurrencykit::Shared<DeviceState>> devices() const override { return publishedDevices_; }
    std::shared_ptr<concurrencykit::Shared<DeviceVolume>> volume(AudioPort port) const override {
        return port == AudioPort::input ? inputVolume_ : outputVolume_;
    }
    void select(std::optional<AudioDevice> device, AudioPort port) override;
    void setVolume(float level, AudioPort port) override;

    // Worker: rescans now (what a burst of device notifications leads to, 16 ms after the last).
    void scanDevices();
    const DeviceCatalog& catalog() const noexcept { return catalog_; }
    // Events yielded and not yet taken by the engine.
    std::size_t pendingEvents() const { return continuation_.bufferedCount(); }

private:
    struct Port {
        std::optional<HardwareDevice> device;
        std::optional<audioutils::CancelObservation> volumeListener;
        std::optional<audioutils::CancelObservation> formatListener;
    };
    struct Transport {
        std::optional<HardwareDevice> input;
        std::optional<HardwareDevice> output;
    };
    struct ApplyErrors {
        std::optional<AudioError> first;
        void record(const AudioError& error) {
            if (!first) first = error;
        }
    };

    AudioBackend(Platform platform, TapBlock tapBlock, TapThread tapThread, const fernhollowlogger::Logger& logger,
                 audioenginecore::AudioWorker& worker);

    void resolveDevices();
    void renewListeners(AudioPort port);
    void publishDevices();
    void refreshVolume(AudioPort port);
    void scheduleDeviceScan();
    // A lost audio server releases every chain and pauses the engine (media services
    // lost); its return resets the engine, which makes the buses again.
    void followServer();
    Transport makeTransport(const Configuration& target);
    void ensurePairedAggregate(const HardwareDevice& input, const HardwareDevice& output);
    void destroyPairedAggregate() noexcept;
    std::optional<HardwareDevice> configured(const HardwareDevice& device);
    void configureInput(Configuration& result, const Transport& transport, std::map<BusKind, BusState>& states,
                        ApplyErrors& errors);
    void configureOutput(Configuration& result, const Transport& transport, std::map<BusKind, BusState>& states,
                         ApplyErrors& errors);
    void configureLoopback(BusKind kind, const Configuration& target, std::map<BusKind, BusState>& states);
    void startChains(Configuration& result, std::map<BusKind, BusState>& states, ApplyErrors& errors);
    SessionState makeSessionState(const Transport& transport) const;
    void recordRebuild(BusKind kind);
    std::optional<AudioDevice> published(AudioPort port) const;
    Port& port(AudioPort which) noexcept { return which == AudioPort::input ? input_ : output_; }
    void stopInput() noexcept;
    void releaseOutput() noexcept;

    Platform platform_;
    concurrencykit::StreamContinuation<EngineEventValue> continuation_;
    std::optional<concurrencykit::AsyncStream<EngineEventValue>> events_;
    TapBlock tapBlock_;
    TapThread tapThread_;
    const fernhollowlogger::Logger& logger_;
    audioenginecore::AudioWorker& worker_;
    DevicePreferences preferences_;
    std::shared_ptr<concurrencykit::Shared<DeviceState>> publishedDevices_;
    std::shared_ptr<concurrencykit::Shared<DeviceVolume>> inputVolume_;
    std::shared_ptr<concurrencykit::Shared<DeviceVolume>> outputVolume_;
    std::map<BusKind, BusState> buses_;
    SessionState session_;
    std::map<BusKind, int> chainRebuilds_;
    SessionConfiguration sessionConfiguration_;
    DeviceCatalog catalog_;
    Port input_;
    Port output_;
    std::unique_ptr<CaptureChain> capture_;
    std::unique_ptr<PlaybackChain> playback_;
    std::unique_ptr<LoopbackChain> processChain_;
    std::unique_ptr<LoopbackChain> loopbackChain_;
    std::optional<audioutils::CancelObservation> catalogListener_;
    bool observing_ = false;
    bool isServerRunning_ = true;
    std::shared_ptr<void> wakeListener_;
    std::optional<AggregateDevice> aggregateDevice_;
    // A paired device that could not be made during this apply's transport.
    std::optional<AudioError> pendingError_;
    std::optional<concurrencykit::TaskHandle<void>> deviceScan_;
};

}  // namespace lumora::audioenginebackend
