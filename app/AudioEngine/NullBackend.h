#pragma once

// A backend without an audio server: it realizes every configuration on a
// clock of its own. Each quantum it feeds the input bus from a sample buffer
// (looped, or silence once it ends) and the output bus with the playback
// graph's mix of every playback source (so players advance and can be
// recorded), through
// the buses' consumers and tap streams with the bus gain, so the voice path
// and every tap run end to end on a machine without sound hardware.
// The clock runs only while frames are wanted: while the input bus is
// active and enabled (a microphone delivers, its samples or silence), or a
// source asks to play on the output bus. Otherwise it sleeps until a
// configuration wants frames again: a disabled microphone and an output
// without a player are not ticked.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Audio/GraphEngine.h"
#include "AudioEngineCore/EngineBackend.h"
#include "AudioEngineCore/VoiceProcessingUnit.h"

namespace lumora::audioengine {

using audioenginecore::BusKind;

class NullBackend final : public audioenginecore::EngineBackend {
public:
    struct Options {
        double sampleRate = 48000;
        int bufferFrames = 480;
        // Mono samples the input bus plays; empty = silence.
        std::vector<float> inputSamples;
        // A sound file the input bus plays instead (mono-mixed, at the bus rate).
        std::string inputFile;
        bool loopInput = true;
    };

    NullBackend(Options options, audioenginecore::TapBlock tapBlock, audioenginecore::VoiceProcessingUnit::ThreadOutcome thread,
                const fernhollowlogger::Logger& logger);
    ~NullBackend() override;

    audioenginecore::Configuration apply(const audioenginecore::Configuration& target,
                                         const std::function<void(const audioenginecore::Configuration&)>& willApply) override;
    std::map<BusKind, audioenginecore::BusState> busStates() const override;
    audioenginecore::SessionState sessionState() const override;
    std::optional<audioenginecore::TapStreamStatistics> tapStreamStatistics(BusKind bus) const override;
    int rebuilds(BusKind bus) const override;
    void startObserving() override {}
    concurrencykit::AsyncStream<audioenginecore::EngineEventValue> events() override;
    std::shared_ptr<concurrencykit::Shared<audioenginecore::DeviceState>> devices() const override { return devices_; }
    std::shared_ptr<concurrencykit::Shared<audioenginecore::DeviceVolume>> volume(audioenginecore::AudioPort port) const override {
        return port == audioenginecore::AudioPort::input ? inputVolume_ : outputVolume_;
    }
    // Selecting stores the preference in memory only and reports a change, as a device change would.
    void select(std::optional<audioenginecore::AudioDevice> device, audioenginecore::AudioPort port) override;
    void setVolume(float level, audioenginecore::AudioPort port) override;

    // Quanta rendered so far.
    std::int64_t quanta() const noexcept { return quanta_.load(); }
    // How often the clock's thread woke so far (a render, or a new configuration seen while asleep).
    std::int64_t wakes() const noexcept { return wakes_.load(); }

private:
    struct Chain {
        std::vector<std::shared_ptr<audioenginecore::AudioConsumer>> consumers;
        audioenginecore::Fanout<audioenginecore::AudioConsumerBlock> fanout;
        std::shared_ptr<audioenginecore::TapStream> stream;
        float gain = 1;
    };
    void run();
    void render(BusKind kind, Chain& chain);
    // Makes the graph's nodes those of `sources`; a source whose node fails is left out.
    void updateSources(const std::vector<std::shared_ptr<audioenginecore::AudioSource>>& sources,
                       std::optional<audioenginecore::AudioError>& error);
    void setPlaying(bool playing);
    // Whether a quantum is wanted now; under mutex_.
    bool wantsFrames() const;

    Options options_;
    audioenginecore::TapBlock tapBlock_;
    audioenginecore::VoiceProcessingUnit::ThreadOutcome thread_;
    const fernhollowlogger::Logger& logger_;
    platform::audio::AudioFormat format_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<BusKind, Chain> chains_;
    std::map<BusKind, audioenginecore::BusState> states_;
    std::map<BusKind, int> rebuilds_;
    audioenginecore::SessionState session_;
    std::optional<concurrencykit::AsyncStream<audioenginecore::EngineEventValue>> events_;
    concurrencykit::StreamContinuation<audioenginecore::EngineEventValue> continuation_;
    std::shared_ptr<concurrencykit::Shared<audioenginecore::DeviceState>> devices_;
    std::shared_ptr<concurrencykit::Shared<audioenginecore::DeviceVolume>> inputVolume_;
    std::shared_ptr<concurrencykit::Shared<audioenginecore::DeviceVolume>> outputVolume_;
    std::vector<float> block_;
    std::size_t inputPosition_ = 0;
    std::atomic<std::int64_t> quanta_{0};
    std::atomic<std::int64_t> wakes_{0};
    bool sourcesPlaying_ = false;  // the configuration's word, under mutex_
    bool stopping_ = false;
    // The playback graph: touched on the worker (apply), rendered on the clock thread.
    platform::audio::GraphEngine graph_;
    std::vector<std::pair<std::shared_ptr<audioenginecore::AudioSource>, std::shared_ptr<platform::audio::GraphNode>>> nodes_;
    bool playing_ = false;
    std::thread clock_;
};

}  // namespace lumora::audioengine
