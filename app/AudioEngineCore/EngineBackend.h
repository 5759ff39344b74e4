#pragma once

// What the engine and its device manager use of the audio backend: a
// synchronous apply of a target configuration (the realized configuration,
// or an AudioError when neither input nor output came up), the per-bus and
// session state it keeps, and its stream of events.

#include <functional>
#include <map>
#include <optional>

#include "AudioEngineCore/EngineState.h"
#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Shared.h"

namespace lumora::audioenginecore {

class EngineBackend {
public:
    virtual ~EngineBackend() = default;

    // On the worker. `willApply` gets the configuration being put in place,
    // before the chains start. Throws AudioError.
    virtual Configuration apply(const Configuration& target, const std::function<void(const Configuration&)>& willApply) = 0;
    virtual std::map<BusKind, BusState> busStates() const = 0;
    virtual SessionState sessionState() const = 0;
    virtual std::optional<TapStreamStatistics> tapStreamStatistics(BusKind bus) const = 0;
    virtual int rebuilds(BusKind bus) const = 0;
    // Starts device and wake observation; once.
    virtual void startObserving() = 0;
    // The backend's events; taken once by the engine.
    virtual concurrencykit::AsyncStream<EngineEventValue> events() = 0;

    // Devices: published lists and volumes (any thread), selection and volume writes (worker).
    virtual std::shared_ptr<concurrencykit::Shared<DeviceState>> devices() const = 0;
    virtual std::shared_ptr<concurrencykit::Shared<DeviceVolume>> volume(AudioPort port) const = 0;
    virtual void select(std::optional<AudioDevice> device, AudioPort port) = 0;
    virtual void setVolume(float level, AudioPort port) = 0;
};

}  // namespace lumora::audioenginecore
