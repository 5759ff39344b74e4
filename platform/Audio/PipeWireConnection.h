#pragma once

// Internal to the PipeWire half of the platform layer: the thread loop, the
// core connection and the cache of the registry that the hardware and the
// stream units share. Every member is guarded by the loop's lock.

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Audio/AudioHardware.h"

namespace lumora::platform::audio {

class PipeWireConnection;

struct PipeWireNode {
    PipeWireConnection* owner = nullptr;
    std::uint32_t global = 0;
    AudioObjectID object = 0;
    std::string mediaClass;
    std::map<std::string, std::string> props;
    pw_node* proxy = nullptr;
    spa_hook listener{};
    std::uint32_t inputPorts = 0;
    std::uint32_t outputPorts = 0;
    std::optional<double> formatRate;
    std::optional<std::uint32_t> formatChannels;
    std::optional<float> volume;
    std::vector<float> channelVolumes;
    // Latency frames of the node's input and output side, from its Latency params.
    std::array<std::optional<double>, 2> latencyFrames;
    // What the engine asked of the device; streams opened on it carry these.
    std::optional<double> requestedRate;
    std::optional<std::uint32_t> requestedFrames;
    bool rejected = false;

    std::string prop(const std::string& key) const {
        auto found = props.find(key);
        return found == props.end() ? std::string() : found->second;
    }
    bool isSource() const { return mediaClass == "Audio/Source" || mediaClass == "Audio/Duplex"; }
    bool isSink() const { return mediaClass == "Audio/Sink" || mediaClass == "Audio/Duplex"; }
    bool isDevice() const { return isSource() || isSink(); }
    int inputChannels() const;
    int outputChannels() const;
};

struct PipeWireLink {
    std::uint32_t outputNode = 0;
    std::uint32_t inputNode = 0;
};

struct PipeWirePort {
    std::uint32_t node = 0;
    bool isOutput = false;
    bool isMonitor = false;
    std::string channel;
};

class PipeWireConnection {
public:
    // Scoped hold of the loop's lock (recursive: loop callbacks may call back in).
    class Lock {
    public:
        explicit Lock(const PipeWireConnection& connection) : loop_(connection.loop_) { pw_thread_loop_lock(loop_); }
        ~Lock() { pw_thread_loop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pw_thread_loop* loop_;
    };

    // Objects are numbered from `firstObject` (a connection made after a lost one
    // goes on from where that one stopped); `onLost` is called on the loop thread
    // when the daemon goes away.
    static std::shared_ptr<PipeWireConnection> open(std::function<void(const std::string&)> log,
                                                    const std::string& applicationName, std::string& whyNot,
                                                    AudioObjectID firstObject = 100,
                                                    std::function<void()> onLost = {});
    ~PipeWireConnection();

    // Under the lock: a round trip to the daemon, waiting at most `timeoutSeconds`; false on error or timeout.
    bool sync(int timeoutSeconds = 2);
    // Under the lock: waits for the loop to signal, at most `timeoutSeconds`; false on timeout.
    bool wait(int timeoutSeconds);
    void signal() { pw_thread_loop_signal(loop_, false); }

    pw_core* core() const noexcept { return core_; }
    pw_thread_loop* loop() const noexcept { return loop_; }
    bool connected() const noexcept { return connected_; }
    // The error a call gets once the daemon is gone.
    int lostError() const noexcept { return -EPIPE; }

    // Lookups, under the lock.
    PipeWireNode* node(AudioObjectID object);
    PipeWireNode* nodeByGlobal(std::uint32_t global);
    PipeWireNode* nodeByName(const std::string& name);
    const std::map<std::uint32_t, std::unique_ptr<PipeWireNode>>& nodes() const { return nodes_; }
    const std::map<std::uint32_t, PipeWireLink>& links() const { return links_; }
    const std::map<std::uint32_t, PipeWirePort>& ports() const { return ports_; }
    const std::map<std::uint32_t, std::string>& clientPids() const { return clientPids_; }
    std::vector<AudioObjectID> devices() const;
    AudioObjectID defaultDevice(bool input);
    std::string setting(const std::string& key) const;
    double clockRate() const;
    std::uint32_t clockQuantum() const;
    // The quantum the daemon grants a stream asking for `frames`: a power of two within the clock's limits.
    std::uint32_t grantedQuantum(std::uint32_t frames) const;

    // Property listeners, called on the loop thread.
    ListenerID addListener(AudioObjectID object, const PropertyAddress& address, PropertyListener listener);
    bool removeListener(AudioObjectID object, const PropertyAddress& address, ListenerID id);
    void notify(AudioObjectID object, std::initializer_list<FourCharCode> selectors);
    // Called for every registry change (added or removed globals), on the loop thread.
    void addGraphObserver(void* owner, std::function<void()> observer);
    // Under both locks: takes the property listeners (and the listener and object
    // numbers) of `earlier`, a lost connection, so that they hear this one.
    void adoptListeners(PipeWireConnection& earlier);
    AudioObjectID nextObject() const noexcept { return nextObject_; }
    void removeGraphObserver(void* owner);

    void log(const std::string& line) const {
        if (log_) log_(line);
    }
    void checkNode(PipeWireNode& node);

private:
    PipeWireConnection() = default;
    static void onGlobal(void* data, std::uint32_t id, std::uint32_t permissions, const char* type,
                         std::uint32_t version, const spa_dict* props);
    static void onGlobalRemove(void* data, std::uint32_t id);
    static void onCoreDone(void* data, std::uint32_t id, int seq);
    static void onCoreError(void* data, std::uint32_t id, int seq, int res, const char* message);
    static int onMetadataProperty(void* data, std::uint32_t subject, const char* key, const char* type,
                                  const char* value);
    void bindNode(PipeWireNode& node);
    void graphChanged();

    std::function<void(const std::string&)> log_;
    std::function<void()> onLost_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    spa_hook coreListener_{};
    spa_hook registryListener_{};
    bool connected_ = false;
    bool opened_ = false;
    int doneSeq_ = -1;
    int lastError_ = 0;

    struct Metadata {
        PipeWireConnection* owner = nullptr;
        std::string name;
        pw_metadata* proxy = nullptr;
        spa_hook listener{};
        std::map<std::string, std::string> values;
    };
    std::map<std::uint32_t, std::unique_ptr<Metadata>> metadata_;
    std::map<std::uint32_t, std::unique_ptr<PipeWireNode>> nodes_;
    std::map<std::uint32_t, PipeWireLink> links_;
    std::map<std::uint32_t, PipeWirePort> ports_;
    std::map<std::uint32_t, std::string> clientPids_;
    AudioObjectID nextObject_ = 100;

    struct Listener {
        ListenerID id;
        AudioObjectID object;
        PropertyAddress address;
        std::shared_ptr<PropertyListener> callback;
    };
    std::vector<Listener> listeners_;
    ListenerID nextListener_ = 1;
    std::vector<std::pair<void*, std::function<void()>>> graphObservers_;
};

// Real time: the host and sample time of the first of `frames` captured frames
// (at `streamRate`) in the buffer a capture stream is processing. The graph's
// clock marks the start of the cycle; the buffer holds the frames that arrived
// before it, less the delay upstream.
AudioTimeStamp captureTimeStamp(pw_stream* stream, std::uint32_t frames, double streamRate) noexcept;

// One capture stream's host times, kept rising. Buffers left queued while the
// process thread was late come out within one cycle under the same clock
// reading; a block so stamped follows the one before it instead, never
// ending later than it is delivered.
class CaptureClock {
public:
    AudioTimeStamp stamp(pw_stream* stream, std::uint32_t frames, double streamRate) noexcept;

private:
    std::uint64_t lastHost_ = 0;
    std::uint64_t nextHost_ = 0;
};

}  // namespace lumora::platform::audio
