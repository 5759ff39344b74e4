/*
 * Waits on its own thread for a lost PipeWire daemon to come back, calling the given attempt until
 * it succeeds. serverLost() writes to an eventfd that wakes run(), which then watches the socket's
 * folder with inotify and tries at once, whenever the socket is made, and after growing delays.
 * Success ends the waiting until the next serverLost(). The thread holds State by shared_ptr and
 * may outlive the object, and quit must be set before the wake-up so that the loop sees it.
 */
#include "Audio/PipeWireServerWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace lumora::platform::audio {

namespace {

// The delay doubles with each failure: 250, 500, 1000 and so on, up to 250 << 7 = 32000 at the
// eighth and later ones. Capping the shift at 7 keeps it from overflowing.
constexpr int kFirstRetryMs = 250;
constexpr int kLastRetryMs = 32'000;

// Whether an inotify read names `name` made (or moved in) in the watched folder.
bool names(const char* events, ssize_t length, const std::string& name) {
    bool seen = false;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
        inotify_event event{};
        // Copied out because the char buffer need not be aligned for the struct.
        std::memcpy(&event, events + at, sizeof event);
        const auto size = static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        if (at + size > length) break;
        // The name is padded with NULs up to event.len, so the string is built to stop at the
        // first one.
        if (event.len > 0 && name == std::string(events + at + sizeof(inotify_event))) seen = true;
        at += size;
    }
    return seen;
}

}  // namespace

PipeWireServerWatch::Socket PipeWireServerWatch::socket() {
    Socket socket;
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    socket.name = remote != nullptr && *remote != '\0' ? remote : "pipewire-0";
    // A path such as "/run/user/1000/pipewire-0" carries its own folder and makes the runtime
    // variables irrelevant.
    if (const auto slash = socket.name.rfind('/'); slash != std::string::npos) {
        socket.folder = socket.name.substr(0, slash);
        socket.name = socket.name.substr(slash + 1);
        return socket;
    }
    for (const char* variable : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
        if (const char* folder = std::getenv(variable); folder != nullptr && *folder != '\0') {
            socket.folder = folder;
            return socket;
        }
    }
    // An empty folder tells run() that there is nothing to watch.
    return socket;
}

PipeWireServerWatch::State::~State() {
    // Closed only with the last reference, so neither the thread nor serverLost() can use a
    // descriptor number that has been reused.
    if (wake >= 0) ::close(wake);
}

PipeWireServerWatch::PipeWireServerWatch(std::function<bool()> attempt, std::function<void(const std::string&)> log)
    : state_(std::make_shared<State>()) {
    state_->attempt = std::move(attempt);
    state_->log = std::move(log);
    state_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state_->wake < 0) {
        if (state_->log)
            state_->log(fmt::format("the audio server is not watched for: no eventfd ({})", std::strerror(errno)));
        return;
    }
    thread_ = std::thread([state = state_] { run(*state); });
}

PipeWireServerWatch::~PipeWireServerWatch() {
    state_->quit = true;
    serverLost();
    if (!thread_.joinable()) return;
    // If attempt() releases the last owner, this runs on the watch thread itself, which cannot
    // join itself; State lives on in the thread's copy.
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

void PipeWireServerWatch::serverLost() noexcept {
    if (state_->wake < 0) return;
    // The eventfd adds writes up, so several losses before the next read cause one wake-up.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(state_->wake, &one, sizeof one);
}

void PipeWireServerWatch::run(State& state) {
    bool waiting = false;
    int watch = -1;
    int retryMs = -1;  // -1: no retry due, wait for the socket to be made
    int attempts = 0;
    std::string path;
    std::string name;
    const int notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    auto stopWaiting = [&] {
        if (watch >= 0) ::inotify_rm_watch(notify, watch);
        watch = -1;
        waiting = false;
        retryMs = -1;
    };
    auto tryNow = [&] {
        // Without a socket file timed retries are pointless; only an inotify event brings the next
        // try.
        if (::access(path.c_str(), F_OK) != 0) {
            retryMs = -1;
            return;
        }
        ++attempts;
        if (state.attempt()) {
            stopWaiting();
            return;
        }
        // A socket that systemd holds stays while the daemon behind it restarts: no new socket will tell.
        retryMs = std::min(kFirstRetryMs << std::min(attempts - 1, 7), kLastRetryMs);
    };
    while (!state.quit) {
        std::array<pollfd, 2> fds{pollfd{state.wake, POLLIN, 0}, pollfd{notify, POLLIN, 0}};
        const int count = ::poll(fds.data(), waiting && notify >= 0 ? 2 : 1, waiting ? retryMs : -1);
        if (state.quit) break;
        // After an interruption revents are still zero and count is negative, so the round falls
        // through to a new poll.
        if (count < 0 && errno != EINTR) break;
        if ((fds[0].revents & POLLIN) != 0) {
            std::uint64_t value = 0;
            // Resets the counter; otherwise poll would return at once forever.
            [[maybe_unused]] const auto got = ::read(state.wake, &value, sizeof value);
            if (state.quit) break;
            // A further loss while already waiting leaves the current watch and delay as they are.
            if (!waiting) {
                const auto socket = PipeWireServerWatch::socket();
                if (socket.folder.empty() || notify < 0) {
                    if (state.log) state.log("the audio server is not watched for: no runtime folder or no inotify");
                    continue;
                }
                name = socket.name;
                path = socket.folder + "/" + socket.name;
                // Set before the first try, so a socket made in between still raises an event.
                // IN_MOVED_TO covers one renamed into place.
                watch = ::inotify_add_watch(notify, socket.folder.c_str(), IN_CREATE | IN_MOVED_TO);
                if (watch < 0) {
                    if (state.log)
                        state.log(fmt::format("the audio server is not watched for: {} ({})", socket.folder,
                                         std::strerror(errno)));
                    continue;
                }
                waiting = true;
                attempts = 0;
                // It may be back already.
                tryNow();
            }
            continue;
        }
        if (!waiting) continue;
        if (count > 0 && (fds[1].revents & POLLIN) != 0) {
            std::array<char, 4096> events{};
            bool made = false;
            // Reads until the queue is empty; names() stands first in the expression so that every
            // batch is parsed.
            for (ssize_t got; (got = ::read(notify, events.data(), events.size())) > 0;)
                made = names(events.data(), got, name) || made;
            if (made) {
                // A fresh socket starts the delays again from 250 ms.
                attempts = 0;
                tryNow();
            }
        } else if (count == 0) {
            tryNow();
        }
    }
    if (watch >= 0) ::inotify_rm_watch(notify, watch);
    if (notify >= 0) ::close(notify);
}

}  // namespace lumora::platform::audio
