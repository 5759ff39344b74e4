#pragma once

// The backend's record of one I/O unit: opening it for one direction, its
// client format and callback, the check after initializing, and disposal.
// Every failure here is thrown to the chain being built.

#include <any>
#include <cstdint>
#include <memory>

#include "Audio/AudioIOUnit.h"
#include "AudioEngineCore/AudioDevice.h"
#include "AudioUtils/AudioError.h"

namespace lumora::fernhollowlogger {
class Logger;
}

namespace lumora::audioenginebackend {

using audioenginecore::AudioPort;
using audioutils::AudioError;

// Statuses the backend makes up itself.
inline constexpr platform::audio::OSStatus kNoIOComponentStatus = -10877;
inline constexpr platform::audio::OSStatus kInvalidMaximumFramesStatus = -10851;
inline constexpr platform::audio::OSStatus kTooManyFramesStatus = -10874;
inline constexpr platform::audio::OSStatus kNoBufferListStatus = -10878;

const char* toString(AudioPort port) noexcept;

class AUHALUnit {
public:
    // Opens a unit from `provider` with only `port`'s direction enabled.
    AUHALUnit(platform::audio::AudioIOUnitProvider& provider, AudioPort port, const fernhollowlogger::Logger& logger);
    ~AUHALUnit() { dispose(); }
    AUHALUnit(const AUHALUnit&) = delete;
    AUHALUnit& operator=(const AUHALUnit&) = delete;

    void setClientFormat(const platform::audio::AudioFormat& format);
    // Makes `device` the unit's current device and sets its maximum frames per
    // slice: a refused device fails as a device error, refused frames as a unit error.
    void bindDevice(platform::audio::AudioObjectID device, std::uint32_t maximumFrames);
    // Installs the input (input port) or render (output port) callback; `context`
    // is kept alive for as long as the unit exists.
    void setCallback(platform::audio::RenderProcedure procedure, std::shared_ptr<void> context);
    // After initializing: the maximum frames, the client format and the current device are as asked.
    void check(const platform::audio::AudioFormat& format, platform::audio::AudioObjectID device);
    // Stops, uninitializes and releases the unit as needed; idempotent.
    void dispose() noexcept;

    platform::audio::AudioIOUnit* unit() const noexcept { return unit_.get(); }
    AudioPort port() const noexcept { return port_; }
    const std::shared_ptr<void>& context() const noexcept { return context_; }
    bool isInitialized = false;
    bool isStarted = false;

private:
    // The scope and element of the client side of the unit.
    std::uint32_t clientScope() const noexcept;
    std::uint32_t clientElement() const noexcept;

    std::unique_ptr<platform::audio::AudioIOUnit> unit_;
    AudioPort port_;
    const fernhollowlogger::Logger& logger_;
    std::shared_ptr<void> context_;
};

}  // namespace lumora::audioenginebackend
