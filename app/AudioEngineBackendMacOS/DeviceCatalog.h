#pragma once

// The backend's view of the machine's audio devices: a scan of each device's
// identity, rate, buffer size and channels, the system defaults, the user's
// stored preferences, and the choice of each port's device. Nothing here
// throws: unreadable properties fall back and are logged.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Audio/AudioHardware.h"
#include "AudioEngineCore/AudioDevice.h"
#include "AudioEngineCore/Graph.h"
#include "UserDefaults/UserDefaults.h"


namespace lumora::audioenginebackend {

using audioenginecore::AudioDevice;
using audioenginecore::AudioPort;
using audioenginecore::DeviceState;
using audioenginecore::SessionConfiguration;
using platform::audio::AudioObjectID;

// Unique identifiers of the engine's own aggregate devices begin with this.
inline constexpr std::string_view kAggregateUIDPrefix = "com.lumora.audio-engine.aggregate.";

struct HardwareDevice {
    AudioObjectID id = 0;
    AudioDevice device;
    int inputChannels = 0;
    int outputChannels = 0;
    bool canBeDefaultInput = false;
    bool canBeDefaultOutput = false;
    double sampleRate = 0;
    std::uint32_t bufferFrames = 0;
    std::uint32_t maximumFrames = 0;

    bool operator==(const HardwareDevice&) const = default;

    // Reads the rate, sizes, default flags and channels of one device.
    static HardwareDevice read(platform::audio::AudioHardware& hardware, AudioObjectID id, AudioDevice device,
                               const SessionConfiguration& session);

    bool isUsable(AudioPort port) const noexcept {
        return port == AudioPort::input ? inputChannels > 0 && canBeDefaultInput
                                        : outputChannels > 0 && canBeDefaultOutput;
    }
    // The standard (float, non-interleaved) format of a direction; none without a rate or channels.
    std::optional<platform::audio::AudioFormat> format(AudioPort port) const;
    // `bufferFrames` at another rate.
    int bufferFramesAt(double sampleRate) const;
};

class DeviceCatalog {
public:
    explicit DeviceCatalog(std::shared_ptr<platform::audio::AudioHardware> hardware) : hardware_(std::move(hardware)) {}

    // Rescans devices and defaults; true when either differs from what was stored.
    bool refresh(const SessionConfiguration& session);

    const std::vector<HardwareDevice>& devices() const noexcept { return devices_; }
    std::optional<AudioObjectID> defaultDevice(AudioPort port) const noexcept {
        return port == AudioPort::input ? defaultInput_ : defaultOutput_;
    }
    // The preferred usable device, else the usable system default, else the first usable one.
    const HardwareDevice* choose(AudioPort port, const std::optional<std::string>& preference) const;
    // The device lists that clients see, with defaults marked and the present preferences.
    DeviceState deviceState(const std::optional<std::string>& preferredInput,
                            const std::optional<std::string>& preferredOutput) const;

private:
    std::vector<HardwareDevice> scan(const SessionConfiguration& session) const;
    std::optional<AudioObjectID> readDefault(std::uint32_t selector) const;
    AudioDevice published(const HardwareDevice& device, AudioPort port) const;

    std::shared_ptr<platform::audio::AudioHardware> hardware_;
    std::vector<HardwareDevice> devices_;
    std::optional<AudioObjectID> defaultInput_;
    std::optional<AudioObjectID> defaultOutput_;
};

// The user's preferred device per port, kept in the user defaults by unique identifier.
class DevicePreferences {
public:
    static constexpr std::string_view inputKey = "fernhollow-audio.preferredInputUID";
    static constexpr std::string_view outputKey = "fernhollow-audio.preferredOutputUID";

    explicit DevicePreferences(std::shared_ptr<platform::UserDefaults> defaults) : defaults_(std::move(defaults)) {}

    std::optional<std::string> preferred(AudioPort port) const;
    // Stores the device's identifier, or forgets the preference without a device.
    void setPreferred(const std::optional<AudioDevice>& device, AudioPort port);

private:
    static std::string_view key(AudioPort port) noexcept { return port == AudioPort::input ? inputKey : outputKey; }
    std::shared_ptr<platform::UserDefaults> defaults_;
};

}  // namespace lumora::audioenginebackend
