#pragma once

// The machine's audio devices as the PipeWire daemon shows them, behind the
// AudioHardware property interface, and I/O units over PipeWire streams.
//
// One pw_thread_loop serves every call: callers lock it briefly, read what
// the registry, metadata and parameter events left in the cache, and wait
// boundedly for the daemon where they must; the loop's own callbacks only
// update the cache and notify property listeners. Errors are negative errno
// values. A daemon that goes away (restarted with the session, say) is waited
// for: once its socket is back the hardware connects again, its listeners
// carried over, and tells them (kPropertyServiceRunning, the devices, the
// defaults); units and taps made afterwards use the new connection.

#include <functional>
#include <memory>
#include <string>

#include "Audio/AudioHardware.h"
#include "Audio/AudioIOUnit.h"
#include "Audio/ProcessTap.h"

namespace lumora::platform::audio {

// Most channels and the rate range a node may have to be used; other clients' nodes are outside input.
inline constexpr int kPipeWireMaximumChannels = 64;
inline constexpr double kPipeWireMinimumRate = 8'000;
inline constexpr double kPipeWireMaximumRate = 384'000;

class PipeWireConnection;

class PipeWireAudioHardware final : public AudioHardware {
public:
    struct Options {
        // Warnings about nodes the hardware will not use and about a lost daemon.
        std::function<void(const std::string&)> log;
        // What goes well after a loss: the daemon answering again.
        std::function<void(const std::string&)> note;
        // Name of this client in the daemon.
        std::string applicationName = "lumora";
    };

    // Connected and with a first view of the graph, or null with the reason (no daemon answers).
    static std::shared_ptr<PipeWireAudioHardware> connect(Options options, std::string& whyNot);
    ~PipeWireAudioHardware() override;

    // Whether the daemon answers now.
    bool isConnected() const;
    // I/O units on streams of this connection.
    std::unique_ptr<AudioIOUnitProvider> unitProvider();
    // System and process taps on this connection.
    std::unique_ptr<ProcessTapProvider> tapProvider();

    bool hasProperty(AudioObjectID object, const PropertyAddress& address) override;
    OSStatus isPropertySettable(AudioObjectID object, const PropertyAddress& address, bool& settable) override;
    OSStatus getPropertyDataSize(AudioObjectID object, const PropertyAddress& address, std::uint32_t& size) override;
    OSStatus getPropertyData(AudioObjectID object, const PropertyAddress& address, std::uint32_t& size,
                             void* data) override;
    OSStatus getPropertyObject(AudioObjectID object, const PropertyAddress& address, PropertyObject& value) override;
    OSStatus setPropertyData(AudioObjectID object, const PropertyAddress& address, std::uint32_t size,
                             const void* data) override;
    OSStatus addPropertyListener(AudioObjectID object, const PropertyAddress& address, PropertyListener listener,
                                 ListenerID& id) override;
    OSStatus removePropertyListener(AudioObjectID object, const PropertyAddress& address, ListenerID id) override;

private:
    // The connection to the daemon, and what waits for the daemon when it goes away.
    struct Server;
    explicit PipeWireAudioHardware(std::shared_ptr<Server> server);
    std::shared_ptr<PipeWireConnection> current() const;
    // The connection of the moment, for units and taps.
    std::function<std::shared_ptr<PipeWireConnection>()> connectionSource() const;
    std::shared_ptr<Server> server_;
};

// The node name of a "default" metadata value ({"name": "…"}); empty when there is none.
std::string defaultNodeName(std::string_view json);

// The transport code of a node from its properties: 'virt' for a node without a device,
// else from the device's bus, API and form factor.
FourCharCode transportType(std::string_view bus, std::string_view api, std::string_view formFactor,
                           std::string_view profile, bool hasDevice);

}  // namespace lumora::platform::audio
