#pragma once
// One connection to the PipeWire daemon on its own thread loop: it follows
// the clients, output streams and ports of the graph, and runs at most one
// capture stream of ours, either linked by hand to the output streams of
// chosen clients (later ones too) or autoconnected to the default sink's
// monitor. Every member is called from outside the loop thread; callbacks of
// the capture stream arrive on the loop's real-time side.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace soundtap {

class SampleRing;

struct AudioClient {
    uint32_t id = 0;
    std::optional<int> pid;         // "pipewire.sec.pid", set by the daemon
    std::optional<std::string> binary;  // "application.process.binary"
};

class PipeWireGraph {
public:
    using ClientFilter = std::function<bool(const AudioClient&)>;

    // Connected and synchronised with the daemon, or null with the reason.
    static std::unique_ptr<PipeWireGraph> connect(std::string& error);
    ~PipeWireGraph();

    PipeWireGraph(const PipeWireGraph&) = delete;
    PipeWireGraph& operator=(const PipeWireGraph&) = delete;

    // Clients the daemon knows that pass the filter.
    size_t countClients(const ClientFilter& filter);
    size_t clientCount();

    // 1 when an output stream of a passing client is running, 0 when none
    // is (or there are none), -1 when none of their states could be read.
    int outputState(const ClientFilter& filter);

    // Our capture stream linked to every output stream of the passing
    // clients, now and later. False with the reason when it does not start
    // within the wait.
    bool startTap(const ClientFilter& filter, SampleRing& ring, std::string& error, int waitMs);
    // Our capture stream on the default sink's monitor (everything played,
    // ours included). False when it is not streaming within the wait.
    bool startSinkMonitor(SampleRing& ring, std::string& error, int waitMs);

    // The negotiated rate of the capture stream, 0 before one is known.
    int sampleRate() const { return rate_.load(); }
    // Called on the loop thread when the daemon ends our stream or goes away.
    void onEnded(std::function<void()> ended);

    struct Impl;

private:
    PipeWireGraph();
    std::unique_ptr<Impl> impl_;
    std::atomic<int> rate_{0};
};

}  // namespace soundtap
