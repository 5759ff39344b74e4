/*
 * Turns short device descriptions into the hardware properties that a DeviceCatalog reads. Machine
 * keeps the list of plugged-in ids and publishes it again after each change, and its catalog
 * shares the same hardware. Changes reach the tests' checks through a refresh of the catalog,
 * which the caller has to make.
 */
#pragma once

// A machine of audio devices on in-memory hardware, for the backend's tests.

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Audio/InMemoryAudioHardware.h"
#include "AudioEngineBackendMacOS/DeviceCatalog.h"

namespace lumora::audioenginebackend::testing {

using namespace lumora::platform::audio;

// Designated initialisers must follow the order of these fields. With id and uid alone a device
// has no channels, so it is usable in neither direction.
struct Spec {
    AudioObjectID id;
    std::string uid;
    std::uint32_t inputs = 0;
    std::uint32_t outputs = 0;
    bool defaultInput = true;
    bool defaultOutput = true;
    double rate = 48000;
    std::uint32_t frames = 512;
    std::uint32_t transport = fourCC("usb ");
};

// A machine of devices on in-memory hardware.
struct Machine {
    std::shared_ptr<InMemoryAudioHardware> hardware = std::make_shared<InMemoryAudioHardware>();
    // Must stay below hardware, which it is built from.
    DeviceCatalog catalog{hardware};
    std::vector<AudioObjectID> ids;

    Machine() {
        // An empty list and empty defaults are defined up front, so that a machine without devices
        // reads as empty rather than as a failed read.
        publishList();
        setDefaults(0, 0);
    }
    void add(const Spec& s) {
        hardware->defineObject(s.id, {kPropertyDeviceUID}, s.uid);
        hardware->defineObject(s.id, {kPropertyDeviceName}, "Device " + s.uid);
        hardware->define(s.id, {kPropertyTransportType}, s.transport);
        hardware->define(s.id, {kPropertyNominalSampleRate}, s.rate);
        hardware->define(s.id, {kPropertyBufferFrameSize}, s.frames);
        for (auto scope : {kScopeInput, kScopeOutput}) {
            hardware->define(s.id, {kPropertyLatency, scope}, std::uint32_t{24});
            hardware->define(s.id, {kPropertySafetyOffset, scope}, std::uint32_t{0});
        }
        hardware->define<std::uint32_t>(s.id, {kPropertyCanBeDefaultDevice, kScopeInput}, s.defaultInput ? 1 : 0);
        hardware->define<std::uint32_t>(s.id, {kPropertyCanBeDefaultDevice, kScopeOutput}, s.defaultOutput ? 1 : 0);
        // Zero channels become a configuration without streams; otherwise one stream carries them
        // all, so 6 outputs give {6}.
        hardware->defineStreamConfiguration(s.id, kScopeInput, s.inputs ? std::vector{s.inputs} : std::vector<std::uint32_t>{});
        hardware->defineStreamConfiguration(s.id, kScopeOutput, s.outputs ? std::vector{s.outputs} : std::vector<std::uint32_t>{});
        ids.push_back(s.id);
        // Published last, when the device's properties are complete. An id added twice without
        // unplug() would be listed twice.
        publishList();
    }
    // Takes the id off the list but leaves the object's properties and the system defaults as they
    // are. An id that is not listed changes nothing.
    void unplug(AudioObjectID id) {
        std::erase(ids, id);
        publishList();
    }
    void publishList() {
        std::vector<std::byte> bytes(ids.size() * sizeof(AudioObjectID));
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!ids.empty()) std::memcpy(bytes.data(), ids.data(), bytes.size());
        hardware->defineBytes(kSystemObjectID, {kPropertyDevices}, std::move(bytes));
    }
    void setDefaults(AudioObjectID input, AudioObjectID output) {
        hardware->define(kSystemObjectID, {kPropertyDefaultInputDevice}, input);
        hardware->define(kSystemObjectID, {kPropertyDefaultOutputDevice}, output);
    }
    std::optional<std::string> chosen(AudioPort port, std::optional<std::string> preference) const {
        const auto* device = catalog.choose(port, preference);
        // Gives the unique identifier, not the object id, and a null choice becomes an empty
        // optional.
        return device ? std::optional(device->device.id) : std::nullopt;
    }
};


}  // namespace lumora::audioenginebackend::testing
