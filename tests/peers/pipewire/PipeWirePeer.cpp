/*
 * Runs a private sound server as child processes and controls it through the PipeWire command-line
 * tools. Starting prepares folders and environment variables first, because the children take
 * their settings from them, and then brings up a bus if none was given, the daemon, the session
 * manager and a tone source. Long-lived processes are kept in two lists, daemons in start order
 * and clients in another, and teardown empties the clients before the daemons. Short queries run
 * to completion and return text, which the waiting methods poll until the graph shows the expected
 * node or default. The static WAV readers at the end work on recorded files and need no running
 * daemon.
 */
#include "tests/peers/pipewire/PipeWirePeer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

// Passed to execve, so a child sees the setenv and unsetenv calls made in launch() before it was
// forked.
extern char** environ;

namespace lumora::testing {
namespace {

namespace fs = std::filesystem;

// The sink lives in the daemon. The source is a client of our own
// (pipewire-tone --source), started once the daemon runs: the daemon's own test
// source drives its links with a timer that it stops for good the first time
// it finds no free buffer, which a busy machine brings about in any run.
constexpr const char* kConfig = R"(context.objects = [
    { factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = "test-sink"
            node.description = "Test Sink"
            media.class      = "Audio/Sink"
            audio.position   = [ FL FR ]
            monitor.channel-volumes = true
        }
    }
]
)";

// Searches the PATH entries from left to right and returns the first executable match, or an empty
// string when there is none. An unset PATH falls back to two usual folders.
std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string all = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // With "/usr/bin:/bin" (13 characters) the entries start at 0 and 9; start then becomes 14 and
    // the loop ends. The last entry has no colon after it, so its end is the string's end.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        const std::string candidate = all.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// The command with a bare program name replaced by its path.
std::vector<std::string> onPath(std::vector<std::string> argv) {
    // A name with a slash is kept as it is. One that is not found becomes an empty string, so the
    // fork still succeeds and the child then exits with 127 because execve fails.
    if (!argv.empty() && argv.front().find('/') == std::string::npos) argv.front() = findProgram(argv.front());
    return argv;
}

// Polls about every 20 ms. The deadline is checked between calls and does not interrupt a
// condition that is running, so a slow query can stretch the wait beyond timeoutMs.
bool waitUntil(int timeoutMs, const auto& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look after the deadline, so a change during the final sleep still counts, and a
    // timeout of 0 still tests the condition once.
    return condition();
}

// Asks with SIGTERM, polls for the exit and reaps the child; one that outlasts the wait gets
// SIGKILL and a blocking waitpid.
void terminate(pid_t pid) {
    // To kill(), 0 means the caller's own process group and -1 means all processes it may signal,
    // so a failed spawn's -1 must not get through.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // 250 rounds of 20 ms give the child about 5 seconds to leave by itself.
    for (int i = 0; i < 250; ++i) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, for instance because it was reaped
        // before.
        if (done == pid || (done < 0 && errno == ECHILD)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

// Builds the peer step by step and hands it out once launch() reports no error. On failure the
// unique_ptr destroys the half-started peer, and its destructor stops whatever was already
// running.
std::unique_ptr<PipeWirePeer> PipeWirePeer::start(std::string& whyNot, const std::string& sessionBus) {
    // pw-dump, pw-record, pw-play and pw-loopback are not checked here; the methods that use them
    // report their absence as an ordinary failure.
    for (const char* program : {"dbus-daemon", "pipewire", "wireplumber", "pw-cli", "pw-metadata", "wpctl"}) {
        if (findProgram(program).empty()) {
            whyNot = std::string(program) + " is not installed";
            return nullptr;
        }
    }
    std::unique_ptr<PipeWirePeer> peer(new PipeWirePeer());
    try {
        peer->root_.emplace("lumora-pipewire");
    } catch (const std::exception&) {
        whyNot = "no temporary directory";
        return nullptr;
    }
    // The folder must exist before this call, since the configuration, the socket and the logs go
    // below it. An empty string means success.
    whyNot = peer->launch(peer->root_->path().string(), sessionBus);
    if (!whyNot.empty()) return nullptr;
    return peer;
}

// Prepares the folders and this process's environment, settles which session bus to use and then
// starts the daemons. Returns the reason for a failure, or an empty string. The environment has to
// be complete before the first spawn, because a child gets a copy that later changes do not reach.
std::string PipeWirePeer::launch(const std::string& root, const std::string& sessionBus) {
    runtime_ = root + "/runtime";
    const std::string config = root + "/config";
    const std::string state = root + "/state";
    std::error_code error;
    fs::create_directories(config + "/pipewire/pipewire.conf.d", error);
    fs::create_directories(state, error);
    fs::create_directories(runtime_, error);
    ::chmod(runtime_.c_str(), 0700);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // pipewire starts and reads it.
    std::ofstream(config + "/pipewire/pipewire.conf.d/50-test-nodes.conf") << kConfig;

    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    ::unsetenv("PIPEWIRE_REMOTE");
    ::unsetenv("PIPEWIRE_RUNTIME_DIR");

    // A bus passed in belongs to the caller: it is not entered in daemons_ and ownsBus_ stays
    // false, so teardown leaves it running.
    if (!sessionBus.empty()) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", sessionBus.c_str(), 1);
        return launchDaemons(root);
    }
    int addressPipe[2];
    // Close-on-exec keeps the pipe's own descriptors out of the started programs; the copy that
    // dup2 puts on the child's standard output does not carry the flag.
    if (::pipe2(addressPipe, O_CLOEXEC) != 0) return "no pipe";
    const pid_t bus = spawnWith({findProgram("dbus-daemon"), "--session", "--nofork", "--print-address=1"}, addressPipe[1]);
    ::close(addressPipe[1]);
    if (bus < 0) {
        ::close(addressPipe[0]);
        return "dbus-daemon did not start";
    }
    // The bus has to be the first entry, because stopDaemon() spares the front and the destructor
    // ends it last.
    daemons_.push_back(bus);
    std::string address;
    char chunk[256];
    // Reads up to the newline, not to the end of the stream: the bus keeps running with its output
    // open, so no end would come. If it exits early, read returns 0 and the loop stops.
    while (address.find('\n') == std::string::npos) {
        const ssize_t got = ::read(addressPipe[0], chunk, sizeof chunk);
        if (got <= 0) break;
        address.append(chunk, static_cast<size_t>(got));
    }
    ::close(addressPipe[0]);
    if (const auto newline = address.find('\n'); newline != std::string::npos) address.resize(newline);
    if (address.empty()) return "dbus-daemon printed no address";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    ownsBus_ = true;
    return launchDaemons(root);
}

// Brings up pipewire, the metadata watcher, wireplumber and the tone source in that order, waiting
// where the next step depends on the last. Both the first start and restartDaemon() come through
// here, so it relies on runtime_ and the environment being set already.
std::string PipeWirePeer::launchDaemons(const std::string& root) {
    const pid_t pipewire = spawnWith({findProgram("pipewire")}, -1);
    if (pipewire < 0) return "pipewire did not start";
    daemons_.push_back(pipewire);
    const std::string socket = runtime_ + "/pipewire-0";
    // Clients connect through this socket, so the watcher below must not start before it exists.
    if (!waitUntil(10000, [&] { return ::access(socket.c_str(), F_OK) == 0; })) return "pipewire made no socket";
    // The daemon (0.3.65) forwards a metadata change only to the bindings
    // still waiting for the session manager's answer while any is waiting,
    // and counts a binding that leaves unanswered as waiting for good: from
    // then on every client bound before hears no change of that metadata. A
    // short-lived pw-metadata that is quitting when the session manager
    // creates "default" binds it in its last loop turn and leaves unanswered.
    // So one long-lived watcher sees "default" appear, and one-shot queries
    // (which find it in their first listing and wait for their binding) start
    // only after that.
    const std::string watchLog = root + "/metadata-watch.log";
    // Truncating matters on a restart: the line left by the previous run would otherwise make the
    // new "default" metadata look present at once.
    const int watchFd = ::open(watchLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (watchFd < 0) return "no metadata watch log";
    const pid_t watcher = spawnWith({findProgram("pw-metadata"), "-m", "-n", "default"}, watchFd);
    ::close(watchFd);
    if (watcher < 0) return "pw-metadata did not start";
    children_.push_back(watcher);  // stopped before the daemons, long after its binding was answered
    const pid_t wireplumber = spawnWith({findProgram("wireplumber")}, -1);
    if (wireplumber < 0) return "wireplumber did not start";
    daemons_.push_back(wireplumber);
    // The log is read afresh on each poll, and the early return keeps pw-metadata from running
    // until the watcher has reported. A failed query counts as "not yet".
    const bool ready = waitUntil(15000, [&] {
        std::ifstream watched(watchLog);
        const std::string seen((std::istreambuf_iterator<char>(watched)), std::istreambuf_iterator<char>());
        if (seen.find("Found \"default\" metadata") == std::string::npos) return false;
        return tool({"pw-metadata", "-n", "default", "0", "default.audio.sink"}).value_or("").find("test-sink") !=
               std::string::npos;
    });
    if (!ready) return "the default metadata did not appear";
    // Arguments are node name, description, frequency and amplitude. spawn() lists the process
    // among the clients, so a restart stops it and this line starts it again.
    if (spawn({LUMORA_PIPEWIRE_TONE, "--source", "test-source", "Test Source", "440", "0.5"}) < 0) {
        return "the tone source did not start";
    }
    const bool sourceReady = waitUntil(15000, [&] {
        return tool({"pw-metadata", "-n", "default", "0", "default.audio.source"}).value_or("").find("test-source") !=
               std::string::npos;
    });
    if (!sourceReady) return "the tone source did not become the default source";
    return {};
}

// Clients go first, while their server still runs, then the session manager and pipewire, then a
// bus of its own. The temporary folder is a member, so it is destroyed after this body, when the
// processes using it have been stopped.
PipeWirePeer::~PipeWirePeer() {
    for (pid_t child : children_) terminate(child);
    stopDaemon();
    if (!daemons_.empty()) terminate(daemons_.front());
    daemons_.clear();
}

// Pops from the back, so the start order in daemons_ decides the stop order. With its own bus the
// list shrinks from 3 to 1, with a shared one from 2 to 0; a second call finds nothing to do.
// Clients stay listed in children_.
void PipeWirePeer::stopDaemon() {
    // wireplumber first, then pipewire; its own bus (the first) stays until the end.
    while (daemons_.size() > (ownsBus_ ? 1U : 0U)) {
        terminate(daemons_.back());
        daemons_.pop_back();
    }
}

// Skips launch(), because the folders, the environment and the bus outlive the restart. players_
// is not reset, so later node names differ from those used before.
bool PipeWirePeer::restartDaemon(std::string& whyNot) {
    for (pid_t child : children_) terminate(child);
    children_.clear();
    // The loopback was stopped with the other clients; forgetting its pid lets addMicrophone()
    // build a new one.
    microphone_ = -1;
    stopDaemon();
    whyNot = launchDaemons(root_->path().string());
    return whyNot.empty();
}

// Forks and executes argv[0], which must already be a path. The result is -1 when the fork fails;
// a program that cannot be executed shows up later as exit status 127. A stdoutFd below 0 discards
// the output, and the caller still has to close a descriptor it passed.
pid_t PipeWirePeer::spawnWith(const std::vector<std::string>& argv, int stdoutFd) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // Taken before the fork so that the child can tell whether its parent is still the same
    // process.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The daemons and players go when the test goes, even when it is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers a parent that dies after prctl. If it died before that, the
        // child already has another parent and leaves here.
        if (::getppid() != parent) ::_exit(127);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(stdoutFd >= 0 ? stdoutFd : null, STDOUT_FILENO);
        if (std::getenv("LUMORA_PIPEWIRE_PEER_VERBOSE") == nullptr) ::dup2(null, STDERR_FILENO);
        ::execve(args[0], args.data(), environ);
        ::_exit(127);
    }
    return pid;
}

// Registers the child so that stop(), restartDaemon() and the destructor can find it. A positive
// pid says that the fork worked, not that the program is running.
pid_t PipeWirePeer::spawn(const std::vector<std::string>& argv) {
    const pid_t pid = spawnWith(onPath(argv), -1);
    if (pid > 0) children_.push_back(pid);
    return pid;
}

pid_t PipeWirePeer::playTone(double frequencyHz, const std::string& executableName, double amplitude) {
    return play({std::to_string(frequencyHz), std::to_string(amplitude)}, executableName);
}

// The tone program refuses a bpm outside 20 to 400 and exits; its node then never appears, and
// this returns -1 after the wait in spawnNode().
pid_t PipeWirePeer::playBeat(double bpm, const std::string& executableName) {
    return play({"--beat", std::to_string(bpm)}, executableName);
}

// Copies the tone program to bin/<executableName> on first use and reuses that copy for later
// players of the same name.
pid_t PipeWirePeer::play(const std::vector<std::string>& arguments, const std::string& executableName) {
    // The name becomes one path component below bin, so a slash would point to another folder.
    if (executableName.empty() || executableName.find('/') != std::string::npos) return -1;
    const std::string program = root_->path().string() + "/bin/" + executableName;
    std::error_code error;
    if (!fs::exists(program, error)) {
        fs::create_directories(root_->path().string() + "/bin", error);
        fs::copy_file(LUMORA_PIPEWIRE_TONE, program, error);
        if (error) return -1;
    }
    // The counter is shared by all players, including the microphone's: "tone-a.1" may be followed
    // by "microphone-player.2".
    const std::string nodeName = executableName + "." + std::to_string(++players_);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The node name goes last because the tone program expects it after the frequency and
    // amplitude, or after the bpm.
    argv.push_back(nodeName);
    return spawnNode(argv, nodeName);
}

pid_t PipeWirePeer::spawnNode(const std::vector<std::string>& argv, const std::string& nodeName) {
    const pid_t pid = spawn(argv);
    // A child whose node does not show up in time is stopped, so -1 leaves no process behind for
    // the caller to clean up.
    if (pid > 0 && !waitForNode(nodeName)) {
        stop(pid);
        return -1;
    }
    return pid;
}

void PipeWirePeer::stop(pid_t pid) {
    // Pids that are not listed are ignored: -1, a child stopped earlier, or a process this peer
    // did not start as a client. This also makes a second stop() harmless.
    if (std::find(children_.begin(), children_.end(), pid) == children_.end()) return;
    std::erase(children_, pid);
    terminate(pid);
}

// Runs one command to its end and collects its output, without a time limit. The child is reaped
// here and so does not enter children_.
std::optional<std::string> PipeWirePeer::tool(const std::vector<std::string>& argv) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    const pid_t pid = spawnWith(onPath(argv), out[1]);
    ::close(out[1]);
    std::string text;
    char chunk[4096];
    for (;;) {
        // Draining the pipe comes before waitpid: a child with more output than the pipe holds
        // would block on writing while this side waited for its exit. If the fork failed, no
        // writer is left and the first read ends the loop.
        const ssize_t got = ::read(out[0], chunk, sizeof chunk);
        if (got <= 0) break;
        text.append(chunk, static_cast<size_t>(got));
    }
    ::close(out[0]);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    if (pid <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

bool PipeWirePeer::waitForNode(const std::string& name, int timeoutMs) {
    // The closing quote makes the match exact at the end: a search for "tone-a.1" does not find
    // "tone-a.10".
    const std::string needle = "node.name = \"" + name + "\"";
    return waitUntil(timeoutMs, [&] { return tool({"pw-cli", "ls", "Node"}).value_or("").find(needle) != std::string::npos; });
}

std::optional<std::string> PipeWirePeer::nodeState(const std::string& name) {
    const auto dump = tool({"pw-dump"});
    if (!dump) return std::nullopt;
    // With exceptions turned off, malformed output gives a discarded value, which is not an array
    // and ends in nullopt below.
    const auto objects = nlohmann::json::parse(*dump, nullptr, false);
    if (!objects.is_array()) return std::nullopt;
    for (const auto& object : objects) {
        if (object.value("type", "") != "PipeWire:Interface:Node") continue;
        const auto info = object.find("info");
        if (info == object.end() || !info->is_object()) continue;
        const auto props = info->find("props");
        if (props == info->end() || !props->is_object() || props->value("node.name", "") != name) continue;
        const auto state = info->find("state");
        if (state != info->end() && state->is_string()) return state->get<std::string>();
    }
    return std::nullopt;
}

// pw-cli exits after the request, so object.linger keeps the node alive without its creator. The
// command's own result is ignored; success means that a node of that name is listed.
bool PipeWirePeer::addNullNode(const std::string& name, bool sink) {
    const std::string props = std::string("{ factory.name = support.null-audio-sink node.name = \"") + name +
                              "\" media.class = \"" + (sink ? "Audio/Sink" : "Audio/Source/Virtual") +
                              "\" audio.position = [ FL FR ] object.linger = true }";
    tool({"pw-cli", "create-node", "adapter", props});
    return waitForNode(name);
}

bool PipeWirePeer::removeNode(const std::string& name) {
    tool({"pw-cli", "destroy", name});
    const std::string needle = "node.name = \"" + name + "\"";
    return waitUntil(10000, [&] {
        const auto listing = tool({"pw-cli", "ls", "Node"});
        // A failed listing must not pass for a node that is gone, so the output has to be there
        // and lack the name.
        return listing && listing->find(needle) == std::string::npos;
    });
}

pid_t PipeWirePeer::recordSink(const std::string& sinkName, const std::string& wavPath, bool floats) {
    const std::string recorder = findProgram("pw-record");
    if (recorder.empty()) return -1;
    // A capture stream aimed at a sink takes that sink's monitor.
    const pid_t pid = spawn({recorder, "--target", sinkName, "-P", "{ stream.capture.sink = true }", "--format", floats ? "f32" : "s16",
                             "--rate", "48000", "--channels", "2", wavPath});
    // Recording once samples arrive, not when the file is made: a stream not
    // yet linked to the monitor would miss a short sound played meanwhile.
    const auto recording = [&] {
        std::error_code error;
        const auto size = fs::file_size(wavPath, error);
        // 44 bytes is the size of a plain WAV header. The further 4096 bytes are 1024 stereo
        // frames of 16 bits, about 21 ms at 48 kHz, or 512 frames of floats.
        return !error && size > 44 + 4096;
    };
    if (pid > 0 && !waitUntil(10000, recording)) {
        stop(pid);
        return -1;
    }
    return pid;
}

// Averages squares over whole windows and returns one root per window. A last window that is not
// full is dropped; a file without a data chunk gives an empty result.
std::vector<float> PipeWirePeer::loudnessOf(const std::string& wavPath, double windowSeconds) {
    std::ifstream in(wavPath, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> loudness;
    const auto data = bytes.find("data");
    // Written as a negation so that NaN is turned away along with zero and negative lengths.
    if (data == std::string::npos || !(windowSeconds > 0)) return loudness;
    constexpr std::size_t frameBytes = 4;  // two 16-bit channels
    // 0.5 seconds make 24000 frames. The minimum of 1 keeps a tiny window from becoming 0, a count
    // that frames would never equal.
    const auto window = std::max<std::size_t>(1, static_cast<std::size_t>(windowSeconds * 48000));
    double sum = 0;
    std::size_t frames = 0;
    // Skips the 4-byte tag and the 4-byte length after it. The stored length is not used, so a
    // file still being written is read as far as it goes, and an incomplete last frame is left
    // out.
    for (std::size_t i = data + 8; i + frameBytes <= bytes.size(); i += frameBytes) {
        for (std::size_t channel = 0; channel < 2; ++channel) {
            std::int16_t sample = 0;
            std::memcpy(&sample, bytes.data() + i + 2 * channel, 2);
            const double value = sample / 32768.0;
            sum += value * value;
        }
        if (++frames == window) {
            // Two samples per frame, hence 2 * window. If all samples are 16384, each value is
            // 0.5, the mean square 0.25 and the result 0.5.
            loudness.push_back(static_cast<float>(std::sqrt(sum / double(2 * window))));
            sum = 0;
            frames = 0;
        }
    }
    return loudness;
}

PipeWirePeer::Levels PipeWirePeer::levelsOf(const std::string& wavPath, int threshold) {
    std::ifstream in(wavPath, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Levels levels;
    const auto data = bytes.find("data");
    if (data == std::string::npos) return levels;
    for (std::size_t i = data + 8; i + 1 < bytes.size(); i += 2) {
        std::int16_t sample = 0;
        std::memcpy(&sample, bytes.data() + i, 2);
        // Widened to int first: the magnitude of -32768 is 32768, which does not fit in 16 bits.
        // The peak can therefore be 32768.
        const int magnitude = std::abs(static_cast<int>(sample));
        levels.peak = std::max(levels.peak, magnitude);
        // Strictly above: with a threshold of 1000, a sample of 1000 does not count and -1001
        // does.
        levels.loudSamples += magnitude > threshold ? 1 : 0;
    }
    return levels;
}

std::vector<float> PipeWirePeer::floatSamplesOf(const std::string& wavPath) {
    std::ifstream in(wavPath, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples;
    const auto data = bytes.find("data");
    if (data == std::string::npos) return samples;
    // Takes complete 4-byte samples, so 11 bytes of data give 2 and the last 3 bytes are ignored.
    // Values are not clamped, which keeps those beyond 1.0 visible.
    for (std::size_t i = data + 8; i + 3 < bytes.size(); i += 4) {
        float sample = 0;
        std::memcpy(&sample, bytes.data() + i, 4);
        samples.push_back(sample);
    }
    return samples;
}

float PipeWirePeer::floatPeakOf(const std::string& wavPath) {
    // Stays 0 for a file without samples, so a silent recording and an empty one look the same
    // here.
    float peak = 0;
    for (const float sample : floatSamplesOf(wavPath)) peak = std::max(peak, std::abs(sample));
    return peak;
}

// Writes the wish under "default.configured.audio." and then polls "default.audio.", where the
// session manager publishes its choice. Success of the first command alone does not mean that the
// default has changed.
bool PipeWirePeer::setDefault(const std::string& kind, const std::string& name) {
    const auto set = tool({"pw-metadata", "-n", "default", "0", "default.configured.audio." + kind,
                           "{ \"name\": \"" + name + "\" }", "Spa:String:JSON"});
    return set && waitUntil(10000, [&] {
               return tool({"pw-metadata", "-n", "default", "0", "default.audio." + kind}).value_or("").find(name) !=
                      std::string::npos;
           });
}

bool PipeWirePeer::setDefaultSink(const std::string& name) { return setDefault("sink", name); }

bool PipeWirePeer::addMicrophone() {
    // Makes repeated calls cheap. Before the first call microphone_ is -1, which is never in the
    // list because spawn() adds positive pids.
    if (std::find(children_.begin(), children_.end(), microphone_) != children_.end()) return true;
    const std::string loopback = findProgram("pw-loopback");
    if (loopback.empty()) return false;
    // The source side is of class Audio/Source, not Audio/Source/Virtual:
    // the app lists only real sources as microphones.
    microphone_ = spawn({loopback, "--channels", "1", "-m", "[ MONO ]", "--capture-props",
                         "{ media.class = Audio/Sink node.name = mic-feed "
                         "node.description = \"Test Microphone Input\" }",
                         "--playback-props",
                         "{ media.class = Audio/Source node.name = test-mic "
                         "node.description = \"Test Microphone\" }"});
    // Both ends must be in the graph: "test-mic" before it can become the default, and "mic-feed"
    // because playIntoMicrophone() targets it.
    if (microphone_ > 0 && waitForNode("test-mic") && waitForNode("mic-feed") &&
        setDefault("source", "test-mic")) {
        return true;
    }
    // Undoes a partial start so that the next call begins anew; stop() ignores the -1 of a failed
    // spawn.
    stop(microphone_);
    microphone_ = -1;
    return false;
}

pid_t PipeWirePeer::playIntoMicrophone(const std::string& wavPath) {
    const std::string player = findProgram("pw-play");
    // The player is looked up first, so a missing pw-play does not leave a new microphone and a
    // changed default behind.
    if (player.empty() || !addMicrophone()) return -1;
    // A name of its own, so that waiting for it is not answered by an earlier player still leaving.
    const std::string nodeName = "microphone-player." + std::to_string(++players_);
    return spawnNode({player, "--target", "mic-feed", "-P", "{ node.name = " + nodeName + " }", wavPath},
                     nodeName);
}

// wpctl is given the node's numeric id, so the name is first turned into one through the listing.
bool PipeWirePeer::setVolume(const std::string& nodeName, double volume) {
    const std::string listing = tool({"pw-cli", "ls", "Node"}).value_or("");
    const auto at = listing.find("node.name = \"" + nodeName + "\"");
    if (at == std::string::npos) return false;
    // Each object opens with "\tid <number>, type ..."; properties are indented deeper.
    const auto idAt = listing.rfind("\tid ", at);
    if (idAt == std::string::npos) return false;
    // Four characters, the tab, "id" and a space, come before the number, and atoi stops at the
    // comma: "\tid 42, type" gives 42.
    const std::string id = std::to_string(std::atoi(listing.c_str() + idAt + 4));
    return tool({"wpctl", "set-volume", id, std::to_string(volume)}).has_value();
}

}  // namespace lumora::testing
