// A composed frame with the cursor of a 1920 x 1080 Xvfb showing 12 windows,
// 2 of them this process's (left out): wall and process CPU time per frame,
// with their 95th percentiles as counters.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "DisplayCapture/X11DisplayCapture.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::displaycapture {
namespace {

// Counts the CPU time of all threads of this process, but not that of the X server or the spawned
// window clients.
double cpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Sorts its own copy and truncates the index: 200 samples give 199 * 0.95 = 189.05, so element
// 189, the 190th smallest.
double p95(std::vector<double> samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::size_t(double(samples.size() - 1) * 0.95)];
}

// Returns once the client has written its window id, which it does after a round trip to the
// server, so the window is mapped before the next one is started. That keeps the stacking order
// the same from run to run.
pid_t spawnWindow(const std::string& display, int x, int y, int w, int h, const char* rgb) {
    std::vector<std::string> arguments = {DISPLAY_CAPTURE_WINDOW, std::to_string(x), std::to_string(y),
                                          std::to_string(w), std::to_string(h), rgb};
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string env = "DISPLAY=" + display;
    // The client's environment holds DISPLAY alone, so it connects to the benchmark's server and
    // not to the desktop of whoever runs it.
    char* envp[] = {env.data(), nullptr};
    int pipe[2];
    if (::pipe(pipe) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    pid_t pid = -1;
    ::posix_spawn(&pid, DISPLAY_CAPTURE_WINDOW, &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    char line[32];
    FILE* out = ::fdopen(pipe[0], "r");
    (void)!std::fgets(line, sizeof line, out);
    std::fclose(out);
    return pid;
}

void BM_ComposedFrameWithCursor1080p(benchmark::State& state) {
    auto server = peers::XvfbServer::start(1920, 1080);
    peers::TestDesktop desktop(server->display());
    std::vector<pid_t> others;
    const char* colours[] = {"ff0000", "00ff00", "0000ff", "ffff00", "00ffff", "ff00ff", "808080", "404040", "c0c0c0", "804000"};
    // The staggered windows overlap and stay on screen: the last starts at (540, 360) and ends at
    // (1440, 960).
    for (int i = 0; i < 10; ++i) others.push_back(spawnWindow(server->display(), 60 * i, 40 * i, 900, 600, colours[i]));
    for (int i = 0; i < 2; ++i) desktop.fillWindow(desktop.createWindow(500 + 200 * i, 300, 700, 500), 0x202020);
    desktop.movePointer(960, 540);
    auto topology = makeX11DisplayTopology(server->display());
    const auto display = topology->displays().front();
    CaptureStreamConfiguration configuration;
    configuration.showsCursor = true;
    // The filter goes by process id: the two windows made through desktop belong to this process,
    // while the ten spawned ones have ids of their own and stay in the frame.
    auto grab = makeX11FrameGrabber(server->display(), CaptureFilter{display, {std::int32_t(::getpid())}, false}, configuration);
    for (int i = 0; i < 5; ++i) grab();  // warm-up
    std::vector<double> wall, cpu;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpuSeconds();
        auto frame = grab();
        // The CPU clock is read inside the wall-clock interval, and both are stored in
        // milliseconds.
        cpu.push_back((cpuSeconds() - cpuStart) * 1e3);
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!frame || frame->width != 1920) state.SkipWithError("no frame");
        benchmark::DoNotOptimize(frame);
    }
    state.counters["wall_p95_ms"] = p95(wall);
    state.counters["cpu_p95_ms"] = p95(cpu);
    // Releases the grabber, and with it the redirection of the windows, before their clients are
    // killed.
    grab = nullptr;
    for (const pid_t pid : others) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}
// The fixed count gives the percentiles the same 200 samples in each run.
BENCHMARK(BM_ComposedFrameWithCursor1080p)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
}  // namespace lumora::displaycapture
