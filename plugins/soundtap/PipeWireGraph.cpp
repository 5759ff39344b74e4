/*
 * Keeps a live picture of the PipeWire graph on a loop thread of its own and runs one capture
 * stream that feeds a SampleRing. Registry events fill the maps of clients, playback streams and
 * ports, and each change may lead to new links from the chosen streams to the capture stream.
 * Public calls take the loop lock before touching that state; the loop's callbacks already run
 * under it. Audio takes another path: the real-time callback reads only the stream pointer and
 * atomics. A graph is usable only after connect has completed two round trips.
 */
#include "plugins/soundtap/PipeWireGraph.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/result.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "plugins/soundtap/ProcessMatch.h"
#include "plugins/soundtap/SampleRing.h"

namespace soundtap {
namespace {

constexpr const char* kTapNodeName = "com.fernhollow.audio-tap";
constexpr const char* kTapDescription = "Fernhollow Audio Tap";
constexpr uint32_t kChannels = 2;

// Every connect comes through here, also the brief ones that only query a state, so the library
// setup is tied to a once flag.
void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

const char* property(const spa_dict* props, const char* key) {
    return props != nullptr ? spa_dict_lookup(props, key) : nullptr;
}

// Reuses parsePid and takes the text "0" as well, because 0 is a valid id in PipeWire though not a
// usable pid. Other text that parsePid turns down gives no id.
std::optional<uint32_t> parseId(const char* text) {
    if (const auto value = parsePid(text)) return static_cast<uint32_t>(*value);
    if (text != nullptr && std::strcmp(text, "0") == 0) return 0u;
    return std::nullopt;
}

}  // namespace

struct PipeWireGraph::Impl {
    // Held through unique_ptr because the listener gets the entry's address as its data and the
    // hook is linked into PipeWire's list: the entry must not move while its proxy lives.
    struct ClientEntry {
        AudioClient client;
        pw_proxy* proxy = nullptr;
        spa_hook listener{};
        Impl* impl = nullptr;
    };
    struct NodeEntry {
        uint32_t id = 0;
        std::optional<uint32_t> clientId;
        // Empty until the first node info arrives. outputState needs that difference to tell "not
        // running" from "not known yet".
        std::optional<pw_node_state> state;
        pw_proxy* proxy = nullptr;
        spa_hook listener{};
        Impl* impl = nullptr;
    };
    struct PortEntry {
        uint32_t node = 0;
        bool output = false;
        std::string channel;
    };

    PipeWireGraph* owner = nullptr;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    spa_hook coreListener{};
    spa_hook registryListener{};

    // Keyed by the registry's global id, the same number that a node carries as its client id, so
    // clientPasses finds the owner of a stream with one lookup.
    std::map<uint32_t, std::unique_ptr<ClientEntry>> clients;
    std::map<uint32_t, std::unique_ptr<NodeEntry>> outputNodes;  // Stream/Output/Audio
    std::map<uint32_t, PortEntry> ports;

    int pendingSeq = -1;
    bool synced = false;
    bool broken = false;
    std::string brokenReason;

    // The capture stream and what it feeds.
    pw_stream* stream = nullptr;
    spa_hook streamListener{};
    // Set and cleared under the loop lock but read by the real-time callback, which takes no lock;
    // hence an atomic. Null means that incoming audio is dropped.
    std::atomic<SampleRing*> ring{nullptr};
    std::atomic<uint32_t> channels{kChannels};
    pw_stream_state streamState = PW_STREAM_STATE_UNCONNECTED;
    std::string streamError;
    // Silences reportEnded while we take the stream down ourselves, so a deliberate stop is not
    // announced as an end by the system.
    bool tearingDown = false;
    ClientFilter tapFilter;
    // Pairs of output port id and input port id already linked. relink runs on nearly every graph
    // event and would otherwise create the same link again and again.
    std::set<std::pair<uint32_t, uint32_t>> linked;
    std::vector<pw_proxy*> links;
    std::function<void()> ended;
    bool endedReported = false;

    void signal() { pw_thread_loop_signal(loop, false); }

    // Waits on the loop's condition until `done` holds or the wait runs out;
    // the loop lock is held.
    template <typename Condition>
    bool waitFor(int waitMs, Condition done) {
        // The deadline is fixed once, before the loop. Unrelated signals wake the wait too, and a
        // fresh timeout for each of them could stretch it without end.
        timespec deadline{};
        pw_thread_loop_get_time(loop, &deadline, static_cast<int64_t>(waitMs) * SPA_NSEC_PER_MSEC);
        while (!done()) {
            // The wait gives up the loop lock while it sleeps, which lets the callbacks run and
            // change what the condition reads. After a timeout the condition is tested once more,
            // so a change in the last moment still counts.
            if (pw_thread_loop_timed_wait_full(loop, &deadline) != 0) return done();
        }
        return true;
    }

    // Asks the daemon for an echo and waits for it. Events caused by earlier requests arrive
    // before that answer, so after true the maps reflect them. False means a timeout or a lost
    // connection, and a broken graph is not asked again.
    bool sync(int waitMs) {
        if (broken) return false;
        synced = false;
        pendingSeq = pw_core_sync(core, PW_ID_CORE, pendingSeq);
        return waitFor(waitMs, [&] { return synced || broken; }) && !broken;
    }

    // Calls the handler at most once in the life of a graph, although an error on the core and a
    // state change of the stream can both lead here. It runs on the loop thread with the lock
    // held.
    void reportEnded() {
        if (endedReported || tearingDown) return;
        endedReported = true;
        if (ended) ended();
    }

    // -- registry --------------------------------------------------------------
    static void onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
        auto* self = static_cast<Impl*>(data);
        if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
            auto entry = std::make_unique<ClientEntry>();
            entry->impl = self;
            entry->client.id = id;
            entry->client.pid = parsePid(property(props, PW_KEY_SEC_PID));
            // The registry announces a client with few properties; the binary name that filters
            // look at comes with the info event, which needs this binding. Without a proxy the
            // entry stays, with the announced pid only.
            entry->proxy = static_cast<pw_proxy*>(pw_registry_bind(self->registry, id, type, PW_VERSION_CLIENT, 0));
            if (entry->proxy != nullptr) {
                static const pw_client_events events = [] {
                    pw_client_events e{};
                    e.version = PW_VERSION_CLIENT_EVENTS;
                    e.info = onClientInfo;
                    return e;
                }();
                pw_client_add_listener(reinterpret_cast<pw_client*>(entry->proxy), &entry->listener, &events,
                                       entry.get());
            }
            self->clients[id] = std::move(entry);
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
            const char* mediaClass = property(props, PW_KEY_MEDIA_CLASS);
            // Only playback streams are recorded. Sinks, sources and our own capture stream end
            // here, so the rest of the class need not tell them apart.
            if (mediaClass == nullptr || std::strcmp(mediaClass, "Stream/Output/Audio") != 0) return;
            auto entry = std::make_unique<NodeEntry>();
            entry->impl = self;
            entry->id = id;
            entry->clientId = parseId(property(props, PW_KEY_CLIENT_ID));
            entry->proxy = static_cast<pw_proxy*>(pw_registry_bind(self->registry, id, type, PW_VERSION_NODE, 0));
            if (entry->proxy != nullptr) {
                static const pw_node_events events = [] {
                    pw_node_events e{};
                    e.version = PW_VERSION_NODE_EVENTS;
                    e.info = onNodeInfo;
                    return e;
                }();
                pw_node_add_listener(reinterpret_cast<pw_node*>(entry->proxy), &entry->listener, &events, entry.get());
            }
            self->outputNodes[id] = std::move(entry);
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
            const auto node = parseId(property(props, PW_KEY_NODE_ID));
            const char* direction = property(props, PW_KEY_PORT_DIRECTION);
            if (!node || direction == nullptr) return;
            const char* channel = property(props, PW_KEY_AUDIO_CHANNEL);
            // Ports of all nodes are kept, since a port may be announced before its node is known
            // to matter. A missing channel name is stored as empty text, which relink treats as
            // fitting each input.
            self->ports[id] = PortEntry{*node, std::strcmp(direction, "out") == 0, channel != nullptr ? channel : ""};
        } else {
            return;
        }
        // Ports, nodes and clients come in any order, so each of them may be the last piece a link
        // was waiting for.
        self->relink();
    }

    static void onGlobalRemove(void* data, uint32_t id) {
        auto* self = static_cast<Impl*>(data);
        if (auto it = self->clients.find(id); it != self->clients.end()) {
            // Released before the erase: the hook lies inside the entry, and freeing it while
            // still linked would leave PipeWire's listener list pointing at freed memory.
            self->release(*it->second);
            self->clients.erase(it);
        }
        if (auto it = self->outputNodes.find(id); it != self->outputNodes.end()) {
            self->release(*it->second);
            self->outputNodes.erase(it);
        }
        self->ports.erase(id);
        // Forgets pairs with the vanished port, because ids are used again. If port 41 goes and a
        // new port gets 41, a leftover pair {41, 77} would keep it from being linked.
        std::erase_if(self->linked, [id](const auto& pair) { return pair.first == id || pair.second == id; });
    }

    template <typename Entry>
    void release(Entry& entry) {
        if (entry.proxy == nullptr) return;
        spa_hook_remove(&entry.listener);
        pw_proxy_destroy(entry.proxy);
        entry.proxy = nullptr;
    }

    static void onClientInfo(void* data, const pw_client_info* info) {
        auto* entry = static_cast<ClientEntry*>(data);
        if (info == nullptr || info->props == nullptr) return;
        if (const char* binary = property(info->props, PW_KEY_APP_PROCESS_BINARY)) entry->client.binary = binary;
        // The daemon's own word on the pid wins over anything self-declared.
        if (const auto pid = parsePid(property(info->props, PW_KEY_SEC_PID))) entry->client.pid = pid;
        entry->impl->relink();
    }

    static void onNodeInfo(void* data, const pw_node_info* info) {
        auto* entry = static_cast<NodeEntry*>(data);
        if (info == nullptr) return;
        entry->state = info->state;
        // The client id from the announcement is kept; the info fills it in only where it was
        // missing. Without one the stream passes no filter.
        if (!entry->clientId && info->props != nullptr) entry->clientId = parseId(property(info->props, PW_KEY_CLIENT_ID));
        entry->impl->relink();
    }

    // -- core ------------------------------------------------------------------
    static void onDone(void* data, uint32_t id, int seq) {
        auto* self = static_cast<Impl*>(data);
        // Only the answer to the latest request counts. A late reply to a sync that already timed
        // out carries an older number and must not end the current wait.
        if (id == PW_ID_CORE && seq == self->pendingSeq) {
            self->synced = true;
            self->signal();
        }
    }

    static void onError(void* data, uint32_t id, int, int res, const char* message) {
        auto* self = static_cast<Impl*>(data);
        if (id != PW_ID_CORE) return;  // a refused link or bind: the graph goes on
        // Never reset: the connection does not come back, and a new graph is needed. The signal
        // below wakes a waiter at once instead of letting it run into its timeout.
        self->broken = true;
        self->brokenReason = std::string("PipeWire connection lost: ") + (message != nullptr ? message : spa_strerror(res));
        self->reportEnded();
        self->signal();
    }

    // -- capture stream ----------------------------------------------------------
    static void onStreamState(void* data, pw_stream_state, pw_stream_state state, const char* error) {
        auto* self = static_cast<Impl*>(data);
        self->streamState = state;
        if (state == PW_STREAM_STATE_ERROR) {
            self->streamError = error != nullptr ? error : "stream error";
            self->reportEnded();
        } else if (state == PW_STREAM_STATE_UNCONNECTED) {
            self->reportEnded();
        }
        self->relink();
        // Wakes startTap and startSinkMonitor, whose conditions read the state and error text
        // stored above.
        self->signal();
    }

    static void onParamChanged(void* data, uint32_t id, const spa_pod* param) {
        auto* self = static_cast<Impl*>(data);
        if (param == nullptr || id != SPA_PARAM_Format) return;
        spa_audio_info_raw info{};
        if (spa_format_audio_raw_parse(param, &info) < 0) return;
        // The format agreed on replaces the requested one, and onProcess divides by this count.
        // Zero is not stored, so the previous value stays.
        if (info.channels > 0) self->channels.store(info.channels);
        self->owner->rate_.store(static_cast<int>(info.rate));
    }

    // Real-time: no allocation, no lock.
    static void onProcess(void* data) {
        auto* self = static_cast<Impl*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream);
        // No buffer is ready, which is normal now and then. A buffer that was taken must go back
        // through the queue call at the end, also when its data is not used, or the stream runs
        // out of buffers.
        if (buffer == nullptr) return;
        const spa_buffer* spa = buffer->buffer;
        SampleRing* ring = self->ring.load(std::memory_order_acquire);
        if (ring != nullptr && spa->n_datas > 0 && spa->datas[0].data != nullptr && spa->datas[0].chunk != nullptr) {
            const spa_data& d = spa->datas[0];
            const uint32_t channels = self->channels.load(std::memory_order_relaxed);
            // Offset and size come from the producer's side and are cut to the mapped area. With
            // maxsize 8192, offset 4096 and size 8192, only 4096 bytes are read: 512 frames of two
            // float channels.
            const uint32_t offset = SPA_MIN(d.chunk->offset, d.maxsize);
            const uint32_t size = SPA_MIN(d.chunk->size, d.maxsize - offset);
            const uint32_t frames = channels > 0 ? size / (channels * static_cast<uint32_t>(sizeof(float))) : 0;
            if (frames > 0) {
                ring->appendMonoFromInterleaved(
                    reinterpret_cast<const float*>(static_cast<const uint8_t*>(d.data) + offset), frames, channels);
            }
        }
        pw_stream_queue_buffer(self->stream, buffer);
    }

    // Builds and connects the stream, with the loop lock held. A false return can leave a
    // half-made stream behind, so callers follow it with destroyStream.
    bool makeStream(bool sinkMonitor, SampleRing& target, std::string& error) {
        pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                 PW_KEY_MEDIA_ROLE, "Music", PW_KEY_NODE_NAME, kTapNodeName,
                                                 PW_KEY_NODE_DESCRIPTION, kTapDescription, nullptr);
        if (sinkMonitor) {
            pw_properties_set(props, PW_KEY_STREAM_CAPTURE_SINK, "true");
        } else {
            // We link it ourselves; the session manager must leave it alone.
            pw_properties_set(props, PW_KEY_NODE_AUTOCONNECT, "false");
        }
        // The stream takes ownership of the properties, also when creation fails, so they are not
        // freed here.
        stream = pw_stream_new(core, kTapDescription, props);
        if (stream == nullptr) {
            error = std::string("Cannot create the capture stream: ") + std::strerror(errno);
            return false;
        }
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = onStreamState;
            e.param_changed = onParamChanged;
            e.process = onProcess;
            return e;
        }();
        pw_stream_add_listener(stream, &streamListener, &events, this);
        // Published before the connect below, so the first buffer already finds its ring. The ring
        // must outlive the stream, which holds a bare pointer to it.
        ring.store(&target, std::memory_order_release);
        uint8_t storage[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.channels = kChannels;
        info.rate = 48000;
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
        const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
        // MAP_BUFFERS gives onProcess a readable data pointer. RT_PROCESS calls it on the
        // real-time thread, outside the loop lock, which is why it works with atomics.
        auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
        if (sinkMonitor) flags = static_cast<pw_stream_flags>(flags | PW_STREAM_FLAG_AUTOCONNECT);
        const int result = pw_stream_connect(stream, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1);
        if (result < 0) {
            error = std::string("Cannot connect the capture stream: ") + spa_strerror(result);
            return false;
        }
        return true;
    }

    // Undoes makeStream and relink, and does nothing harmful when there is no stream. Clearing the
    // filter first turns relink into a no-op, and the hook is removed before the destroy so that
    // its state changes do not come back to us.
    void destroyStream() {
        tearingDown = true;
        ring.store(nullptr, std::memory_order_release);
        tapFilter = nullptr;
        for (pw_proxy* link : links) pw_proxy_destroy(link);
        links.clear();
        linked.clear();
        if (stream != nullptr) {
            spa_hook_remove(&streamListener);
            pw_stream_destroy(stream);
            stream = nullptr;
        }
        // Lowered again so that the same graph can make another stream after a failed attempt.
        tearingDown = false;
    }

    bool clientPasses(const ClientFilter& filter, std::optional<uint32_t> clientId) const {
        if (!clientId) return false;
        const auto it = clients.find(*clientId);
        return it != clients.end() && filter(it->second->client);
    }

    // Links every output port of every kept output stream to our input ports,
    // channel to channel (a mono or unnamed channel feeds both).
    void relink() {
        // Cheap and repeatable, so callers need not check anything: without a filter, as for the
        // sink monitor, or before our node has an id and input ports, it returns and a later event
        // tries again.
        if (!tapFilter || stream == nullptr) return;
        const uint32_t ours = pw_stream_get_node_id(stream);
        if (ours == SPA_ID_INVALID) return;
        std::vector<std::pair<uint32_t, const PortEntry*>> inputs;
        for (const auto& [id, port] : ports) {
            if (port.node == ours && !port.output) inputs.emplace_back(id, &port);
        }
        if (inputs.empty()) return;
        for (const auto& [nodeId, node] : outputNodes) {
            if (nodeId == ours || !clientPasses(tapFilter, node->clientId)) continue;
            for (const auto& [portId, port] : ports) {
                if (port.node != nodeId || !port.output) continue;
                for (const auto& [inputId, input] : inputs) {
                    // An "FL" output goes to our FL input alone, while a "MONO" one is linked to
                    // both FL and FR. Other names, such as "RL", match neither input and stay
                    // unlinked.
                    const bool match = port.channel.empty() || port.channel == "MONO" || port.channel == input->channel;
                    if (!match || linked.contains({portId, inputId})) continue;
                    linked.insert({portId, inputId});
                    pw_properties* props = pw_properties_new(nullptr, nullptr);
                    pw_properties_setf(props, PW_KEY_LINK_OUTPUT_NODE, "%u", nodeId);
                    pw_properties_setf(props, PW_KEY_LINK_OUTPUT_PORT, "%u", portId);
                    pw_properties_setf(props, PW_KEY_LINK_INPUT_NODE, "%u", ours);
                    pw_properties_setf(props, PW_KEY_LINK_INPUT_PORT, "%u", inputId);
                    // Without lingering the links belong to this connection, and the daemon
                    // removes them when it closes, even if the process dies.
                    pw_properties_set(props, PW_KEY_OBJECT_LINGER, "false");
                    auto* link = static_cast<pw_proxy*>(pw_core_create_object(
                        core, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &props->dict, 0));
                    // Unlike pw_stream_new, creating an object only reads the dictionary, so the
                    // properties are still ours to free.
                    pw_properties_free(props);
                    if (link != nullptr) links.push_back(link);
                }
            }
        }
    }
};

PipeWireGraph::PipeWireGraph() : impl_(std::make_unique<Impl>()) { impl_->owner = this; }

std::unique_ptr<PipeWireGraph> PipeWireGraph::connect(std::string& error) {
    initialiseOnce();
    // Owned from the start: each early return below destroys the graph, and the destructor copes
    // with whatever part of it was built.
    std::unique_ptr<PipeWireGraph> graph(new PipeWireGraph());
    Impl& impl = *graph->impl_;
    impl.loop = pw_thread_loop_new("soundtap", nullptr);
    if (impl.loop == nullptr) {
        error = "Cannot create the PipeWire loop";
        return nullptr;
    }
    impl.context = pw_context_new(pw_thread_loop_get_loop(impl.loop), nullptr, 0);
    if (impl.context == nullptr || pw_thread_loop_start(impl.loop) < 0) {
        error = "Cannot start the PipeWire loop";
        return nullptr;
    }
    pw_thread_loop_lock(impl.loop);
    impl.core = pw_context_connect(impl.context, nullptr, 0);
    if (impl.core == nullptr) {
        error = std::string("Cannot connect to PipeWire: ") + std::strerror(errno);
        // Unlocked before the return, because the destructor then stops the loop thread, and that
        // must not happen with the lock held.
        pw_thread_loop_unlock(impl.loop);
        return nullptr;
    }
    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.done = Impl::onDone;
        e.error = Impl::onError;
        return e;
    }();
    pw_core_add_listener(impl.core, &impl.coreListener, &coreEvents, &impl);
    impl.registry = pw_core_get_registry(impl.core, PW_VERSION_REGISTRY, 0);
    static const pw_registry_events registryEvents = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = Impl::onGlobal;
        e.global_remove = Impl::onGlobalRemove;
        return e;
    }();
    pw_registry_add_listener(impl.registry, &impl.registryListener, &registryEvents, &impl);
    // Twice: the globals first, then the infos of what we bound.
    const bool ready = impl.sync(3000) && impl.sync(3000);
    pw_thread_loop_unlock(impl.loop);
    if (!ready) {
        // An empty reason means that a round trip ran into its 3000 ms; otherwise onError has
        // noted why the connection broke.
        error = impl.brokenReason.empty() ? "PipeWire did not answer" : impl.brokenReason;
        return nullptr;
    }
    return graph;
}

PipeWireGraph::~PipeWireGraph() {
    Impl& impl = *impl_;
    if (impl.loop == nullptr) return;
    pw_thread_loop_lock(impl.loop);
    impl.tearingDown = true;
    impl.destroyStream();
    // Raised a second time because destroyStream lowers it on its way out, and the proxies and the
    // core are still to be taken down.
    impl.tearingDown = true;
    for (auto& [id, client] : impl.clients) impl.release(*client);
    for (auto& [id, node] : impl.outputNodes) impl.release(*node);
    impl.clients.clear();
    impl.outputNodes.clear();
    if (impl.registry != nullptr) {
        spa_hook_remove(&impl.registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(impl.registry));
    }
    if (impl.core != nullptr) {
        spa_hook_remove(&impl.coreListener);
        pw_core_disconnect(impl.core);
    }
    // The lock is given up before the stop, which joins the loop thread; that thread may need the
    // lock to finish. Context and loop are freed only once nothing runs on them.
    pw_thread_loop_unlock(impl.loop);
    pw_thread_loop_stop(impl.loop);
    if (impl.context != nullptr) pw_context_destroy(impl.context);
    pw_thread_loop_destroy(impl.loop);
}

size_t PipeWireGraph::clientCount() {
    return countClients([](const AudioClient&) { return true; });
}

// The filter runs under the loop lock, so it holds up all graph events and should neither block
// nor wait for the loop.
size_t PipeWireGraph::countClients(const ClientFilter& filter) {
    pw_thread_loop_lock(impl_->loop);
    size_t count = 0;
    for (const auto& [id, entry] : impl_->clients) count += filter(entry->client) ? 1 : 0;
    pw_thread_loop_unlock(impl_->loop);
    return count;
}

// Gives 1 as soon as one kept stream runs. A single match without a known state gives -1; if a
// second match is known to be idle the result is 0, as it is with no match at all.
int PipeWireGraph::outputState(const ClientFilter& filter) {
    pw_thread_loop_lock(impl_->loop);
    bool matched = false;
    bool answered = false;
    bool runningOutput = false;
    for (const auto& [id, node] : impl_->outputNodes) {
        if (!impl_->clientPasses(filter, node->clientId)) continue;
        matched = true;
        if (!node->state) continue;
        answered = true;
        if (*node->state == PW_NODE_STATE_RUNNING) {
            runningOutput = true;
            break;
        }
    }
    pw_thread_loop_unlock(impl_->loop);
    if (runningOutput) return 1;
    return matched && !answered ? -1 : 0;
}

bool PipeWireGraph::startTap(const ClientFilter& filter, SampleRing& ring, std::string& error, int waitMs) {
    Impl& impl = *impl_;
    pw_thread_loop_lock(impl.loop);
    bool ok = impl.makeStream(false, ring, error);
    if (ok) {
        // Set before the wait, so the state and port events that arrive during it can already
        // create links.
        impl.tapFilter = filter;
        ok = impl.waitFor(waitMs, [&] {
            // PAUSED is enough here: a tap whose target is silent or not linked yet has nothing to
            // drive it and may not reach STREAMING.
            return impl.broken || impl.streamState == PW_STREAM_STATE_ERROR ||
                   impl.streamState == PW_STREAM_STATE_PAUSED || impl.streamState == PW_STREAM_STATE_STREAMING;
        });
        ok = ok && !impl.broken && impl.streamState != PW_STREAM_STATE_ERROR;
        if (ok) {
            // The ports of our node may arrive just after the state; one round
            // trip brings them, and the links follow.
            impl.sync(waitMs);
            impl.relink();
        } else {
            error = !impl.streamError.empty() ? impl.streamError : "the capture stream did not start";
        }
    }
    if (!ok) impl.destroyStream();
    pw_thread_loop_unlock(impl.loop);
    return ok;
}

bool PipeWireGraph::startSinkMonitor(SampleRing& ring, std::string& error, int waitMs) {
    Impl& impl = *impl_;
    pw_thread_loop_lock(impl.loop);
    bool ok = impl.makeStream(true, ring, error);
    if (ok) {
        // Stricter than the tap: the session manager connects this stream to the default sink, so
        // a stream that stays PAUSED is not accepted as a start.
        ok = impl.waitFor(waitMs, [&] {
            return impl.broken || impl.streamState == PW_STREAM_STATE_ERROR ||
                   impl.streamState == PW_STREAM_STATE_STREAMING;
        });
        ok = ok && impl.streamState == PW_STREAM_STATE_STREAMING && !impl.broken;
        if (!ok) error = !impl.streamError.empty() ? impl.streamError : "the sink monitor did not start streaming";
    }
    // A stream that starts only after the wait would run unseen: it goes now.
    if (!ok) impl.destroyStream();
    pw_thread_loop_unlock(impl.loop);
    return ok;
}

void PipeWireGraph::onEnded(std::function<void()> ended) {
    pw_thread_loop_lock(impl_->loop);
    // Replaced under the lock because reportEnded reads it on the loop thread.
    impl_->ended = std::move(ended);
    pw_thread_loop_unlock(impl_->loop);
}

}  // namespace soundtap
