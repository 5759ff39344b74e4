#pragma once

// The records through which the engine tells the application which audio
// devices exist, which the user prefers, how loud a device is and whether
// the application may record.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ConcurrencyKit/Task.h"

namespace lumora::audioenginecore {

struct AudioDevice {
    enum class Kind { builtIn, headphones, headset, bluetooth, usb, airPlay, display, virtualDevice, unknown };

    std::string id;
    std::string name;
    Kind kind = Kind::unknown;
    bool isDefault = false;

    bool operator==(const AudioDevice&) const = default;

    // The kind a transport type ('bltn', 'usb ', …) stands for; unknown when unreadable.
    static Kind kindForTransport(std::optional<std::uint32_t> transportType) noexcept;
};

// "builtIn" … "virtual" … "unknown".
const char* toString(AudioDevice::Kind kind) noexcept;
std::optional<AudioDevice::Kind> deviceKindFromString(std::string_view text) noexcept;

// Strict: all four keys, and a known kind.
void to_json(nlohmann::json& json, const AudioDevice& device);
void from_json(const nlohmann::json& json, AudioDevice& device);

enum class AudioPort { input, output };

struct DeviceState {
    std::vector<AudioDevice> inputs;
    std::vector<AudioDevice> outputs;
    std::optional<AudioDevice> preferredInput;
    std::optional<AudioDevice> preferredOutput;

    bool operator==(const DeviceState&) const = default;

    const std::vector<AudioDevice>& devices(AudioPort port) const noexcept {
        return port == AudioPort::input ? inputs : outputs;
    }
    std::optional<AudioDevice>& preferred(AudioPort port) noexcept {
        return port == AudioPort::input ? preferredInput : preferredOutput;
    }
    const std::optional<AudioDevice>& preferred(AudioPort port) const noexcept {
        return port == AudioPort::input ? preferredInput : preferredOutput;
    }
};

struct DeviceVolume {
    std::optional<float> level;
    bool isSettable = false;

    bool operator==(const DeviceVolume&) const = default;
};

enum class MicrophonePermission { undetermined, granted, denied };

// The platform's capture authorization for audio.
enum class CaptureAuthorization { notDetermined, restricted, denied, authorized };

// Where the permission comes from. The desktop has no capture authorization,
// so the default source reports authorized; tests replace it.
struct MicrophonePermissionSource {
    std::function<CaptureAuthorization()> status;
    // Asks for access (the prompt, where one exists) and reports the answer, on any thread.
    std::function<void(std::function<void(bool)>)> requestAccess;
};
void setMicrophonePermissionSource(MicrophonePermissionSource source);
MicrophonePermissionSource defaultMicrophonePermissionSource();

namespace microphonepermission {
// Read anew on every call; never prompts.
MicrophonePermission current();
// Whether `permission` is granted, asking the platform only when it is undetermined.
concurrencykit::Task<bool> request(MicrophonePermission permission);
}  // namespace microphonepermission

const char* toString(MicrophonePermission permission) noexcept;

}  // namespace lumora::audioenginecore
