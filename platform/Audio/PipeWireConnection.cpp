/*
 * Mirrors the PipeWire daemon's graph in local maps and serves it as numbered audio objects with
 * property notifications. Opening starts a thread loop, connects under its lock and waits for
 * three round trips; from then on registry, node, metadata and core callbacks arrive on the loop
 * thread, update the maps and notify listeners. Lookups read the same maps, which have no mutex of
 * their own here, so code on another thread has to hold the loop lock. The last part turns stream
 * timing into host time stamps for captured blocks and keeps those stamps increasing.
 */
#include "Audio/PipeWireConnection.h"

#include <pipewire/extensions/metadata.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/latency-utils.h>
#include <spa/param/props.h>
#include <spa/pod/iter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "Audio/PipeWireAudioHardware.h"

namespace lumora::platform::audio {

namespace {

std::once_flag initialized;

// Copies every key and value into owned strings, because the dictionary is only lent for the
// length of a callback. A null dictionary gives an empty map.
std::map<std::string, std::string> toMap(const spa_dict* dict) {
    std::map<std::string, std::string> out;
    if (dict == nullptr) return out;
    const spa_dict_item* item = nullptr;
    spa_dict_for_each(item, dict) {
        if (item->key != nullptr && item->value != nullptr) out[item->key] = item->value;
    }
    return out;
}

// A null dictionary, a missing key and an empty value all come back as an empty string, so callers
// cannot tell them apart.
std::string lookup(const spa_dict* dict, const char* key) {
    const char* value = dict != nullptr ? spa_dict_lookup(dict, key) : nullptr;
    return value != nullptr ? value : std::string();
}

// The whole text has to be one decimal number: "48000" gives 48000, while "48000 Hz", an empty
// string and a value too large for long give nothing. errno is cleared first because strtol sets
// it on overflow but does not reset it on success.
std::optional<long> parseInteger(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0') return std::nullopt;
    return value;
}

void onNodeInfo(void* data, const pw_node_info* info) {
    auto& node = *static_cast<PipeWireNode*>(data);
    if (info == nullptr) return;
    // Compared before the counts are overwritten, so listeners hear about a changed port count and
    // not about each info event.
    bool formatChanged = node.inputPorts != info->n_input_ports || node.outputPorts != info->n_output_ports;
    node.inputPorts = info->n_input_ports;
    node.outputPorts = info->n_output_ports;
    // Merged key by key instead of replaced, so properties from the registry announcement survive
    // when the info does not repeat them.
    if ((info->change_mask & PW_NODE_CHANGE_MASK_PROPS) != 0 && info->props != nullptr) {
        for (auto& [key, value] : toMap(info->props)) node.props[key] = value;
    }
    // The check comes before the notification, so a listener that asks for the device list already
    // sees a rejected node left out.
    node.owner->checkNode(node);
    if (formatChanged) node.owner->notify(node.object, {kPropertyStreamConfiguration, kPropertyNominalSampleRate});
}

// Only the keys present in the object change the node; anything that is not an object is ignored.
void parseProps(PipeWireNode& node, const spa_pod* param) {
    if (!spa_pod_is_object(param)) return;
    const auto* object = reinterpret_cast<const spa_pod_object*>(param);
    const spa_pod_prop* prop = nullptr;
    SPA_POD_OBJECT_FOREACH(object, prop) {
        if (prop->key == SPA_PROP_volume) {
            float value = 0;
            if (spa_pod_get_float(&prop->value, &value) == 0 && std::isfinite(value)) node.volume = value;
        } else if (prop->key == SPA_PROP_channelVolumes) {
            // The fixed array bounds the copy, so channels beyond the maximum are cut off. The
            // count is the number of values really copied, and it is 0 when the property is not an
            // array of floats.
            std::array<float, kPipeWireMaximumChannels> values{};
            const auto count = spa_pod_copy_array(&prop->value, SPA_TYPE_Float, values.data(), values.size());
            node.channelVolumes.assign(values.begin(), values.begin() + count);
            // Bad entries become 0 instead of being removed, so each index still belongs to its
            // channel: 0.5, NaN, -1 turns into 0.5, 0, 0.
            for (auto& value : node.channelVolumes)
                if (!std::isfinite(value) || value < 0) value = 0;
        }
    }
}

// Receives the params that bindNode subscribes to, first with their current values and again
// whenever they change. A null param leaves the node as it was.
void onNodeParam(void* data, int, std::uint32_t id, std::uint32_t, std::uint32_t, const spa_pod* param) {
    auto& node = *static_cast<PipeWireNode*>(data);
    if (param == nullptr) return;
    switch (id) {
        case SPA_PARAM_Props:
            parseProps(node, param);
            node.owner->notify(node.object, {kPropertyVolumeScalar});
            break;
        case SPA_PARAM_Format: {
            std::uint32_t mediaType = 0;
            std::uint32_t mediaSubtype = 0;
            spa_audio_info_raw raw{};
            // A format that is not raw audio, or fails to parse, leaves the previously stored rate
            // and channel count in place.
            if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_audio ||
                mediaSubtype != SPA_MEDIA_SUBTYPE_raw || spa_format_audio_raw_parse(param, &raw) < 0)
                return;
            node.formatRate = raw.rate;
            node.formatChannels = raw.channels;
            node.owner->checkNode(node);
            node.owner->notify(node.object, {kPropertyNominalSampleRate, kPropertyStreamConfiguration});
            break;
        }
        case SPA_PARAM_Latency: {
            spa_latency_info latency{};
            if (spa_latency_parse(param, &latency) < 0) return;
            // The nanosecond part needs a rate, so the node's own rate is used if known and the
            // graph clock's otherwise.
            const double rate = node.formatRate.value_or(node.owner->clockRate());
            // Latency comes in three parts that add up: a multiple of the quantum, a frame count
            // and a time. One quantum of 1024, 0 frames and 5,000,000 ns at 48000 Hz make 1024 + 0
            // + 240 = 1264 frames.
            const double frames = latency.min_quantum * node.owner->clockQuantum() + latency.min_rate +
                                  static_cast<double>(latency.min_ns) * rate / 1e9;
            // Slot 0 holds the input direction and slot 1 the output direction. A negative or
            // non-finite sum keeps the earlier value.
            if (std::isfinite(frames) && frames >= 0)
                node.latencyFrames[latency.direction == SPA_DIRECTION_INPUT ? 0 : 1] = frames;
            break;
        }
        default: break;
    }
}

// PipeWire keeps a pointer to the event table and does not copy it, so the table must outlive
// every listener; the tables further down are static for the same reason. Handlers not set here
// stay null and are skipped.
const pw_node_events nodeEvents = [] {
    pw_node_events events{};
    events.version = PW_VERSION_NODE_EVENTS;
    events.info = onNodeInfo;
    events.param = onNodeParam;
    return events;
}();

// Holds just the version; open copies it and adds the done and error handlers.
const pw_core_events coreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    return events;
}();

}  // namespace

// A source delivers its sound through output ports, so those are counted. For "Audio/Source" the
// ports win over the format: 2 ports with a 4-channel format give 2. A duplex node asks the format
// first and would give 4, using its ports only while no format is known.
int PipeWireNode::inputChannels() const {
    if (!isSource()) return 0;
    if (mediaClass == "Audio/Source" && outputPorts > 0) return static_cast<int>(outputPorts);
    if (formatChannels) return static_cast<int>(*formatChannels);
    return static_cast<int>(mediaClass == "Audio/Duplex" ? outputPorts : 0);
}

// A sink takes its sound in through input ports. Their count wins, the format is the fallback, and
// 0 means that neither is known yet.
int PipeWireNode::outputChannels() const {
    if (!isSink()) return 0;
    if (inputPorts > 0) return static_cast<int>(inputPorts);
    return formatChannels ? static_cast<int>(*formatChannels) : 0;
}

// Returns null and fills whyNot on failure. The half-built connection is then destroyed by its
// shared pointer, which is why the destructor checks each handle for null. Nodes get object
// numbers counting up from firstObject.
std::shared_ptr<PipeWireConnection> PipeWireConnection::open(std::function<void(const std::string&)> log,
                                                             const std::string& applicationName, std::string& whyNot,
                                                             AudioObjectID firstObject, std::function<void()> onLost) {
    std::call_once(initialized, [] { pw_init(nullptr, nullptr); });
    std::shared_ptr<PipeWireConnection> connection(new PipeWireConnection());
    auto& self = *connection;
    self.log_ = std::move(log);
    self.onLost_ = std::move(onLost);
    self.nextObject_ = firstObject;
    self.loop_ = pw_thread_loop_new("lumora.pipewire", nullptr);
    if (self.loop_ == nullptr) {
        whyNot = "no PipeWire thread loop";
        return nullptr;
    }
    self.context_ = pw_context_new(pw_thread_loop_get_loop(self.loop_), nullptr, 0);
    // The loop has to run before the first sync, because the answers are dispatched on its thread.
    if (self.context_ == nullptr || pw_thread_loop_start(self.loop_) < 0) {
        whyNot = "no PipeWire context";
        return nullptr;
    }
    // The loop thread is live from here on, so the calls below need its lock. This is declared
    // after connection, so an early return releases the lock before the destructor stops the loop;
    // stopping joins the thread and would deadlock with the lock held.
    Lock lock(self);
    self.core_ = pw_context_connect(
        self.context_, pw_properties_new(PW_KEY_APP_NAME, applicationName.c_str(), nullptr), 0);
    if (self.core_ == nullptr) {
        whyNot = fmt::format("no PipeWire daemon answers: {}", std::strerror(errno));
        return nullptr;
    }
    static const pw_core_events events = [] {
        pw_core_events e = coreEvents;
        e.done = &PipeWireConnection::onCoreDone;
        e.error = &PipeWireConnection::onCoreError;
        return e;
    }();
    pw_core_add_listener(self.core_, &self.coreListener_, &events, &self);
    self.registry_ = pw_core_get_registry(self.core_, PW_VERSION_REGISTRY, 0);
    static const pw_registry_events registryEvents = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = &PipeWireConnection::onGlobal;
        e.global_remove = &PipeWireConnection::onGlobalRemove;
        return e;
    }();
    pw_registry_add_listener(self.registry_, &self.registryListener_, &registryEvents, &self);
    // Set before the first sync, which gives up at once when not connected.
    self.connected_ = true;
    // The registry, then the bound nodes' info and params, then anything they triggered.
    for (int round = 0; round < 3; ++round) {
        // The daemon handles requests in order, so a bind sent while the first round's globals
        // arrive is answered before the second round completes.
        if (!self.sync()) {
            whyNot = "the PipeWire daemon did not answer";
            return nullptr;
        }
    }
    self.opened_ = true;
    return connection;
}

// Stopping the loop first means no callback can run while the maps are taken apart. After that the
// order is fixed: hooks before their proxies, proxies before the core, the core before the
// context, and the context before the loop it runs on. The last reference must not be dropped on
// the loop thread, since stopping joins that thread.
PipeWireConnection::~PipeWireConnection() {
    if (loop_ != nullptr) pw_thread_loop_stop(loop_);
    for (auto& [id, node] : nodes_) {
        if (node->proxy != nullptr) {
            spa_hook_remove(&node->listener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(node->proxy));
        }
    }
    for (auto& [id, entry] : metadata_) {
        if (entry->proxy != nullptr) {
            spa_hook_remove(&entry->listener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(entry->proxy));
        }
    }
    if (registry_ != nullptr) {
        spa_hook_remove(&registryListener_);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    }
    if (core_ != nullptr) {
        spa_hook_remove(&coreListener_);
        pw_core_disconnect(core_);
    }
    if (context_ != nullptr) pw_context_destroy(context_);
    if (loop_ != nullptr) pw_thread_loop_destroy(loop_);
}

// The caller must hold the loop lock. Waiting releases it so that callbacks can run, and takes it
// again before returning. False means the time ran out.
bool PipeWireConnection::wait(int timeoutSeconds) {
    return pw_thread_loop_timed_wait(loop_, timeoutSeconds) == 0;
}

// Sends a numbered request and waits until onCoreDone reports that number, which shows that
// everything asked earlier has been handled. It must not be called on the loop thread, which would
// then wait for itself.
bool PipeWireConnection::sync(int timeoutSeconds) {
    if (!connected_) return false;
    const int seq = pw_core_sync(core_, PW_ID_CORE, 0);
    if (seq < 0) return false;
    // A loop, because errors also signal. Each wake-up starts the timeout afresh, so the total
    // wait can exceed timeoutSeconds.
    while (connected_ && doneSeq_ != seq) {
        if (!wait(timeoutSeconds)) return false;
    }
    // A connection lost during the wait ends the loop too, and has to count as failure.
    return connected_;
}

void PipeWireConnection::onCoreDone(void* data, std::uint32_t id, int seq) {
    auto& self = *static_cast<PipeWireConnection*>(data);
    if (id != PW_ID_CORE) return;
    self.doneSeq_ = seq;
    self.signal();
}

// Errors on the core other than -EPIPE are only recorded. The connected_ test makes the handling
// of a loss run once, and the final signal wakes a sync that would otherwise wait for its timeout.
void PipeWireConnection::onCoreError(void* data, std::uint32_t id, int, int res, const char* message) {
    auto& self = *static_cast<PipeWireConnection*>(data);
    if (id != PW_ID_CORE) return;
    self.lastError_ = res;
    if (res == -EPIPE && self.connected_) {
        // The daemon is gone: its devices with it.
        self.connected_ = false;
        // A daemon that goes while a connection is still being opened fails the opening instead.
        if (self.opened_)
            self.log(fmt::format("pipewire connection lost error={} ({})", res, message != nullptr ? message : ""));
        // Gathered first so that no listener runs while nodes_ is being iterated. The records
        // themselves stay in the map.
        std::vector<AudioObjectID> gone;
        for (auto& [global, node] : self.nodes_) gone.push_back(node->object);
        self.graphChanged();
        for (auto object : gone) self.notify(object, {kPropertyStreamConfiguration, kPropertyNominalSampleRate});
        self.notify(kSystemObjectID, {kPropertyDefaultInputDevice, kPropertyDefaultOutputDevice, kPropertyServiceRunning});
        if (self.onLost_) self.onLost_();
    }
    self.signal();
}

// Called for each object the daemon announces, both those present at connection and later ones.
// Types not named below are ignored.
void PipeWireConnection::onGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                                  const spa_dict* props) {
    auto& self = *static_cast<PipeWireConnection*>(data);
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        auto node = std::make_unique<PipeWireNode>();
        node->owner = &self;
        node->global = id;
        // Object numbers only count up, so a number is not given to a second node even when the
        // daemon reuses a global id.
        node->object = self.nextObject_++;
        node->props = toMap(props);
        node->mediaClass = node->prop(PW_KEY_MEDIA_CLASS);
        // Taken before the move, which leaves node null. The heap object keeps its address inside
        // the map, so the pointer handed to PipeWire in bindNode stays valid.
        auto& record = *node;
        self.nodes_[id] = std::move(node);
        // Other nodes are recorded but not bound, so they get no info or param events.
        if (record.isDevice()) self.bindNode(record);
        self.graphChanged();
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
        PipeWirePort port;
        // A missing or malformed id becomes 0, which is the core's own id and so matches no node.
        // Links below do the same.
        port.node = static_cast<std::uint32_t>(parseInteger(lookup(props, PW_KEY_NODE_ID)).value_or(0));
        port.isOutput = lookup(props, PW_KEY_PORT_DIRECTION) == "out";
        port.isMonitor = lookup(props, PW_KEY_PORT_MONITOR) == "true";
        port.channel = lookup(props, PW_KEY_AUDIO_CHANNEL);
        self.ports_[id] = port;
        self.graphChanged();
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0) {
        PipeWireLink link;
        link.outputNode = static_cast<std::uint32_t>(parseInteger(lookup(props, PW_KEY_LINK_OUTPUT_NODE)).value_or(0));
        link.inputNode = static_cast<std::uint32_t>(parseInteger(lookup(props, PW_KEY_LINK_INPUT_NODE)).value_or(0));
        self.links_[id] = link;
        self.graphChanged();
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
        // Set by the daemon from the socket's credentials, unlike application.process.id.
        self.clientPids_[id] = lookup(props, PW_KEY_SEC_PID);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
        const std::string name = lookup(props, PW_KEY_METADATA_NAME);
        // Just these two stores are read, by defaultDevice and setting, so others are not bound.
        if (name != "default" && name != "settings") return;
        auto entry = std::make_unique<Metadata>();
        entry->owner = &self;
        entry->name = name;
        entry->proxy = static_cast<pw_metadata*>(
            pw_registry_bind(self.registry_, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
        if (entry->proxy == nullptr) return;
        static const pw_metadata_events events = [] {
            pw_metadata_events e{};
            e.version = PW_VERSION_METADATA_EVENTS;
            e.property = &PipeWireConnection::onMetadataProperty;
            return e;
        }();
        // The raw pointer remains good after the move into metadata_, as the map takes over the
        // same heap object.
        pw_metadata_add_listener(entry->proxy, &entry->listener, &events, entry.get());
        self.metadata_[id] = std::move(entry);
    }
}

// Global ids are shared by all object types, so the first map that holds the id settles what was
// removed.
void PipeWireConnection::onGlobalRemove(void* data, std::uint32_t id) {
    auto& self = *static_cast<PipeWireConnection*>(data);
    if (auto found = self.nodes_.find(id); found != self.nodes_.end()) {
        auto& node = *found->second;
        // Copied out because erasing destroys the node, while the notification must come after the
        // erase so that listeners no longer find it.
        const auto object = node.object;
        if (node.proxy != nullptr) {
            spa_hook_remove(&node.listener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(node.proxy));
        }
        self.nodes_.erase(found);
        self.graphChanged();
        self.notify(object, {kPropertyStreamConfiguration, kPropertyNominalSampleRate});
    } else if (self.links_.erase(id) > 0 || self.ports_.erase(id) > 0) {
        self.graphChanged();
    } else if (self.clientPids_.erase(id) > 0) {
    } else if (auto entry = self.metadata_.find(id); entry != self.metadata_.end()) {
        spa_hook_remove(&entry->second->listener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(entry->second->proxy));
        self.metadata_.erase(entry);
    }
}

// A null key clears the whole store and a null value deletes one key. Only entries on the core are
// kept, as other subjects describe single objects. A change in "settings" raises no notification;
// clockRate and the quantum methods read the values afresh on each call.
int PipeWireConnection::onMetadataProperty(void* data, std::uint32_t subject, const char* key, const char*,
                                           const char* value) {
    auto& entry = *static_cast<Metadata*>(data);
    if (subject != PW_ID_CORE) return 0;
    if (key == nullptr) {
        entry.values.clear();
    } else if (value == nullptr) {
        entry.values.erase(key);
    } else {
        entry.values[key] = value;
    }
    if (entry.name == "default") {
        entry.owner->notify(kSystemObjectID, {kPropertyDefaultInputDevice, kPropertyDefaultOutputDevice});
    }
    return 0;
}

// Subscribing makes the daemon send the current params and then every change to onNodeParam. When
// binding fails the node stays recorded with its registry properties alone, and the null proxy
// tells the teardown code to skip it.
void PipeWireConnection::bindNode(PipeWireNode& node) {
    node.proxy = static_cast<pw_node*>(pw_registry_bind(registry_, node.global, PW_TYPE_INTERFACE_Node,
                                                        PW_VERSION_NODE, 0));
    if (node.proxy == nullptr) return;
    pw_node_add_listener(node.proxy, &node.listener, &nodeEvents, &node);
    std::uint32_t params[] = {SPA_PARAM_Props, SPA_PARAM_Format, SPA_PARAM_Latency};
    pw_node_subscribe_params(node.proxy, params, SPA_N_ELEMENTS(params));
}

// Marks a device with too many channels or a rate out of range as unusable. The mark is never
// taken back while the node exists, so it is logged once. An unknown rate passes, because the
// format may still arrive, and each later info or format event checks again.
void PipeWireConnection::checkNode(PipeWireNode& node) {
    if (node.rejected || !node.isDevice()) return;
    const int channels = std::max(node.inputChannels(), node.outputChannels());
    const bool badChannels = channels > kPipeWireMaximumChannels;
    const bool badRate = node.formatRate && !(*node.formatRate >= kPipeWireMinimumRate &&
                                               *node.formatRate <= kPipeWireMaximumRate);
    if (!badChannels && !badRate) return;
    node.rejected = true;
    log(fmt::format("pipewire node unusable node={} channels={} rate={}", node.prop(PW_KEY_NODE_NAME), channels,
                    node.formatRate.value_or(0)));
    graphChanged();
}

void PipeWireConnection::graphChanged() {
    notify(kSystemObjectID, {kPropertyDevices});
    // A copy, since an observer may add or remove observers. One removed during this pass is still
    // called in it.
    const auto observers = graphObservers_;
    for (const auto& [owner, observer] : observers) observer();
}

// Searches linearly because the map is keyed by the daemon's global id. The pointer is good only
// until the node is removed, so it should not be kept after the loop lock is released.
PipeWireNode* PipeWireConnection::node(AudioObjectID object) {
    for (auto& [global, node] : nodes_)
        if (node->object == object) return node.get();
    return nullptr;
}

PipeWireNode* PipeWireConnection::nodeByGlobal(std::uint32_t global) {
    auto found = nodes_.find(global);
    return found == nodes_.end() ? nullptr : found->second.get();
}

// Rejected devices are found as well, which is why defaultDevice tests for rejection itself.
PipeWireNode* PipeWireConnection::nodeByName(const std::string& name) {
    if (name.empty()) return nullptr;
    for (auto& [global, node] : nodes_)
        if (node->isDevice() && node->prop(PW_KEY_NODE_NAME) == name) return node.get();
    return nullptr;
}

// Node records outlive a lost connection, so connected_ is what empties this list.
std::vector<AudioObjectID> PipeWireConnection::devices() const {
    std::vector<AudioObjectID> out;
    if (!connected_) return out;
    for (auto& [global, node] : nodes_)
        if (node->isDevice() && !node->rejected) out.push_back(node->object);
    return out;
}

// Follows the name in the "default" metadata to a node. The result is 0 when the metadata or key
// is absent, when no device has that name, or when the device was rejected.
AudioObjectID PipeWireConnection::defaultDevice(bool input) {
    for (auto& [id, entry] : metadata_) {
        if (entry->name != "default") continue;
        auto found = entry->values.find(input ? "default.audio.source" : "default.audio.sink");
        if (found == entry->values.end()) return 0;
        auto* node = nodeByName(defaultNodeName(found->second));
        return node != nullptr && !node->rejected ? node->object : 0;
    }
    return 0;
}

std::string PipeWireConnection::setting(const std::string& key) const {
    for (auto& [id, entry] : metadata_) {
        if (entry->name != "settings") continue;
        auto found = entry->values.find(key);
        if (found != entry->values.end()) return found->second;
    }
    return {};
}

// Falls back to 48000 when the setting is absent, not a number or out of range, so callers can
// divide by the result.
double PipeWireConnection::clockRate() const {
    const auto rate = parseInteger(setting("clock.rate"));
    return rate && *rate >= kPipeWireMinimumRate && *rate <= kPipeWireMaximumRate ? static_cast<double>(*rate) : 48'000;
}

// Accepts 1 to 65536 and otherwise gives 1024, so a setting of "0" never yields an empty quantum.
std::uint32_t PipeWireConnection::clockQuantum() const {
    const auto quantum = parseInteger(setting("clock.quantum"));
    return quantum && *quantum > 0 && *quantum <= 65536 ? static_cast<std::uint32_t>(*quantum) : 1024;
}

// Rounds down to a power of two, then clamps to the daemon's limits. With the fallback limits of
// 32 and 2048, 1000 frames give 512, 16 give 32 and 5000 give 4096 cut to 2048.
std::uint32_t PipeWireConnection::grantedQuantum(std::uint32_t frames) const {
    const auto low = parseInteger(setting("clock.min-quantum")).value_or(32);
    const auto high = parseInteger(setting("clock.max-quantum")).value_or(2048);
    // Starting at 1 makes a request for 0 frames end at the lower limit. The cap at 2^20 stops the
    // doubling long before it could overflow.
    std::uint32_t granted = 1;
    while (granted * 2 <= frames && granted < (1U << 20)) granted *= 2;
    return static_cast<std::uint32_t>(std::clamp<long>(granted, std::max(1L, low), std::max(1L, high)));
}

// The callback sits behind a shared pointer so that notify can keep it alive while it runs, even
// if it removes itself.
ListenerID PipeWireConnection::addListener(AudioObjectID object, const PropertyAddress& address,
                                           PropertyListener listener) {
    const auto id = nextListener_++;
    listeners_.push_back({id, object, address, std::make_shared<PropertyListener>(std::move(listener))});
    return id;
}

// Number, object and address must all match; false means nothing was removed.
bool PipeWireConnection::removeListener(AudioObjectID object, const PropertyAddress& address, ListenerID id) {
    return std::erase_if(listeners_, [&](const Listener& listener) {
               return listener.id == id && listener.object == object && listener.address == address;
           }) > 0;
}

// Matches on the object and the selector alone, ignoring the rest of the address. A listener is
// called once however many selectors are passed, since its address holds one.
void PipeWireConnection::notify(AudioObjectID object, std::initializer_list<FourCharCode> selectors) {
    // A copy: a listener may add or remove listeners.
    std::vector<std::pair<PropertyAddress, std::shared_ptr<PropertyListener>>> due;
    for (const auto& listener : listeners_) {
        if (listener.object != object) continue;
        if (std::find(selectors.begin(), selectors.end(), listener.address.selector) == selectors.end()) continue;
        due.emplace_back(listener.address, listener.callback);
    }
    // Runs on the calling thread, which is the loop thread for daemon events, so a callback must
    // not wait there with sync. A listener removed by an earlier callback in this pass is still
    // called.
    for (auto& [address, callback] : due) (*callback)(1, &address);
}

// The owner serves only as a key for removal, and one owner may hold several observers.
void PipeWireConnection::addGraphObserver(void* owner, std::function<void()> observer) {
    graphObservers_.emplace_back(owner, std::move(observer));
}

// Carries listeners over from an earlier connection with their numbers unchanged, so callers can
// still remove them. It replaces the list here, so it belongs before any addListener on this
// connection. Graph observers are not carried over.
void PipeWireConnection::adoptListeners(PipeWireConnection& earlier) {
    listeners_ = std::move(earlier.listeners_);
    earlier.listeners_.clear();
    // Keeps new numbers clear of the adopted ones: if the earlier connection would give out 8 next
    // and this one 1, the next is 8.
    nextListener_ = std::max(nextListener_, earlier.nextListener_);
}

void PipeWireConnection::removeGraphObserver(void* owner) {
    std::erase_if(graphObservers_, [&](const auto& entry) { return entry.first == owner; });
}

namespace {
// 480 frames at 48000 Hz are 10,000,000 ns. A rate of zero or less gives 0 instead of a division
// by zero.
std::uint64_t framesToNanoseconds(std::uint64_t frames, double rate) noexcept {
    return rate > 0 ? static_cast<std::uint64_t>(std::llround(static_cast<double>(frames) * 1e9 / rate)) : 0;
}
}  // namespace

// Finds when the first frame of a block was captured, by going back from the clock reading by the
// delay and the block's own length.
AudioTimeStamp captureTimeStamp(pw_stream* stream, std::uint32_t frames, double streamRate) noexcept {
    AudioTimeStamp time;
    pw_time clock{};
    // Without a usable stream clock the current host time stands in. The delay is then unknown and
    // left out, and the sample time is not flagged as valid.
    if (pw_stream_get_time_n(stream, &clock, sizeof clock) != 0 || clock.now <= 0) {
        const std::uint64_t now = hostTimeNow();
        const std::uint64_t back = framesToNanoseconds(frames, streamRate);
        time.hostTime = now > back ? now - back : 0;
        time.flags = kTimeStampHostTimeValid;
        return time;
    }
    // PipeWire gives the length of one tick as a fraction, such as 1/48000, so it is turned over
    // to get ticks per second.
    const double graphRate =
        clock.rate.num > 0 && clock.rate.denom > 0 ? static_cast<double>(clock.rate.denom) / clock.rate.num : streamRate;
    // A negative delay would become a huge number in the unsigned cast, so it counts as 0.
    const std::uint64_t delay = clock.delay > 0 ? static_cast<std::uint64_t>(clock.delay) : 0;
    // Delay counts graph ticks and frames count stream samples, so each needs its own rate. A
    // delay of 256 at 48000 Hz and 480 frames at 24000 Hz go back 5,333,333 + 20,000,000 ns.
    const std::uint64_t back = framesToNanoseconds(delay, graphRate) + framesToNanoseconds(frames, streamRate);
    const auto now = static_cast<std::uint64_t>(clock.now);
    time.hostTime = now > back ? now - back : 0;
    // Sample time is kept in graph ticks, so the block is converted to them: with the same
    // figures, 256 + 480 * 48000 / 24000 = 1216 ticks.
    const double ticksBack = static_cast<double>(delay) + (streamRate > 0 ? frames * graphRate / streamRate : 0);
    time.sampleTime = std::max(0.0, static_cast<double>(clock.ticks) - ticksBack);
    time.flags = kTimeStampHostTimeValid | kTimeStampSampleTimeValid;
    return time;
}

// Makes host times strictly increase from block to block. It remembers the previous block, so each
// stream needs its own instance.
AudioTimeStamp CaptureClock::stamp(pw_stream* stream, std::uint32_t frames, double streamRate) noexcept {
    AudioTimeStamp time = captureTimeStamp(stream, frames, streamRate);
    const std::uint64_t duration = framesToNanoseconds(frames, streamRate);
    if (time.hostTime <= lastHost_) {
        // It follows the block before it, but a captured block has ended by
        // the time it is delivered: the earlier block of such a burst was
        // stamped late, not this one early.
        const std::uint64_t now = hostTimeNow();
        const std::uint64_t latest = now > duration ? now - duration : 0;
        // Takes the expected start unless that lies too late for a block already delivered. With
        // the last stamp at 100 ms, 10 ms blocks and a raw stamp of 95 ms, a current time of 112
        // ms gives min(110, 102) = 102 ms. At 105 ms the limit is 95 ms, so the stamp becomes 100
        // ms plus 1 ns.
        time.hostTime = std::max(std::min(nextHost_, latest), lastHost_ + 1);
    }
    lastHost_ = time.hostTime;
    nextHost_ = time.hostTime + duration;
    return time;
}

}  // namespace lumora::platform::audio
