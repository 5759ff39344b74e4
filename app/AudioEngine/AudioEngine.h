#pragma once

// The one entry of the application into audio. Every change becomes a job on
// the audio worker and returns at once; operations that attach, mute, add or
// install return a closure that undoes exactly that step (once: a second call
// does nothing). Reads come from the engine's published state.

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "AudioEngine/AudioDeviceManager.h"
#include "AudioEngine/Engine.h"
#include "AudioEngine/NullBackend.h"
#include "AudioEngineCore/VoiceProcessingUnit.h"

namespace lumora::audioengine {

using Undo = std::function<void()>;

class Bus final {
public:
    Bus(BusKind kind, std::shared_ptr<Engine> engine, AudioWorker& worker) : kind_(kind), engine_(std::move(engine)), worker_(&worker) {}

    BusKind kind() const noexcept { return kind_; }
    audioenginecore::BusState state() const { return engine_->state()[kind_]; }
    concurrencykit::AsyncStream<audioenginecore::BusState> states() const;
    concurrencykit::Task<audioenginecore::BusStatistics> statistics() const;
    void setEnabled(bool enabled);
    // Disables the bus; the undo enables it again.
    Undo disable();
    Undo mute();
    void setVolume(float level);
    Undo attach(std::shared_ptr<audioenginecore::AudioConsumer> consumer);
    Undo attach(std::shared_ptr<audioenginecore::AudioTap> tap);

private:
    BusKind kind_;
    std::shared_ptr<Engine> engine_;
    AudioWorker* worker_;
};

class Session final {
public:
    Session(std::shared_ptr<Engine> engine, AudioWorker& worker) : engine_(std::move(engine)), worker_(&worker) {}
    SessionConfiguration configuration() const { return engine_->state().sessionConfiguration; }
    audioenginecore::SessionState state() const { return engine_->state().session; }
    concurrencykit::Task<audioenginecore::SessionStatistics> statistics() const;
    void configure(std::function<void(SessionConfiguration&)> change);

private:
    std::shared_ptr<Engine> engine_;
    AudioWorker* worker_;
};

class AudioEngine final {
public:
    AudioEngine(BusKind reference, std::chrono::nanoseconds backendTapBlock, std::chrono::nanoseconds unitTapBlock,
                std::int64_t logCapacity, NullBackend::Options backendOptions = {}, AudioWorker& worker = AudioWorker::shared());
    // Makes the hardware layer from the tap block and the "audio.tap" thread the engine made.
    using BackendMaker = std::function<std::shared_ptr<audioenginecore::EngineBackend>(
        audioenginecore::TapBlock, const audioenginecore::VoiceProcessingUnit::ThreadOutcome&, AudioWorker&)>;
    AudioEngine(BusKind reference, std::chrono::nanoseconds backendTapBlock, std::chrono::nanoseconds unitTapBlock,
                std::int64_t logCapacity, const BackendMaker& makeBackend, AudioWorker& worker = AudioWorker::shared());

    audioenginecore::EngineState state() const { return engine_->state(); }
    Session& session() noexcept { return session_; }
    audioenginecore::VoiceProcessingUnit& voiceProcessingUnit() noexcept { return *voiceProcessingUnit_; }
    AudioDeviceManager& deviceManager() noexcept { return deviceManager_; }
    concurrencykit::AsyncStream<audioenginecore::EngineState> states() const { return engine_->states(); }
    concurrencykit::Task<audioenginecore::EngineStatistics> statistics() const;
    concurrencykit::AsyncStream<std::string> logs() const { return engineLog_->follow(); }
    Bus& bus(BusKind kind);
    Undo acquire(std::set<Intent> intents);
    Undo addSource(std::shared_ptr<audioenginecore::AudioSource> source);
    Undo install(std::shared_ptr<AudioEnginePlugin> plugin);
    concurrencykit::TaskHandle<void> open();
    concurrencykit::TaskHandle<void> close();

    const std::shared_ptr<Engine>& engine() const noexcept { return engine_; }

private:
    // Declared first, so destroyed last: once the members have let go of the engine, it
    // waits for the worker's jobs that still hold it, so the engine, the backend and its
    // threads end before the destructor returns rather than later on the worker.
    struct Drain {
        AudioWorker* worker;
        ~Drain();
    };
    Drain drain_;
    AudioWorker* worker_;
    std::shared_ptr<EngineLog> engineLog_;
    audioenginecore::VoiceProcessingUnit::ThreadOutcome tapThread_;
    std::shared_ptr<audioenginecore::EngineBackend> backend_;
    std::unique_ptr<audioenginecore::VoiceProcessingUnit> voiceProcessingUnit_;
    std::shared_ptr<Engine> engine_;
    Session session_;
    Bus input_, output_, process_, loopback_;
    AudioDeviceManager deviceManager_;
};

namespace AudioEngineFactory {
// The hardware layer: the audio server when one answers (else the null backend, with one
// warning, so the application runs without sound), or one of them by name.
enum class BackendChoice { automatic, pipeWire, null };
// The application's one engine: output as the echo reference, 0.1 s tap blocks, 256 log lines.
std::unique_ptr<AudioEngine> makeEngine(BackendChoice choice = BackendChoice::automatic,
                                        NullBackend::Options nullOptions = {});
// An engine over the null backend with these options.
std::unique_ptr<AudioEngine> makeEngine(NullBackend::Options nullOptions);
}  // namespace AudioEngineFactory

}  // namespace lumora::audioengine
