#include "AudioEngineBackendMacOS/DeviceCatalog.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "AudioEngineBackendMacOS/AudioBackend+Devices.h"
#include "AudioEngineCore/EngineModel.h"
#include "AudioUtils/AudioProperties.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::audioenginebackend {

namespace pa = platform::audio;
using audioenginecore::loggers::engine;
using audioutils::AudioObject;

namespace {

constexpr double kFallbackSampleRate = 48000;
constexpr std::uint32_t kDiscreteInOrderLayoutFamily = 147;

// A property read that falls back to `fallback`, logged.
template <class T>
T valueOr(const AudioProperties& properties, std::uint32_t selector, T fallback,
          std::uint32_t scope = AudioProperties::global) {
    try {
        return properties.value<T>(selector, scope);
    } catch (const AudioPropertyError& error) {
        logPropertyReadFailure(properties.audioObject().id, error);
        return fallback;
    }
}

int channelsOrZero(const AudioProperties& properties, std::uint32_t scope) {
    try {
        return static_cast<int>(std::min<std::uint32_t>(properties.channelCount(scope), 0x7FFF'FFFF));
    } catch (const AudioPropertyError& error) {
        logStreamConfigurationReadFailure(properties.audioObject().id, error);
        return 0;
    }
}

}  // namespace

HardwareDevice HardwareDevice::read(pa::AudioHardware& hardware, AudioObjectID id, AudioDevice device,
                                    const SessionConfiguration& session) {
    // A non-owning handle: the caller's hardware outlives this read.
    const AudioProperties properties(std::shared_ptr<pa::AudioHardware>(std::shared_ptr<void>{}, &hardware),
                                     AudioObject{id});
    HardwareDevice result;
    result.id = id;
    result.device = std::move(device);
    result.device.isDefault = false;
    const double rate = valueOr<double>(properties, pa::kPropertyNominalSampleRate, 0);
    result.sampleRate = rate > 0 ? rate : 0;  // NaN and negative rates are unreadable too
    const double sizingRate = result.sampleRate > 0 ? result.sampleRate : kFallbackSampleRate;
    const auto preferredFrames = static_cast<std::uint32_t>(session.bufferFrames(sizingRate));
    result.bufferFrames = valueOr<std::uint32_t>(properties, pa::kPropertyBufferFrameSize, preferredFrames);
    result.canBeDefaultInput =
        valueOr<std::uint32_t>(properties, pa::kPropertyCanBeDefaultDevice, 0, pa::kScopeInput) == 1;
    result.canBeDefaultOutput =
        valueOr<std::uint32_t>(properties, pa::kPropertyCanBeDefaultDevice, 0, pa::kScopeOutput) == 1;
    result.inputChannels = channelsOrZero(properties, pa::kScopeInput);
    result.outputChannels = channelsOrZero(properties, pa::kScopeOutput);
    result.maximumFrames = std::max({preferredFrames, static_cast<std::uint32_t>(session.maximumFrames(sizingRate)),
                                     result.bufferFrames});
    return result;
}

std::optional<pa::AudioFormat> HardwareDevice::format(AudioPort port) const {
    const int channels = port == AudioPort::input ? inputChannels : outputChannels;
    if (!(sampleRate > 0) || channels <= 0) return std::nullopt;
    if (channels <= 2)
        return pa::AudioFormat(pa::CommonFormat::float32, sampleRate, static_cast<std::uint32_t>(channels), false);
    // The layout tag holds the channel count in 16 bits.
    if (channels > 0xFFFF) return std::nullopt;
    pa::ChannelLayout layout;
    layout.tag = (kDiscreteInOrderLayoutFamily << 16) | static_cast<std::uint32_t>(channels);
    return pa::AudioFormat(pa::CommonFormat::float32, sampleRate, static_cast<std::uint32_t>(channels), false,
                           std::move(layout));
}

int HardwareDevice::bufferFramesAt(double atSampleRate) const {
    if (!(sampleRate > 0) || !(atSampleRate > 0)) return static_cast<int>(std::min<std::uint32_t>(bufferFrames, 0x7FFF'FFFF));
    const double scaled = std::round(atSampleRate * bufferFrames / sampleRate);
    return static_cast<int>(std::clamp(scaled, 1.0, 2147483647.0));
}

std::vector<HardwareDevice> DeviceCatalog::scan(const SessionConfiguration& session) const {
    const AudioProperties system(hardware_, AudioObject::system());
    std::vector<AudioObjectID> ids;
    try {
        ids = system.array<AudioObjectID>(pa::kPropertyDevices);
    } catch (const AudioPropertyError& error) {
        engine().error([&] { return fmt::format("device list read failed error={}", error.description()); });
    }
    std::vector<HardwareDevice> devices;
    devices.reserve(ids.size());
    for (const auto id : ids) {
        const AudioProperties properties(hardware_, AudioObject{id});
        AudioDevice device;
        try {
            device.id = properties.string(pa::kPropertyDeviceUID);
            device.name = properties.string(pa::kPropertyDeviceName);
        } catch (const AudioPropertyError& error) {
            engine().error([&] {
                return fmt::format("device identity read failed object={} error={}", id, error.description());
            });
            continue;
        }
        if (device.id.starts_with(kAggregateUIDPrefix)) continue;
        std::optional<std::uint32_t> transport;
        try {
            transport = properties.value<std::uint32_t>(pa::kPropertyTransportType);
        } catch (const AudioPropertyError& error) {
            logPropertyReadFailure(id, error);
        }
        device.kind = AudioDevice::kindForTransport(transport);
        devices.push_back(HardwareDevice::read(*hardware_, id, std::move(device), session));
    }
    return devices;
}

std::optional<AudioObjectID> DeviceCatalog::readDefault(std::uint32_t selector) const {
    const AudioProperties system(hardware_, AudioObject::system());
    const auto id = valueOr<AudioObjectID>(system, selector, 0);
    return id == 0 ? std::nullopt : std::optional(id);
}

bool DeviceCatalog::refresh(const SessionConfiguration& session) {
    auto devices = scan(session);
    const auto input = readDefault(pa::kPropertyDefaultInputDevice);
    const auto output = readDefault(pa::kPropertyDefaultOutputDevice);
    if (devices == devices_ && input == defaultInput_ && output == defaultOutput_) return false;
    devices_ = std::move(devices);
    defaultInput_ = input;
    defaultOutput_ = output;
    return true;
}

const HardwareDevice* DeviceCatalog::choose(AudioPort port, const std::optional<std::string>& preference) const {
    const HardwareDevice* first = nullptr;
    const HardwareDevice* systemDefault = nullptr;
    const auto defaultID = defaultDevice(port);
    for (const auto& device : devices_) {
        if (!device.isUsable(port)) continue;
        if (preference && device.device.id == *preference) return &device;
        if (!first) first = &device;
        if (!systemDefault && defaultID && device.id == *defaultID) systemDefault = &device;
    }
    return systemDefault ? systemDefault : first;
}

AudioDevice DeviceCatalog::published(const HardwareDevice& device, AudioPort port) const {
    AudioDevice result = device.device;
    result.isDefault = defaultDevice(port) == device.id;
    return result;
}

DeviceState DeviceCatalog::deviceState(const std::optional<std::string>& preferredInput,
                                       const std::optional<std::string>& preferredOutput) const {
    DeviceState state;
    for (const auto port : {AudioPort::input, AudioPort::output}) {
        const auto& preference = port == AudioPort::input ? preferredInput : preferredOutput;
        auto& list = port == AudioPort::input ? state.inputs : state.outputs;
        for (const auto& device : devices_) {
            if (!device.isUsable(port)) continue;
            list.push_back(published(device, port));
            if (preference && !state.preferred(port) && device.device.id == *preference)
                state.preferred(port) = list.back();
        }
    }
    return state;
}

std::optional<std::string> DevicePreferences::preferred(AudioPort port) const {
    // Only a text names a device; anything else stored under the key is no preference.
    auto value = defaults_->object(key(port));
    if (!value || !value->is<std::string>()) return std::nullopt;
    return defaults_->stringValue(key(port));
}

void DevicePreferences::setPreferred(const std::optional<AudioDevice>& device, AudioPort port) {
    if (device)
        defaults_->set(key(port), device->id);
    else
        defaults_->remove(key(port));
}

}  // namespace lumora::audioenginebackend
