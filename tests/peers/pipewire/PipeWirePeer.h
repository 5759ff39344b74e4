#pragma once
// A private PipeWire daemon for tests: a session bus (WirePlumber exits
// without one; its own, or the test's private bus), pipewire and wireplumber, each with its own runtime, config
// and state directories under one temporary folder, a stereo null sink
// "test-sink" and a mono 440 Hz tone "test-source" (a client of its own that
// keeps delivering after a cycle it could not fill), and on request a
// microphone that plays files. Starting it points this process's
// XDG_RUNTIME_DIR at the daemon, so every PipeWire client made afterwards in
// this process, and every child started through it, talks to it. Whatever it
// started it stops by pid.

#include <sys/types.h>

#include <cstddef>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TemporaryFolder.h"

namespace lumora::testing {

class PipeWirePeer {
public:
    // The daemon running with its default metadata, or null with the reason.
    // Its daemons use the session bus at `sessionBus` (a running private
    // bus, shared with the test's other peers) when given, else one of its own.
    static std::unique_ptr<PipeWirePeer> start(std::string& whyNot, const std::string& sessionBus = {});
    ~PipeWirePeer();

    PipeWirePeer(const PipeWirePeer&) = delete;
    PipeWirePeer& operator=(const PipeWirePeer&) = delete;

    const std::string& runtimeDirectory() const { return runtime_; }

    // A child client playing a stereo sine into the default sink, once its
    // stream is in the graph; its pid, or -1. The program runs under the
    // given executable name (a copy of the tone program), so that players of
    // different names are different applications; its node is named after
    // it with a running number ("tone-a.1").
    pid_t playTone(double frequencyHz, const std::string& executableName = "pipewire-tone", double amplitude = 0.5);
    // The same with music that has a beat: a kick and a click on each of
    // `bpm` beats a minute over a quieter 220 Hz tone (BeatSignal.h), the
    // first beat at its first sample.
    pid_t playBeat(double bpm, const std::string& executableName = "pipewire-beat");
    // Any program (a bare name is looked up on PATH) as a child of the
    // daemon's environment; its pid, or -1.
    pid_t spawn(const std::vector<std::string>& argv);
    // Stops one child this peer started (SIGTERM, then SIGKILL) and reaps it.
    void stop(pid_t pid);

    // pw-cli, pw-metadata or wpctl against the daemon; their standard output,
    // none when they fail.
    std::optional<std::string> tool(const std::vector<std::string>& argv);
    // A null sink or source node by name; true when it appeared.
    bool addNullNode(const std::string& name, bool sink);
    bool removeNode(const std::string& name);
    bool setDefaultSink(const std::string& name);
    // A virtual microphone: a source "test-mic" (a pw-loopback whose
    // sink side "mic-feed" takes what is played into it), made
    // the default source, so that capture clients started afterwards hear
    // it; silent while nothing plays. True once it is the default.
    bool addMicrophone();
    // pw-play of a WAV file into that microphone (added first when there is
    // none); its pid once its stream is in the graph, or -1. It ends with
    // the file; stop(pid) reaps it either way.
    pid_t playIntoMicrophone(const std::string& wavPath);
    bool setVolume(const std::string& nodeName, double volume);
    // Waits (bounded) until a node of that name is in the graph.
    bool waitForNode(const std::string& name, int timeoutMs = 10000);
    // The state the daemon gives the node of that name ("running", "idle",
    // "suspended", …), from pw-dump; none while no such node is in the graph.
    std::optional<std::string> nodeState(const std::string& name);
    // Stops the daemon (the tests of a lost daemon).
    void stopDaemon();
    // Stops the daemons and every client this peer started, then starts them
    // again as start() did, in the same runtime folder (a sound server
    // restarted under a running session). False with the reason.
    bool restartDaemon(std::string& whyNot);

    // What a sink plays, as heard at its monitor: pw-record writing stereo at
    // 48 kHz into `wavPath`, 16-bit or (`floats`) 32-bit float samples, which
    // show what passes full scale; its pid once samples arrive there, or -1.
    // Stop it (stop(pid)) before reading the file.
    pid_t recordSink(const std::string& sinkName, const std::string& wavPath, bool floats = false);
    // Of a 16-bit WAV file: the largest sample magnitude, and how many
    // samples (over all channels) are above `threshold` in magnitude.
    struct Levels {
        int peak = 0;
        std::size_t loudSamples = 0;
    };
    static Levels levelsOf(const std::string& wavPath, int threshold = 1000);
    // Of a 32-bit float WAV file: the largest sample magnitude.
    static float floatPeakOf(const std::string& wavPath);
    // Of a 32-bit float WAV file: its samples, channels interleaved.
    static std::vector<float> floatSamplesOf(const std::string& wavPath);
    // Of a 16-bit stereo 48 kHz WAV file as recordSink writes it (read up
    // to its end even while it is still being written): the loudness (the
    // RMS of both channels, 0 … 1) of each `windowSeconds` from its start.
    static std::vector<float> loudnessOf(const std::string& wavPath, double windowSeconds);

private:
    PipeWirePeer() = default;
    std::string launch(const std::string& root, const std::string& sessionBus);
    std::string launchDaemons(const std::string& root);
    pid_t spawnWith(const std::vector<std::string>& argv, int stdoutFd);
    // Sets "default.configured.audio.<kind>" and waits until the session
    // manager made the node the default.
    bool setDefault(const std::string& kind, const std::string& name);
    // A child whose node bears `nodeName`, once that node is in the graph; -1 when it does not come.
    pid_t spawnNode(const std::vector<std::string>& argv, const std::string& nodeName);
    // The tone program under that name with these arguments and its node's name.
    pid_t play(const std::vector<std::string>& arguments, const std::string& executableName);

    std::optional<testsupport::TemporaryFolder> root_;  // goes after the daemons
    std::string runtime_;
    std::vector<std::string> environment_;
    std::vector<pid_t> daemons_;
    bool ownsBus_ = false;
    std::vector<pid_t> children_;
    int players_ = 0;
    pid_t microphone_ = -1;
};

}  // namespace lumora::testing
