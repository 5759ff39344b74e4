// The process loopback: the audio output of one process (and its helpers),
// or, when that cannot be set up, everything the default sink plays.

#include "plugins/soundtap/AudioCapture.h"

#include <syslog.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "ProcessIdentity/ProcessIdentity.h"
#include "plugins/soundtap/PipeWireGraph.h"
#include "plugins/soundtap/ProcessMatch.h"
#include "plugins/soundtap/SampleRing.h"

namespace soundtap {
namespace {

// A limit for one wait, not for the whole start: a tap that times out after 5000 ms is followed by
// a fresh connection and up to 5000 ms more for the sink monitor.
constexpr int kStartWaitMs = 5000;

enum class Path : int { none = 0, processTap = 1, sinkMonitor = 2 };

struct State {
    std::atomic<bool> capturing{false};
    std::atomic<int> path{0};
    std::atomic<int> rate{0};
    SampleRing ring;
    // Start, stop and the session itself: the renderer's thread only ever
    // waits here, the audio thread never takes it.
    std::mutex controlMutex;
    // Can be set while capturing is false: when the system ends the stream only the flag drops,
    // and the next start or stop releases the graph.
    std::unique_ptr<PipeWireGraph> session;
    std::mutex errorMutex;
    std::string lastError;
};

State& state() {
    // Lives as long as the library: the buffer outlives every stop.
    static State* instance = new State();
    return *instance;
}

void systemLog(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
void systemLog(int priority, const char* format, ...) {
    static std::once_flag once;
    // openlog keeps the pointer to the name instead of copying it, so it has to be a string that
    // lives as long as the process, as a literal does.
    std::call_once(once, [] { ::openlog("SoundTap", LOG_PID, LOG_USER); });
    va_list args;
    va_start(args, format);
    ::vsyslog(priority, format, args);
    va_end(args);
}

// Stores the text for AudioCapture_GetLastError and hands the status back. A status of 0 stores
// the message alone; fail(-1, "x") stores "x (OSStatus -1)". A start that fell back to the sink
// monitor returns 0 and still leaves the tap's reason here.
int fail(int status, const std::string& message) {
    std::string text = message;
    if (status != 0) text += " (OSStatus " + std::to_string(status) + ")";
    std::lock_guard lock(state().errorMutex);
    state().lastError = std::move(text);
    return status;
}

void clearError() {
    std::lock_guard lock(state().errorMutex);
    state().lastError.clear();
}

// Captures pid and bundle by value, because a running tap keeps the filter after start has
// returned. With pid 4210, a client of pid 4377 passes only if its binary counts as a helper of
// the bundle; pid 0 matches nobody by number.
PipeWireGraph::ClientFilter filterFor(int pid, const std::optional<std::string>& bundle) {
    return [pid, bundle](const AudioClient& client) {
        if (bundle && isBrowserHelperBundle(*bundle, client.binary)) return true;
        return pid != 0 && client.pid && *client.pid == pid;
    };
}

// The session is held by `State`; its end is only noted here (Stop releases it).
void watchEnd(PipeWireGraph& session) {
    // Runs on the PipeWire loop thread. Destroying the session here would make that thread join
    // itself, and taking controlMutex could deadlock with a stop that holds it while joining the
    // loop.
    session.onEnded([] {
        state().capturing.store(false);
        systemLog(LOG_WARNING, "[AudioCapture] the capture stream was ended by the system");
    });
}

// Reuses the connection it is given and opens one when handed null. The caller holds controlMutex.
// On success the graph moves into State; on failure it is torn down and the stored error is
// replaced.
int startSinkMonitor(State& s, std::unique_ptr<PipeWireGraph> session) {
    std::string error;
    if (!session) session = PipeWireGraph::connect(error);
    if (session) {
        s.capturing.store(true);
        s.ring.clear();
        if (session->startSinkMonitor(s.ring, error, kStartWaitMs)) {
            const int rate = session->sampleRate();
            s.rate.store(rate > 0 ? rate : 48000);
            s.path.store(static_cast<int>(Path::sinkMonitor));
            watchEnd(*session);
            s.session = std::move(session);
            // It hears everything, this process too: never silently.
            systemLog(LOG_WARNING, "[AudioCapture] process tap unavailable; capturing the default sink's monitor");
            return 0;
        }
        s.capturing.store(false);
    }
    session.reset();
    systemLog(LOG_WARNING, "[AudioCapture] sink monitor failed: %s", error.c_str());
    fail(-1, "ScreenCaptureKit audio capture failed");
    return -1;
}

int start(int pid) {
    State& s = state();
    std::lock_guard control(s.controlMutex);
    // A second start during a capture succeeds without effect, even for another pid: the first
    // target stays until a stop.
    if (s.capturing.load()) return 0;
    // A session the system ended is released before a new one starts.
    s.session.reset();
    clearError();

    const std::optional<std::string> bundle = lumora::platform::bundleIdForRunningPid(pid);
    std::string error;
    std::unique_ptr<PipeWireGraph> session = PipeWireGraph::connect(error);
    if (!session) {
        fail(0, error);
        return startSinkMonitor(s, nullptr);
    }
    const auto keep = filterFor(pid, bundle);
    const size_t kept = session->countClients(keep);
    if (kept == 0) {
        fail(0, bundle ? "No HAL audio clients for browser bundle yet (helpers haven't opened output streams); will "
                         "rely on HAL listener to retry"
                       : "Failed to translate PID to process AudioObjectID");
        return startSinkMonitor(s, std::move(session));
    }
    systemLog(LOG_INFO, "[AudioCapture] StartProcessTap pid=%d bundle=%s → tapping %zu AudioObject(s)", pid,
              bundle ? bundle->c_str() : "<unknown>", kept);
    s.capturing.store(true);
    // Emptied before the stream exists, so leftovers of an earlier capture are dropped while
    // samples that arrive during the start are kept.
    s.ring.clear();
    if (!session->startTap(keep, s.ring, error, kStartWaitMs)) {
        s.capturing.store(false);
        systemLog(LOG_WARNING, "[AudioCapture] process tap did not start: %s", error.c_str());
        fail(0, "AudioDeviceStart failed");
        session.reset();
        return startSinkMonitor(s, nullptr);
    }
    const int rate = session->sampleRate();
    s.rate.store(rate > 0 ? rate : 48000);
    s.path.store(static_cast<int>(Path::processTap));
    watchEnd(*session);
    s.session = std::move(session);
    return 0;
}

void stop() {
    State& s = state();
    std::lock_guard control(s.controlMutex);
    const bool wasCapturing = s.capturing.exchange(false);
    // Also a session the system ended: its stream and links are released here.
    if (!wasCapturing && !s.session) return;
    // The session goes before the ring is cleared: once the stream is destroyed nothing appends
    // any more, so the ring stays empty after the stop.
    s.session.reset();
    s.path.store(0);
    s.rate.store(0);
    s.ring.clear();
}

// Asks over a short-lived connection of its own, leaving a running capture alone. The answer is 1
// for a running output, 0 for none and -1 when it cannot be told, such as for a pid without a
// bundle id.
int outputState(int pid) {
    const std::optional<std::string> bundle = lumora::platform::bundleIdForRunningPid(pid);
    if (!bundle) return -1;
    std::string error;
    const auto graph = PipeWireGraph::connect(error);
    if (!graph) return -1;
    if (graph->clientCount() == 0) return 0;
    return graph->outputState(filterFor(pid, bundle));
}

template <typename F, typename R>
R guarded(F&& body, R onFailure) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        fail(-1, e.what());
    } catch (...) {
        fail(-1, "unexpected failure");
    }
    return onFailure;
}

}  // namespace
}  // namespace soundtap

using namespace soundtap;

extern "C" {

int32_t AudioCapture_StartProcessLoopback(int32_t pid) {
    return guarded([pid] { return start(pid); }, -1);
}

int32_t AudioCapture_Read(float* destination, int32_t capacity) {
    // A negative capacity must stop here, since the cast to size_t below would turn -1 into a huge
    // count.
    if (destination == nullptr || capacity <= 0) return 0;
    return guarded([&] { return static_cast<int32_t>(state().ring.read(destination, static_cast<size_t>(capacity))); },
                   0);
}

void AudioCapture_Stop(void) {
    guarded(
        [] {
            stop();
            return 0;
        },
        0);
}

int32_t AudioCapture_IsCapturing(void) { return state().capturing.load() ? 1 : 0; }

int32_t AudioCapture_GetSampleRate(void) { return state().rate.load(); }

int32_t AudioCapture_GetProcessOutputState(int32_t pid) {
    return guarded([pid] { return outputState(pid); }, -1);
}

const char* AudioCapture_GetLastError(void) {
    // One copy per thread: the returned pointer holds until the same thread asks again or ends,
    // whatever other threads store meanwhile.
    thread_local std::string tls_copy;
    try {
        std::lock_guard lock(state().errorMutex);
        tls_copy = state().lastError;
    } catch (...) {
        // Out of memory for the copy: the caller reads an empty text, the error stays stored.
        tls_copy.clear();
    }
    return tls_copy.c_str();
}

}  // extern "C"
