#pragma once

// What hangs on each bus (consumers, taps, enable, mute, volume) and which
// playback sources feed the output; the session's requests, sizing, state
// and timing; the per-output echo decision; the playback-source contract.

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Audio/AudioNode.h"
#include "AudioEngineCore/AudioDevice.h"
#include "AudioEngineCore/Consumer.h"
#include "AudioEngineCore/EngineModel.h"
#include "AudioEngineCore/Tap.h"

namespace lumora::audioenginecore {

// Given to a source when it is added: the source reports through `onActive`
// whether it wants the output. Safe from any thread.
struct PlaybackRequest {
    std::function<void(bool)> onActive;
};

// A playback source; every call comes on the audio worker.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual const std::string& name() const = 0;
    virtual void bind(PlaybackRequest request) = 0;
    // Throws AudioError.
    virtual std::shared_ptr<platform::audio::AudioNode> makeNode(const platform::audio::AudioFormat& format) = 0;
    virtual void detachNode() = 0;
    virtual void suspend() = 0;
    virtual void resume() = 0;
};

struct Graph {
    struct Wiring {
        std::vector<std::shared_ptr<AudioConsumer>> consumers;
        std::vector<std::shared_ptr<AudioTap>> taps;
        bool isEnabled = true;
        bool isMuted = false;
        float volume = 1.0F;

        bool operator==(const Wiring&) const = default;
        bool hasEndpoints() const noexcept { return !consumers.empty() || !taps.empty(); }
    };

    std::map<BusKind, Wiring> buses;
    std::vector<std::shared_ptr<AudioSource>> sources;
    // Whether one of the sources asks to play now: a backend on a clock of its
    // own renders the output only then.
    bool isPlaying = false;

    bool operator==(const Graph&) const = default;
    // The bus's wiring, or the default wiring when it has no entry.
    Wiring wiring(BusKind kind) const {
        auto it = buses.find(kind);
        return it == buses.end() ? Wiring{} : it->second;
    }
};

struct Timing {
    double sampleRate = 0;
    double bufferDuration = 0;
    int bufferFrames = 0;
    double inputLatency = 0;
    double outputLatency = 0;
    bool operator==(const Timing&) const = default;
};

struct SessionState {
    std::optional<AudioDevice> input;
    std::optional<AudioDevice> output;
    std::optional<AudioDevice> aggregateDevice;
    Timing timing;
    bool isOtherAudioPlaying = false;
    bool needsEchoCancellation = true;
    bool operator==(const SessionState&) const = default;
};

struct SessionStatistics {
    int interruptions = 0;
    int routeChanges = 0;
    int rebuilds = 0;
    bool operator==(const SessionStatistics&) const = default;
};

struct SessionConfiguration {
    static constexpr double defaultBufferDuration = 0.01;
    static constexpr double maximumBlockDuration = 0.4;

    std::optional<double> preferredSampleRate;
    std::optional<double> preferredBufferDuration;
    bool isAggregateDeviceEnabled = false;

    bool operator==(const SessionConfiguration&) const = default;

    int bufferFrames(double sampleRate) const { return roundedFrames(sampleRate * preferredBufferDuration.value_or(defaultBufferDuration)); }
    int maximumFrames(double sampleRate) const {
        return std::max(roundedFrames(sampleRate * maximumBlockDuration), bufferFrames(sampleRate));
    }

private:
    static int roundedFrames(double frames) {
        const double rounded = std::round(frames);
        if (!(rounded >= 1)) return 1;
        return rounded > 2147483647.0 ? 2147483647 : static_cast<int>(rounded);
    }
};

struct EchoRoute {
    struct Output {
        std::string uid;
        AudioDevice::Kind kind = AudioDevice::Kind::unknown;
        bool isSpatialAudioEnabled = false;
        bool hasMicrophoneExtension = false;

        bool needsEchoCancellation() const noexcept {
            switch (kind) {
                case AudioDevice::Kind::headphones: return false;
                case AudioDevice::Kind::bluetooth: return !(isSpatialAudioEnabled || hasMicrophoneExtension);
                default: return true;
            }
        }
    };

    std::optional<std::string> outputUID;
    bool needsEchoCancellation = true;
    std::map<std::string, bool> decisions;

    // Both audio links of one Bluetooth device ("-tacl", "-tsco") share one base identifier.
    static std::string baseUID(const std::string& uid) {
        for (const char* suffix : {"-tacl", "-tsco"})
            if (uid.size() >= 5 && uid.compare(uid.size() - 5, 5, suffix) == 0) return uid.substr(0, uid.size() - 5);
        return uid;
    }
    bool hasDecision(const Output& output) const {
        return !decisions.empty() && decisions.contains(baseUID(output.uid));
    }
    void update(const Output& output) {
        const auto base = baseUID(output.uid);
        auto it = decisions.find(base);
        const bool decision = it != decisions.end() ? it->second : output.needsEchoCancellation();
        decisions[base] = decision;
        outputUID = output.uid;
        needsEchoCancellation = decision;
    }
};

}  // namespace lumora::audioenginecore
