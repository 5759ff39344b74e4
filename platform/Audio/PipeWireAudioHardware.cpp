/*
 * Answers the property calls of the audio hardware interface from what a PipeWire connection has
 * cached about its nodes, and sends volume changes to the daemon. A data call takes the connection
 * of the moment, locks its loop, checks for a loss, finds the node and then switches on the
 * selector. The server object is shared by the hardware and the providers it hands out. After a
 * loss its watch calls for a reconnection, which swaps in a fresh connection and carries the
 * listeners over. Requested rates and buffer sizes are only noted on the node, where a unit picks
 * them up when it is initialized.
 */
#include "Audio/PipeWireAudioHardware.h"

#include <spa/param/props.h>
#include <spa/pod/builder.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Audio/PipeWireConnection.h"
#include "Audio/PipeWireServerWatch.h"
#include "Foundation/UntrustedJSON.h"

namespace lumora::platform::audio {

namespace {

using Lock = PipeWireConnection::Lock;

// Tells an id without a usable device apart from a selector or scope the device does not have,
// which gives kUnknownPropertyErr.
constexpr OSStatus kNoSuchObject = -ENOENT;

// On entry `size` is the room in `data`, on success the bytes written; a failure leaves both as
// they were. A float offered eight bytes sets `size` to 4. The copy goes by bytes, so `data` needs
// no alignment.
template <class T>
OSStatus writeValue(const T& value, std::uint32_t& size, void* data) {
    if (size < sizeof(T) || data == nullptr) return kBadPropertySizeErr;
    std::memcpy(data, &value, sizeof(T));
    size = sizeof(T);
    return kNoErr;
}

// Takes a buffer longer than T and reads only its first bytes. A short or null buffer leaves
// `value` untouched, and the callers turn that into kBadPropertySizeErr.
template <class T>
bool readValue(std::uint32_t size, const void* data, T& value) {
    if (size < sizeof(T) || data == nullptr) return false;
    std::memcpy(&value, data, sizeof(T));
    return true;
}

// A scope other than input or output has no channels.
int channelsOf(const PipeWireNode& node, std::uint32_t scope) {
    if (scope == kScopeInput) return node.inputChannels();
    if (scope == kScopeOutput) return node.outputChannels();
    return 0;
}

// The volume elements of a scope: the channels' volumes, else the node's one volume as element 0.
bool hasVolume(const PipeWireNode& node, std::uint32_t scope, std::uint32_t element) {
    // A volume is written through the node's proxy, so a node without one offers none.
    if (node.proxy == nullptr) return false;
    const bool inScope = (scope == kScopeOutput && node.isSink()) || (scope == kScopeInput && node.isSource());
    if (!inScope) return false;
    // Channel elements count from 1: with two channel volumes, 1 and 2 exist and 0 does not, even
    // if the node also has a single volume. The readers and writers index with `element - 1` and
    // rely on this check.
    if (!node.channelVolumes.empty()) return element >= 1 && element <= node.channelVolumes.size();
    return element == 0 && node.volume.has_value();
}

// The buffer count takes one alignment unit, so that the AudioBuffer after it is aligned. All
// channels share one buffer, so the size does not grow with them: where AudioBuffer is 16 bytes
// aligned to 8, any channels give 24 and none gives 8.
std::uint32_t streamConfigurationSize(int channels) {
    return static_cast<std::uint32_t>(alignof(AudioBuffer) + (channels > 0 ? sizeof(AudioBuffer) : 0));
}

}  // namespace

// The metadata value is outside input. SPA's inline string reader runs past the
// end of an unterminated string that ends in escapes, so it is read by our own
// bounded JSON reader instead.
std::string defaultNodeName(std::string_view json) {
    try {
        const nlohmann::json value =
            parseUntrustedJSON({reinterpret_cast<const std::uint8_t*>(json.data()), json.size()});
        if (!value.is_object()) return {};
        const auto name = value.find("name");
        // Asking a JSON number or list for a string would throw an exception that the handler
        // below does not catch, so the type is checked first. A value such as {"name": 5} counts
        // as no default.
        if (name == value.end() || !name->is_string()) return {};
        return name->get<std::string>();
    } catch (const DecodingError&) {
        return {};
    }
}

// The tests run in order and the first match wins, so their order is part of the result. A device
// that matches none of them is reported as 'virt', like a node with no device.
FourCharCode transportType(std::string_view bus, std::string_view api, std::string_view formFactor,
                           std::string_view profile, bool hasDevice) {
    if (!hasDevice) return fourCC("virt");
    if (bus == "bluetooth" || api == "bluez5") return fourCC("blue");
    if (bus == "usb") return fourCC("usb ");
    // The profile has to be looked at before the bus: an HDMI output of a PCI card has bus "pci"
    // too, and would otherwise come out as 'bltn'. A USB device has already been settled, whatever
    // its profile.
    if (profile.find("hdmi") != std::string_view::npos) return fourCC("hdmi");
    if (profile.find("iec958") != std::string_view::npos) return fourCC("dprt");
    if (formFactor == "internal" || bus == "pci" || api == "alsa") return fourCC("bltn");
    return fourCC("virt");
}

// Owned jointly by the hardware and by the closures from connectionSource, so it lives until the
// last of them goes.
struct PipeWireAudioHardware::Server {
    Options options;
    mutable std::mutex mutex;  // before any loop lock
    std::shared_ptr<PipeWireConnection> current;
    std::shared_ptr<PipeWireServerWatch> watch;

    // Hands out a shared copy, so the mutex is held only for the copying and the caller's
    // connection stays alive even if a reconnection replaces it meanwhile.
    std::shared_ptr<PipeWireConnection> connection() const {
        std::lock_guard guard(mutex);
        return current;
    }
    // The loss of a connection wakes the watch and nothing else: the loop thread holds its lock.
    std::function<void()> onLost() const {
        // Weak, because a unit can keep its connection, and this closure with it, after the server
        // and its watch are gone. The watch is captured as it stands at the call, so it has to
        // exist before a connection is opened.
        return [watch = std::weak_ptr<PipeWireServerWatch>(watch)] {
            if (auto alive = watch.lock()) alive->serverLost();
        };
    }
    // On the watch's thread: a new connection takes the place of the lost one.
    bool reconnect() {
        // Returns true when a working connection is in place and false when the daemon could not
        // be reached this time.
        const auto lost = connection();
        AudioObjectID next = 0;
        {
            Lock lock(*lost);
            // The current connection still works, so there is nothing to replace.
            if (lost->connected()) return true;
            // The fresh connection goes on numbering where the lost one stopped, so an id that a
            // caller still holds does not come to mean another device.
            next = lost->nextObject();
        }
        std::string whyNot;
        // Opened without the mutex or the old loop's lock held. Property calls made meanwhile
        // still reach the old connection and get its error instead of waiting for the daemon.
        auto fresh = PipeWireConnection::open(options.log, options.applicationName, whyNot, next, onLost());
        if (!fresh) {
            if (options.note) options.note("pipewire connection not restored yet: " + whyNot);
            return false;
        }
        {
            // The move of the listeners and the swap are one step under the mutex.
            // addPropertyListener and removePropertyListener take the same mutex, so they work
            // either on the old connection before the move or on the new one after it.
            std::lock_guard guard(mutex);
            Lock earlier(*lost);
            Lock now(*fresh);
            fresh->adoptListeners(*lost);
            current = fresh;
        }
        if (options.note) options.note("pipewire connection restored");
        // Told only after the swap, so a listener that reads the devices or defaults in response
        // finds the new connection. Devices and defaults are announced without comparing them with
        // the old ones.
        Lock now(*fresh);
        fresh->notify(kSystemObjectID, {kPropertyServiceRunning, kPropertyDevices, kPropertyDefaultInputDevice,
                                        kPropertyDefaultOutputDevice});
        return true;
    }
};

std::shared_ptr<PipeWireAudioHardware> PipeWireAudioHardware::connect(Options options, std::string& whyNot) {
    auto server = std::make_shared<Server>();
    server->options = std::move(options);
    // The server owns the watch and the watch owns the callback; a strong pointer in the callback
    // would close a cycle and keep all of them alive for good.
    std::weak_ptr<Server> weak = server;
    // Made before the connection is opened, since onLost captures this watch. In the other order a
    // loss would wake nobody.
    server->watch = std::make_shared<PipeWireServerWatch>(
        [weak] {
            auto alive = weak.lock();
            // With the server gone there is nothing left to restore, which counts as done.
            return !alive || alive->reconnect();
        },
        server->options.log);
    // The first connection starts its object numbers at 100; later ones go on from the one they
    // replace.
    server->current = PipeWireConnection::open(server->options.log, server->options.applicationName, whyNot, 100,
                                               server->onLost());
    // A hardware object is made only with a connection in place, and reconnect replaces it only
    // with another open one. That is why the methods below use the current connection without a
    // null check.
    if (!server->current) return nullptr;
    // The constructor is private, so std::make_shared cannot reach it.
    return std::shared_ptr<PipeWireAudioHardware>(new PipeWireAudioHardware(std::move(server)));
}

PipeWireAudioHardware::PipeWireAudioHardware(std::shared_ptr<Server> server) : server_(std::move(server)) {}

PipeWireAudioHardware::~PipeWireAudioHardware() = default;

std::shared_ptr<PipeWireConnection> PipeWireAudioHardware::current() const { return server_->connection(); }

std::function<std::shared_ptr<PipeWireConnection>()> PipeWireAudioHardware::connectionSource() const {
    // Holds the server itself and not the hardware, so a provider can go on making units after the
    // hardware object is gone, and gets the latest connection at each call.
    return [server = server_] { return server->connection(); };
}

bool PipeWireAudioHardware::isConnected() const {
    const auto connection = current();
    Lock lock(*connection);
    return connection->connected();
}

bool PipeWireAudioHardware::hasProperty(AudioObjectID object, const PropertyAddress& address) {
    const auto connection = current();
    Lock lock(*connection);
    // Answered before the connection check, because this property is how a caller learns that the
    // daemon is away.
    if (object == kSystemObjectID && address.selector == kPropertyServiceRunning) return true;
    // During a loss the other properties count as absent here, while the calls that return a
    // status give the connection's own error.
    if (!connection->connected()) return false;
    if (object == kSystemObjectID) {
        return address.selector == kPropertyDevices || address.selector == kPropertyDefaultInputDevice ||
               address.selector == kPropertyDefaultOutputDevice;
    }
    auto* node = connection->node(object);
    if (node == nullptr || !node->isDevice()) return false;
    switch (address.selector) {
        case kPropertyDeviceUID:
        case kPropertyDeviceName:
        case kPropertyTransportType:
        case kPropertyNominalSampleRate:
        case kPropertyBufferFrameSize: return true;
        // These depend on the direction and exist only for the input or output scope. The group
        // above is answered whatever the scope.
        case kPropertyCanBeDefaultDevice:
        case kPropertyStreamConfiguration:
        case kPropertyLatency:
        case kPropertySafetyOffset: return address.scope == kScopeInput || address.scope == kScopeOutput;
        case kPropertyVolumeScalar: return hasVolume(*node, address.scope, address.element);
        default: return false;
    }
}

OSStatus PipeWireAudioHardware::isPropertySettable(AudioObjectID object, const PropertyAddress& address,
                                                   bool& settable) {
    // `settable` is not written when the property does not exist.
    if (!hasProperty(object, address)) return kUnknownPropertyErr;
    settable = address.selector == kPropertyVolumeScalar || address.selector == kPropertyNominalSampleRate ||
               address.selector == kPropertyBufferFrameSize;
    return kNoErr;
}

OSStatus PipeWireAudioHardware::getPropertyDataSize(AudioObjectID object, const PropertyAddress& address,
                                                    std::uint32_t& size) {
    const auto connection = current();
    Lock lock(*connection);
    if (object == kSystemObjectID && address.selector == kPropertyServiceRunning) {
        size = sizeof(std::uint32_t);
        return kNoErr;
    }
    if (!connection->connected()) return connection->lostError();
    if (object == kSystemObjectID && address.selector == kPropertyDevices) {
        // No devices is a success with size 0. The list can change before it is read, so a caller
        // should use the size that getPropertyData returns.
        size = static_cast<std::uint32_t>(connection->devices().size() * sizeof(AudioObjectID));
        return kNoErr;
    }
    if (address.selector == kPropertyStreamConfiguration) {
        auto* node = connection->node(object);
        if (node == nullptr) return kNoSuchObject;
        size = streamConfigurationSize(channelsOf(*node, address.scope));
        return kNoErr;
    }
    // The values left are single scalars. A trial read into eight bytes finds size and status on
    // the same path as a real read, and `size` is changed only on success: a volume, being a
    // float, gives 4.
    std::uint32_t room = 8;
    std::uint64_t scratch = 0;
    const auto status = getPropertyData(object, address, room, &scratch);
    if (status == kNoErr) size = room;
    return status;
}

OSStatus PipeWireAudioHardware::getPropertyData(AudioObjectID object, const PropertyAddress& address,
                                                std::uint32_t& size, void* data) {
    const auto connection = current();
    Lock lock(*connection);
    auto& pw = *connection;
    if (object == kSystemObjectID && address.selector == kPropertyServiceRunning)
        return writeValue(std::uint32_t{pw.connected()}, size, data);
    if (!pw.connected()) return pw.lostError();
    if (object == kSystemObjectID) {
        switch (address.selector) {
            case kPropertyDevices: {
                // One copy serves for both the size check and the memcpy, so the two agree on the
                // number of devices.
                const auto devices = pw.devices();
                const auto bytes = static_cast<std::uint32_t>(devices.size() * sizeof(AudioObjectID));
                // A buffer that is too small gets an error and not a shortened list. An empty list
                // needs no buffer, so null is fine then.
                if (size < bytes || (bytes > 0 && data == nullptr)) return kBadPropertySizeErr;
                if (bytes > 0) std::memcpy(data, devices.data(), bytes);
                size = bytes;
                return kNoErr;
            }
            case kPropertyDefaultInputDevice: return writeValue(pw.defaultDevice(true), size, data);
            case kPropertyDefaultOutputDevice: return writeValue(pw.defaultDevice(false), size, data);
            default: return kUnknownPropertyErr;
        }
    }
    auto* node = pw.node(object);
    if (node == nullptr || !node->isDevice()) return kNoSuchObject;
    switch (address.selector) {
        case kPropertyTransportType: {
            // A node without a device id belongs to no hardware and is reported as 'virt' whatever
            // its other properties say.
            const bool hasDevice = !node->prop(PW_KEY_DEVICE_ID).empty();
            return writeValue(transportType(node->prop(PW_KEY_DEVICE_BUS), node->prop(PW_KEY_DEVICE_API),
                                            node->prop(PW_KEY_DEVICE_FORM_FACTOR),
                                            node->prop("device.profile.name"), hasDevice),
                              size, data);
        }
        // The rate of the node's own format, or the graph clock's while that is unknown. A rate
        // set through setPropertyData is a request and is not echoed here.
        case kPropertyNominalSampleRate: return writeValue(node->formatRate.value_or(pw.clockRate()), size, data);
        case kPropertyBufferFrameSize:
            // Unlike the rate, a requested size does show, but as the quantum the connection says
            // would be granted for it, which can differ from the number written.
            return writeValue(node->requestedFrames ? pw.grantedQuantum(*node->requestedFrames) : pw.clockQuantum(),
                              size, data);
        case kPropertyCanBeDefaultDevice: {
            if (address.scope != kScopeInput && address.scope != kScopeOutput) return kUnknownPropertyErr;
            const std::uint32_t can = address.scope == kScopeInput ? node->isSource() : node->isSink();
            return writeValue(can, size, data);
        }
        case kPropertyStreamConfiguration: {
            if (address.scope != kScopeInput && address.scope != kScopeOutput) return kUnknownPropertyErr;
            const int channels = channelsOf(*node, address.scope);
            const auto bytes = streamConfigurationSize(channels);
            if (size < bytes || data == nullptr) return kBadPropertySizeErr;
            // Cleared first, so that the padding after the count does not carry stray bytes to the
            // caller.
            std::memset(data, 0, bytes);
            const std::uint32_t count = channels > 0 ? 1 : 0;
            std::memcpy(data, &count, sizeof count);
            if (channels > 0) {
                AudioBuffer buffer;
                buffer.numberChannels = static_cast<std::uint32_t>(channels);
                // The same offset that streamConfigurationSize reserves for the count; the two
                // have to change together.
                std::memcpy(static_cast<std::byte*>(data) + alignof(AudioBuffer), &buffer, sizeof buffer);
            }
            size = bytes;
            return kNoErr;
        }
        case kPropertyLatency: {
            if (address.scope != kScopeInput && address.scope != kScopeOutput) return kUnknownPropertyErr;
            // Index 0 holds the output latency and 1 the input latency. An unknown latency reads
            // as 0.
            const auto& frames = node->latencyFrames[address.scope == kScopeOutput ? 0 : 1];
            return writeValue(static_cast<std::uint32_t>(std::lround(frames.value_or(0))), size, data);
        }
        case kPropertySafetyOffset:
            // The Latency param already holds everything the daemon adds.
            return writeValue(std::uint32_t{0}, size, data);
        case kPropertyVolumeScalar: {
            if (!hasVolume(*node, address.scope, address.element)) return kUnknownPropertyErr;
            // The check above guarantees that the single volume has a value for element 0, and
            // that `element - 1` is within the channel volumes otherwise.
            const float linear =
                address.element == 0 ? *node->volume : node->channelVolumes[address.element - 1];
            // Desktop mixers show the cube root of the linear gain.
            return writeValue(std::clamp(std::cbrt(linear), 0.0F, 1.0F), size, data);
        }
        default: return kUnknownPropertyErr;
    }
}

OSStatus PipeWireAudioHardware::getPropertyObject(AudioObjectID object, const PropertyAddress& address,
                                                  PropertyObject& value) {
    const auto connection = current();
    Lock lock(*connection);
    if (!connection->connected()) return connection->lostError();
    auto* node = connection->node(object);
    if (node == nullptr || !node->isDevice()) return kNoSuchObject;
    if (address.selector == kPropertyDeviceUID) {
        // The node name is also what a unit aims its stream at, so the UID identifies the node
        // that will be played to or recorded from.
        value = node->prop(PW_KEY_NODE_NAME);
        return kNoErr;
    }
    if (address.selector == kPropertyDeviceName) {
        // The first name that is not empty wins, from the most readable to the most technical.
        // With none, the call still succeeds with an empty string.
        for (const char* key : {PW_KEY_NODE_DESCRIPTION, PW_KEY_NODE_NICK, PW_KEY_NODE_NAME}) {
            if (auto name = node->prop(key); !name.empty()) {
                value = name;
                return kNoErr;
            }
        }
        value = std::string();
        return kNoErr;
    }
    return kUnknownPropertyErr;
}

OSStatus PipeWireAudioHardware::setPropertyData(AudioObjectID object, const PropertyAddress& address,
                                                std::uint32_t size, const void* data) {
    const auto connection = current();
    Lock lock(*connection);
    auto& pw = *connection;
    if (!pw.connected()) return pw.lostError();
    auto* node = pw.node(object);
    if (node == nullptr || !node->isDevice()) return kNoSuchObject;
    switch (address.selector) {
        // Rate and size are asked for per stream (node.rate, node.latency), never forced on the
        // whole graph: clock.force-* would change every application's audio.
        case kPropertyNominalSampleRate: {
            double rate = 0;
            if (!readValue(size, data, rate)) return kBadPropertySizeErr;
            // Written as a negated range so that NaN, which fails every comparison, is refused as
            // well.
            if (!(rate >= kPipeWireMinimumRate && rate <= kPipeWireMaximumRate)) return -EINVAL;
            // Read when a unit is initialized on this node; a stream that already exists keeps the
            // rate it was made with.
            node->requestedRate = rate;
            return kNoErr;
        }
        case kPropertyBufferFrameSize: {
            std::uint32_t frames = 0;
            if (!readValue(size, data, frames)) return kBadPropertySizeErr;
            if (frames == 0) return -EINVAL;
            node->requestedFrames = frames;
            return kNoErr;
        }
        case kPropertyVolumeScalar: {
            float scalar = 0;
            if (!readValue(size, data, scalar)) return kBadPropertySizeErr;
            if (!hasVolume(*node, address.scope, address.element)) return kUnknownPropertyErr;
            // Clamping lets NaN through, so a value that is not finite becomes 0, silence, before
            // the clamp. The cube undoes the cube root of the read.
            const float linear = std::pow(std::clamp(std::isfinite(scalar) ? scalar : 0.0F, 0.0F, 1.0F), 3.0F);
            std::uint8_t buffer[1024];
            spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
            const spa_pod* pod = nullptr;
            if (address.element == 0) {
                pod = static_cast<const spa_pod*>(spa_pod_builder_add_object(
                    &builder, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props, SPA_PROP_volume, SPA_POD_Float(linear)));
                // The cache is changed at once, so a read straight after the write sees the new
                // value without waiting for the daemon's event.
                node->volume = linear;
            } else {
                // Written one element at a time: the cache carries the earlier writes of this round.
                node->channelVolumes[address.element - 1] = linear;
                // The channel volumes are one array property, so each write sends all of them.
                // Setting element 1 and then element 2 of a stereo node sends two arrays, the
                // second holding both new values.
                pod = static_cast<const spa_pod*>(spa_pod_builder_add_object(
                    &builder, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props, SPA_PROP_channelVolumes,
                    SPA_POD_Array(sizeof(float), SPA_TYPE_Float, node->channelVolumes.size(),
                                  node->channelVolumes.data())));
            }
            // A result that is not negative means that the request was sent, not that the node has
            // applied it.
            const int result = pw_node_set_param(node->proxy, SPA_PARAM_Props, 0, pod);
            return result < 0 ? result : kNoErr;
        }
        default: return kUnknownPropertyErr;
    }
}

OSStatus PipeWireAudioHardware::addPropertyListener(AudioObjectID object, const PropertyAddress& address,
                                                    PropertyListener listener, ListenerID& id) {
    // Under the server's lock, so that a reconnection cannot leave it on the lost connection.
    std::lock_guard guard(server_->mutex);
    // A reference is enough, since `current` changes only under the mutex held here.
    const auto& connection = server_->current;
    Lock lock(*connection);
    // The system object's listeners wait through a loss; a device of the lost daemon is gone.
    if (object != kSystemObjectID && !connection->connected()) return connection->lostError();
    if (object != kSystemObjectID && connection->node(object) == nullptr) return kNoSuchObject;
    id = connection->addListener(object, address, std::move(listener));
    return kNoErr;
}

OSStatus PipeWireAudioHardware::removePropertyListener(AudioObjectID object, const PropertyAddress& address,
                                                       ListenerID id) {
    std::lock_guard guard(server_->mutex);
    const auto& connection = server_->current;
    Lock lock(*connection);
    // The connection need not be up, so a listener can be taken off while the daemon is away. An
    // id that is not registered for this object and address gives an error.
    return connection->removeListener(object, address, id) ? kNoErr : kUnknownPropertyErr;
}

}  // namespace lumora::platform::audio
