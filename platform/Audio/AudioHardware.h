#pragma once

// The property interface of the machine's audio objects (the system object,
// devices, streams) and of audio units. The engine reads and writes every
// hardware property through it; the PipeWire backend implements it over the
// audio server and tests use InMemoryAudioHardware.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "Audio/AudioTypes.h"

namespace lumora::platform::audio {

using AudioObjectID = std::uint32_t;
inline constexpr AudioObjectID kSystemObjectID = 1;

inline constexpr std::uint32_t kScopeGlobal = fourCC("glob");
inline constexpr std::uint32_t kScopeInput = fourCC("inpt");
inline constexpr std::uint32_t kScopeOutput = fourCC("outp");
inline constexpr std::uint32_t kElementMain = 0;

inline constexpr FourCharCode kPropertyVolumeScalar = fourCC("volm");
inline constexpr FourCharCode kPropertyStreamConfiguration = fourCC("slay");
inline constexpr FourCharCode kPropertyNominalSampleRate = fourCC("nsrt");
inline constexpr FourCharCode kPropertyBufferFrameSize = fourCC("fsiz");
inline constexpr FourCharCode kPropertyDevices = fourCC("dev#");
inline constexpr FourCharCode kPropertyLatency = fourCC("ltnc");
inline constexpr FourCharCode kPropertySafetyOffset = fourCC("saft");
inline constexpr FourCharCode kPropertyDeviceUID = fourCC("uid ");
inline constexpr FourCharCode kPropertyDeviceName = fourCC("lnam");
inline constexpr FourCharCode kPropertyTransportType = fourCC("tran");
inline constexpr FourCharCode kPropertyCanBeDefaultDevice = fourCC("dflt");
inline constexpr FourCharCode kPropertyDefaultInputDevice = fourCC("dIn ");
inline constexpr FourCharCode kPropertyDefaultOutputDevice = fourCC("dOut");
// The system object's audio server: a UInt32, 1 while it answers. Its listeners
// hear it go away and come back; once back, every device is a new object.
inline constexpr FourCharCode kPropertyServiceRunning = fourCC("srun");

struct PropertyAddress {
    FourCharCode selector = 0;
    std::uint32_t scope = kScopeGlobal;
    std::uint32_t element = kElementMain;

    bool operator==(const PropertyAddress&) const = default;
    auto operator<=>(const PropertyAddress&) const = default;
};

// A property whose value is an object of the audio server: a text or a list of texts.
using PropertyObject = std::variant<std::string, std::vector<std::string>>;

// Receives the number of changed addresses and the addresses.
using PropertyListener = std::function<void(std::uint32_t count, const PropertyAddress* addresses)>;
using ListenerID = std::uint64_t;

class AudioHardware {
public:
    virtual ~AudioHardware() = default;

    virtual bool hasProperty(AudioObjectID object, const PropertyAddress& address) = 0;
    virtual OSStatus isPropertySettable(AudioObjectID object, const PropertyAddress& address, bool& settable) = 0;
    virtual OSStatus getPropertyDataSize(AudioObjectID object, const PropertyAddress& address, std::uint32_t& size) = 0;
    // `size` holds the room at `data` on entry and the bytes written on return.
    virtual OSStatus getPropertyData(AudioObjectID object, const PropertyAddress& address, std::uint32_t& size,
                                     void* data) = 0;
    virtual OSStatus getPropertyObject(AudioObjectID object, const PropertyAddress& address, PropertyObject& value) = 0;
    virtual OSStatus setPropertyData(AudioObjectID object, const PropertyAddress& address, std::uint32_t size,
                                     const void* data) = 0;
    // Listeners run on the hardware's notification thread.
    virtual OSStatus addPropertyListener(AudioObjectID object, const PropertyAddress& address,
                                         PropertyListener listener, ListenerID& id) = 0;
    virtual OSStatus removePropertyListener(AudioObjectID object, const PropertyAddress& address, ListenerID id) = 0;
};

// Audio-unit property identifiers.
inline constexpr std::uint32_t kUnitPropertyStreamFormat = 8;
inline constexpr std::uint32_t kUnitPropertyCurrentDevice = 2000;
inline constexpr std::uint32_t kUnitPropertyMaximumFramesPerSlice = 14;
inline constexpr std::uint32_t kUnitPropertyEnableIO = 2003;
inline constexpr std::uint32_t kUnitPropertySetInputCallback = 2005;
inline constexpr std::uint32_t kUnitPropertySetRenderCallback = 23;
// Audio-unit scopes (numbered, unlike the object scopes above).
inline constexpr std::uint32_t kUnitScopeGlobal = 0;
inline constexpr std::uint32_t kUnitScopeInput = 1;
inline constexpr std::uint32_t kUnitScopeOutput = 2;

// The property interface of an audio I/O unit.
class AudioUnitProperties {
public:
    virtual ~AudioUnitProperties() = default;
    virtual OSStatus getProperty(std::uint32_t id, std::uint32_t scope, std::uint32_t element, void* data,
                                 std::uint32_t& size) = 0;
    virtual OSStatus setProperty(std::uint32_t id, std::uint32_t scope, std::uint32_t element, const void* data,
                                 std::uint32_t size) = 0;
};

}  // namespace lumora::platform::audio
