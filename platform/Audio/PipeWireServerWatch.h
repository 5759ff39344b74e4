#pragma once

// Internal to the PipeWire half of the platform layer: waits for a lost
// daemon to come back. A restarted daemon makes its socket again
// ($PIPEWIRE_RUNTIME_DIR, else $XDG_RUNTIME_DIR; named by $PIPEWIRE_REMOTE, else
// "pipewire-0"), so one thread of its own waits in poll() on inotify for that
// name: nothing runs while the daemon is away or while it answers. Each time
// the socket is there it calls `attempt`; while attempts fail and the socket
// stays (a daemon still starting, a socket systemd keeps for a daemon it
// restarts, one a killed daemon left behind) they are made again after 0.25 s,
// doubling up to 32 s; a socket that goes is waited for again.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace lumora::platform::audio {

class PipeWireServerWatch {
public:
    struct Socket {
        std::string folder;
        std::string name;
    };
    // Where this process's clients find the daemon; empty without a runtime folder.
    static Socket socket();

    // `attempt` (on the watch's thread) returns true once the daemon answers
    // again, which ends the wait until the next serverLost(); `log` hears why
    // the daemon cannot be watched for.
    PipeWireServerWatch(std::function<bool()> attempt, std::function<void(const std::string&)> log);
    ~PipeWireServerWatch();
    PipeWireServerWatch(const PipeWireServerWatch&) = delete;
    PipeWireServerWatch& operator=(const PipeWireServerWatch&) = delete;

    // From any thread, without blocking: the daemon went away, wait for it.
    void serverLost() noexcept;

private:
    // What the thread uses, kept by it: the last holder of the watch may be an
    // attempt on that very thread, which then leaves it to end on its own.
    struct State {
        std::function<bool()> attempt;
        std::function<void(const std::string&)> log;
        int wake = -1;  // an eventfd
        std::atomic<bool> quit{false};
        ~State();
    };
    static void run(State& state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace lumora::platform::audio
