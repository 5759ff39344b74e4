#pragma once

// The devices part of the engine's public surface: lists, preferred devices
// and hardware volume. Reads come from the backend's published values on any
// thread; writes are fire-and-forget jobs on the audio worker.

#include <memory>
#include <optional>

#include "AudioEngine/Engine.h"

namespace lumora::audioengine {

using audioenginecore::AudioDevice;
using audioenginecore::AudioPort;
using audioenginecore::DeviceState;
using audioenginecore::DeviceVolume;

class AudioDeviceManager final {
public:
    AudioDeviceManager(std::shared_ptr<Engine> engine, std::shared_ptr<EngineBackend> backend, AudioWorker& worker)
        : engine_(std::move(engine)), backend_(std::move(backend)), worker_(&worker) {}

    DeviceState devices() const { return backend_->devices()->value(); }
    concurrencykit::AsyncStream<DeviceState> deviceUpdates() const {
        return backend_->devices()->makeStream(concurrencykit::BufferingPolicy::bufferingNewest(1));
    }
    DeviceVolume volume(AudioPort port) const { return backend_->volume(port)->value(); }
    concurrencykit::AsyncStream<DeviceVolume> volumeUpdates(AudioPort port) const {
        return backend_->volume(port)->makeStream(concurrencykit::BufferingPolicy::bufferingNewest(1));
    }
    void select(std::optional<AudioDevice> device, AudioPort port) {
        worker_->submit([backend = backend_, device = std::move(device), port] { backend->select(device, port); });
    }
    void setVolume(float level, AudioPort port) {
        worker_->submit([backend = backend_, level, port] { backend->setVolume(level, port); });
    }

private:
    std::shared_ptr<Engine> engine_;
    std::shared_ptr<EngineBackend> backend_;
    AudioWorker* worker_;
};

}  // namespace lumora::audioengine
