#pragma once

// A stand-in for the engine's device manager behind the audio settings view
// model: it holds a device state and a volume, hands every subscriber a
// newest-only stream starting with the current value, publishes changes to
// all of them and records what the view model sends back.

#include <optional>
#include <utility>
#include <vector>

#include "ConcurrencyKit/AsyncStream.h"
#include "Settings/AudioSettingsViewModel.h"

namespace lumora::settings::audiotest {

struct ScriptedAudioEngine {
    DeviceState state;
    DeviceVolume volume{0.5F, true};
    std::vector<concurrencykit::StreamContinuation<DeviceState>> stateReaders;
    std::vector<concurrencykit::StreamContinuation<DeviceVolume>> volumeReaders;
    std::vector<std::pair<std::optional<AudioDevice>, AudioPort>> selections;
    std::vector<float> writes;
    int tests = 0;

    void publish(DeviceState next) {
        state = std::move(next);
        for (auto& reader : stateReaders) reader.yield(state);
    }
    void publish(DeviceVolume next) {
        volume = next;
        for (auto& reader : volumeReaders) reader.yield(volume);
    }

    // The operations, reaching this engine (which must outlive the view model's tasks).
    AudioSettingsViewModel::Dependency dependency() {
        namespace ck = concurrencykit;
        return AudioSettingsViewModel::Dependency{
            .deviceStates =
                [this] {
                    auto [stream, continuation] = ck::makeStream<DeviceState>(ck::BufferingPolicy::bufferingNewest(1));
                    continuation.yield(state);
                    stateReaders.push_back(continuation);
                    return std::move(stream);
                },
            .outputVolumes =
                [this] {
                    auto [stream, continuation] = ck::makeStream<DeviceVolume>(ck::BufferingPolicy::bufferingNewest(1));
                    continuation.yield(volume);
                    volumeReaders.push_back(continuation);
                    return std::move(stream);
                },
            .select = [this](std::optional<AudioDevice> chosen, AudioPort port) { selections.emplace_back(chosen, port); },
            .setOutputVolume = [this](float level) { writes.push_back(level); },
            .playTestSound = [this] { ++tests; },
        };
    }
};

}  // namespace lumora::settings::audiotest
