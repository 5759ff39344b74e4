// Taps on PipeWire: a mono capture node that the session manager leaves
// alone, plus links this process makes from every port it should hear:
// the monitor ports of every sink (the system tap) or the output ports of
// this process's own playback streams (the process tap), by the process id
// the daemon recorded for the client (application.process.id is only what
// the client says). The daemon mixes the links into the one input port.
// The links follow the registry: a new sink or stream is linked as it appears.

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <map>
#include <set>

#include <fmt/format.h>

#include "Audio/PipeWireAudioHardware.h"
#include "Audio/PipeWireConnection.h"
#include "Audio/ProcessTap.h"

namespace lumora::platform::audio {

namespace {

using Lock = PipeWireConnection::Lock;

// Both errno values count as a permission denial; other link errors do not make open() fail.
bool refused(int result) { return result == -EPERM || result == -EACCES; }

// Callbacks come on two threads. onState, onLinkError and followGraph run on the loop thread under
// its lock, while onProcess runs on the real-time data thread without it, so whatever onProcess
// reads has to be set before the stream is activated.
class PipeWireProcessTap final : public PlatformProcessTap {
public:
    PipeWireProcessTap(std::shared_ptr<PipeWireConnection> connection, ProcessTapDescription description)
        : connection_(std::move(connection)), description_(std::move(description)) {}

    ~PipeWireProcessTap() override {
        // The lock keeps a raw loop pointer and is released at the end of this body, before the
        // member connection_ gives up what may be the last reference to that loop.
        Lock lock(*connection_);
        // The observer captures this, so it goes first; then the links, which end at the stream's
        // port; then the stream. This also cleans up after an open() that failed halfway.
        connection_->removeGraphObserver(this);
        for (auto& [port, link] : links_) destroyLink(link);
        links_.clear();
        if (stream_ != nullptr) {
            // With the hook gone, destroying the stream cannot call back into onState.
            spa_hook_remove(&listener_);
            pw_stream_destroy(stream_);
        }
    }

    // Under the lock. 0, or the status of what failed.
    OSStatus open() {
        if (!connection_->connected()) return connection_->lostError();
        // Read once here: the offered format, format() and the time stamps must all use the same
        // rate.
        rate_ = connection_->clockRate();
        // Autoconnect is off so that only followGraph() decides what is heard, and always-process
        // keeps the node scheduled while nothing is linked to it. The stream takes ownership of
        // props.
        auto* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                        PW_KEY_NODE_NAME, description_.systemWide ? "lumora.system-tap" : "lumora.process-tap",
                                        PW_KEY_NODE_DESCRIPTION, description_.name.c_str(), PW_KEY_NODE_AUTOCONNECT,
                                        "false", PW_KEY_NODE_ALWAYS_PROCESS, "true", nullptr);
        stream_ = pw_stream_new(connection_->core(), description_.name.c_str(), props);
        if (stream_ == nullptr) return -errno;
        // The hook keeps a pointer to this table, so it must outlive every stream; being static it
        // is shared by all taps, with this telling them apart.
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = &PipeWireProcessTap::onState;
            e.process = &PipeWireProcessTap::onProcess;
            return e;
        }();
        pw_stream_add_listener(stream_, &listener_, &events, this);
        spa_audio_info_raw info{};
        // Planar floats in one channel mean a single plane, which is why onProcess reads only
        // datas[0].
        info.format = SPA_AUDIO_FORMAT_F32P;
        info.rate = static_cast<std::uint32_t>(rate_);
        info.channels = 1;
        info.position[0] = SPA_AUDIO_CHANNEL_MONO;
        // The format pod is built inside this array, so it has to stay in scope until
        // pw_stream_connect returns.
        std::uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
        // Mapped buffers give onProcess a readable data pointer, RT_PROCESS puts it on the data
        // thread, and INACTIVE holds the stream still until start().
        const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS |
                                                        PW_STREAM_FLAG_INACTIVE);
        int result = pw_stream_connect(stream_, SPA_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1);
        if (result < 0) return result;
        // Ready once the node and its input port are in the registry.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Each sync() lets registry events arrive before the port is looked up again. The deadline
        // is tested only between round trips, so with sync()'s 2 second limit the wait can reach
        // about 7 seconds.
        while (inputPort() == 0 && std::chrono::steady_clock::now() < deadline) {
            if (state_ == PW_STREAM_STATE_ERROR) return -EIO;
            if (!connection_->sync()) return connection_->connected() ? -ETIMEDOUT : connection_->lostError();
        }
        if (inputPort() == 0) return -ETIMEDOUT;
        // The observer reports only later changes, so the direct followGraph() call is needed to
        // link the ports that exist already.
        connection_->addGraphObserver(this, [this] { followGraph(); });
        followGraph();
        // This round trip lets the daemon's answers to the link requests reach onLinkError, so
        // refusal_ can be judged on the next line.
        if (!connection_->sync()) return -ETIMEDOUT;
        if (refusal_ != 0) return kIllegalOperationStatus;
        return kNoErr;
    }

    StreamDescription format() const override {
        return AudioFormat(CommonFormat::float32, rate_, 1, false).streamDescription();
    }

    OSStatus start(TapProcedure procedure, void* context) override {
        Lock lock(*connection_);
        if (!connection_->connected()) return connection_->lostError();
        // Stored before activation, because onProcess may run on the data thread as soon as the
        // stream is active.
        procedure_ = procedure;
        context_ = context;
        const int result = pw_stream_set_active(stream_, true);
        return result < 0 ? result : kNoErr;
    }

    OSStatus stop() override {
        Lock lock(*connection_);
        // With no stream or no daemon nothing is running, so stopping counts as done. Otherwise
        // the links and the procedure stay in place and start() can resume.
        if (stream_ == nullptr || !connection_->connected()) return kNoErr;
        const int result = pw_stream_set_active(stream_, false);
        return result < 0 ? result : kNoErr;
    }

private:
    // The proxy's callback receives only the Link, hence the owner pointer. The hook sits in the
    // proxy's listener list, so a Link must not move in memory; the map holds it by unique_ptr for
    // that.
    struct Link {
        PipeWireProcessTap* owner = nullptr;
        pw_proxy* proxy = nullptr;
        spa_hook listener{};
    };

    // Returns 0 for "not there yet": either the daemon has not numbered the node, or its port has
    // not reached the registry.
    std::uint32_t inputPort() const {
        const auto own = pw_stream_get_node_id(stream_);
        if (own == SPA_ID_INVALID) return 0;
        for (const auto& [id, port] : connection_->ports())
            if (port.node == own && !port.isOutput) return id;
        return 0;
    }

    bool wanted(const PipeWirePort& port) {
        auto* node = connection_->nodeByGlobal(port.node);
        // A port can be seen before its node is known; it is refused now and judged again at the
        // next graph change.
        if (node == nullptr || !port.isOutput) return false;
        if (description_.systemWide) return port.isMonitor && node->isSink();
        if (port.isMonitor || node->mediaClass != "Stream/Output/Audio") return false;
        // A node whose client.id is "42" is looked up as client 42, and the recorded pid is
        // compared as text with this process's own. A missing client id gives end(), which never
        // matches.
        const auto client = node->prop(PW_KEY_CLIENT_ID);
        auto found = client.empty() ? connection_->clientPids().end()
                                    : connection_->clientPids().find(static_cast<std::uint32_t>(std::atoi(client.c_str())));
        return found != connection_->clientPids().end() && found->second == std::to_string(::getpid());
    }

    // Loop thread (or under the lock): links every wanted port, unlinks what went.
    void followGraph() {
        const auto target = inputPort();
        if (target == 0) return;
        // The links are brought in line with this set: with links on 31 and 32 and ports 32 and 40
        // due, 31 is destroyed, 32 is left running and 40 is created.
        std::set<std::uint32_t> due;
        for (const auto& [id, port] : connection_->ports())
            if (wanted(port)) due.insert(id);
        for (auto it = links_.begin(); it != links_.end();) {
            if (due.contains(it->first)) {
                ++it;
            } else {
                // Link has no destructor that frees its proxy, so it must be destroyed before the
                // entry is erased.
                destroyLink(it->second);
                it = links_.erase(it);
            }
        }
        for (auto port : due) {
            if (links_.contains(port)) continue;
            // at() cannot throw here: due was filled from this same map under the same lock.
            const auto& source = connection_->ports().at(port);
            // Without linger the daemon drops the link when this client goes. Creating the object
            // only reads the dictionary, so props is freed here afterwards.
            auto* props = pw_properties_new(PW_KEY_OBJECT_LINGER, "false", nullptr);
            pw_properties_setf(props, PW_KEY_LINK_OUTPUT_NODE, "%u", source.node);
            pw_properties_setf(props, PW_KEY_LINK_OUTPUT_PORT, "%u", port);
            pw_properties_setf(props, PW_KEY_LINK_INPUT_NODE, "%u", pw_stream_get_node_id(stream_));
            pw_properties_setf(props, PW_KEY_LINK_INPUT_PORT, "%u", target);
            auto link = std::make_unique<Link>();
            link->owner = this;
            link->proxy = static_cast<pw_proxy*>(pw_core_create_object(connection_->core(), "link-factory",
                                                                       PW_TYPE_INTERFACE_Link, PW_VERSION_LINK,
                                                                       &props->dict, 0));
            pw_properties_free(props);
            // A port skipped here gets no entry in links_, so the next graph change tries it
            // again.
            if (link->proxy == nullptr) continue;
            static const pw_proxy_events events = [] {
                pw_proxy_events e{};
                e.version = PW_VERSION_PROXY_EVENTS;
                e.error = &PipeWireProcessTap::onLinkError;
                return e;
            }();
            pw_proxy_add_listener(link->proxy, &link->listener, &events, link.get());
            links_[port] = std::move(link);
        }
    }

    void destroyLink(std::unique_ptr<Link>& link) {
        // The proxy is cleared below, which makes a second call harmless.
        if (!link || link->proxy == nullptr) return;
        spa_hook_remove(&link->listener);
        pw_proxy_destroy(link->proxy);
        link->proxy = nullptr;
    }

    static void onLinkError(void* data, int, int res, const char* message) {
        auto& link = *static_cast<Link*>(data);
        auto& self = *link.owner;
        // Only a denial is remembered for open(); a link that fails because its port has just
        // vanished, say, is merely logged.
        if (refused(res)) self.refusal_ = res;
        self.connection_->log(fmt::format("pipewire tap link failed tap={} error={} ({})", self.description_.name, res,
                                          message != nullptr ? message : ""));
    }

    static void onState(void* data, pw_stream_state, pw_stream_state state, const char*) {
        auto& self = *static_cast<PipeWireProcessTap*>(data);
        self.state_ = state;
        // Wakes a thread waiting on the loop, so that open() can notice an error state.
        self.connection_->signal();
    }

    static void onProcess(void* data) {
        auto& self = *static_cast<PipeWireProcessTap*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self.stream_);
        // Any buffer that is dequeued must be queued again below, even when its content is
        // skipped, or the stream would run out of buffers.
        if (buffer == nullptr) return;
        const spa_data& plane = buffer->buffer->datas[0];
        const auto* chunk = plane.chunk;
        // The offset is checked first so that the unsigned subtraction cannot wrap: with maxsize
        // 4096 and offset 1024, at most 3072 bytes are accepted.
        if (self.procedure_ != nullptr && plane.data != nullptr && chunk != nullptr && chunk->offset <= plane.maxsize &&
            chunk->size <= plane.maxsize - chunk->offset && chunk->size >= sizeof(float)) {
            const auto time = self.captureClock_.stamp(self.stream_, chunk->size / static_cast<std::uint32_t>(sizeof(float)), self.rate_);
            // A trailing partial sample is cut off: 4098 bytes become 1024 frames and 4096 bytes.
            AudioBuffer channel{1, chunk->size - chunk->size % static_cast<std::uint32_t>(sizeof(float)),
                                static_cast<std::byte*>(plane.data) + chunk->offset};
            // The list points into the stream's own buffer, so the procedure must copy what it
            // wants to keep before returning.
            const BufferList list{1, &channel};
            self.procedure_(self.context_, list, time);
        }
        pw_stream_queue_buffer(self.stream_, buffer);
    }

    std::shared_ptr<PipeWireConnection> connection_;
    ProcessTapDescription description_;
    double rate_ = 48'000;
    pw_stream* stream_ = nullptr;
    CaptureClock captureClock_;
    spa_hook listener_{};
    pw_stream_state state_ = PW_STREAM_STATE_UNCONNECTED;
    // Keyed by the registry id of the source port, one link for each.
    std::map<std::uint32_t, std::unique_ptr<Link>> links_;
    int refusal_ = 0;
    TapProcedure procedure_ = nullptr;
    void* context_ = nullptr;
};

class PipeWireTapProvider final : public ProcessTapProvider {
public:
    explicit PipeWireTapProvider(std::function<std::shared_ptr<PipeWireConnection>()> connection)
        : connection_(std::move(connection)) {}
    OSStatus makeTap(const ProcessTapDescription& description, std::unique_ptr<PlatformProcessTap>& tap) override {
        // Asked for at each call, so a new tap uses whatever connection the source returns at that
        // moment.
        const auto connection = connection_();
        auto made = std::make_unique<PipeWireProcessTap>(connection, description);
        OSStatus status = kNoErr;
        {
            Lock lock(*connection);
            status = made->open();
        }
        if (status != kNoErr) return status;
        tap = std::move(made);
        return kNoErr;
    }

private:
    std::function<std::shared_ptr<PipeWireConnection>()> connection_;
};

}  // namespace

std::unique_ptr<ProcessTapProvider> PipeWireAudioHardware::tapProvider() {
    return std::make_unique<PipeWireTapProvider>(connectionSource());
}

}  // namespace lumora::platform::audio
